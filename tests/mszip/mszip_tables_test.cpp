// The table build on its own: its results, its lookup bits, the space it
// takes, and that every code of a long-code table leads to its symbol.
#include <gtest/gtest.h>

#include <vector>

#include "mszip_inflate.h"
#include "mszip_frames.h"

namespace {

struct Built {
    int result;
    unsigned bits;
    const HuffEntry *table;
};

Built Build(const std::vector<uint8_t> &lengths, HuffEntry *space, unsigned spaceSize, unsigned lookup,
            unsigned literals = 0)
{
    Built b;
    b.bits = lookup;
    b.result = HuffBuild(lengths.data(), (unsigned)lengths.size(), literals, kDistanceBase, kDistanceExtra, space,
                         spaceSize, &b.table, &b.bits);
    return b;
}

std::vector<uint8_t> Repeat(std::initializer_list<std::pair<int, uint8_t>> runs)
{
    std::vector<uint8_t> v;
    for (auto r : runs) v.insert(v.end(), r.first, r.second);
    return v;
}

TEST(HuffBuild, Results)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> lengths;
        unsigned space;
        int result;
    } cases[] = {
        {"two one-bit codes", {1, 1}, 950, HUFF_COMPLETE},
        {"a lone one-bit code", {0, 1, 0}, 950, HUFF_COMPLETE},
        {"a lone two-bit code", {2}, 950, HUFF_INCOMPLETE},
        {"two two-bit codes", {2, 2}, 950, HUFF_INCOMPLETE},
        {"thirty five-bit codes", Repeat({{30, 5}}), 950, HUFF_INCOMPLETE},
        {"three one-bit codes", {1, 1, 1}, 950, HUFF_OVERSUBSCRIBED},
        {"over-subscribed at 15 bits", Repeat({{2, 1}, {14, 0}, {1, 15}}), 950, HUFF_OVERSUBSCRIBED},
        {"incomplete at 15 bits", Repeat({{1, 1}, {14, 0}, {3, 15}}), 950, HUFF_INCOMPLETE},
        {"no codes", {0, 0, 0}, 950, HUFF_COMPLETE},
        {"first level does not fit", Repeat({{16, 4}}), 15, HUFF_NO_SPACE},
        // Four entries on the first level, four in the sub-table of the 4-bit codes.
        {"sub-table does not fit", Repeat({{1, 1}, {1, 2}, {4, 4}}), 7, HUFF_NO_SPACE},
        {"sub-table just fits", Repeat({{1, 1}, {1, 2}, {4, 4}}), 8, HUFF_COMPLETE},
    };
    for (const Case &c : cases) {
        std::vector<HuffEntry> space(c.space);
        EXPECT_EQ(Build(c.lengths, space.data(), c.space, 2).result, c.result) << c.what;
    }
}

TEST(HuffBuild, LookupBitsFollowTheCodes)
{
    HuffEntry space[950];
    struct Case {
        std::vector<uint8_t> lengths;
        unsigned lookup, expect;
    } cases[] = {
        {Repeat({{8, 3}}), 9, 3},              // lowered to the longest code
        {Repeat({{288, 10}}), 9, 10},          // raised to the shortest
        {Repeat({{2, 1}}), 6, 1},
        {Repeat({{1, 1}, {1, 2}, {2, 3}}), 2, 2},
        {{0, 0}, 7, 0},                        // no codes
    };
    for (const Case &c : cases) {
        Built b = Build(c.lengths, space, 950, c.lookup);
        EXPECT_EQ(b.bits, c.expect);
    }
}

// Follows the table the way the decoder does, from the code's bits.
int Lookup(const HuffEntry *t, unsigned rootBits, uint32_t code, unsigned length, unsigned *consumed)
{
    // The reader hands out the code's first bit lowest.
    uint32_t stream = 0;
    for (unsigned i = 0; i < length; i++) stream |= ((code >> (length - 1 - i)) & 1) << i;
    const HuffEntry *table = t;
    HuffEntry e = table[stream & ((1u << rootBits) - 1)];
    *consumed = 0;
    while (e.op > HUFF_OP_LITERAL && e.op != HUFF_OP_INVALID) {
        stream >>= e.bits;
        *consumed += e.bits;
        e = t[e.value + (stream & ((1u << (e.op - HUFF_OP_LITERAL)) - 1))];
    }
    if (e.op == HUFF_OP_INVALID) return -1;
    *consumed += e.bits;
    return e.value;
}

TEST(HuffBuild, LongCodesFitAndDecode)
{
    // A distance code zlib made for a text folder: codes up to 13 bits on a
    // 6-bit first level, taking 132 of the 150 entries.
    const std::vector<uint8_t> zlibDistances = {0, 0, 13, 13, 12, 11, 11, 11, 10, 10, 9, 9, 8, 8, 7,
                                                7, 6, 6,  5,  5,  4,  4,  4,  4,  3,  4, 3, 4, 3, 3};
    // A comb: one code of each length 1 to 14 and two of 15.
    std::vector<uint8_t> comb;
    for (int l = 1; l <= 15; l++) comb.push_back((uint8_t)l);
    comb.push_back(15);
    // A complete distance code (found by a random search over complete
    // codes) whose tables need 152 entries: more than the 150 a distance
    // part of that size would hold, well within the part as sized.
    const std::vector<uint8_t> wide = {7, 13, 7, 15, 8, 8, 2, 1, 15, 7, 8, 15, 3, 15, 15,
                                       8, 14, 12, 15, 15, 15, 15, 12, 7, 8, 7, 9, 10, 4, 15};
    {
        HuffEntry old[151];
        EXPECT_EQ(Build(wide, old, 151, 6, 30).result, HUFF_NO_SPACE);
        HuffEntry space[MSZIP_DIST_SPACE];
        Built b = Build(wide, space, MSZIP_DIST_SPACE, 6, 30);
        ASSERT_EQ(b.result, HUFF_COMPLETE);
        std::vector<uint32_t> codes = CanonicalCodes(wide);
        for (size_t s = 0; s < wide.size(); s++) {
            unsigned consumed;
            EXPECT_EQ(Lookup(b.table, b.bits, codes[s], wide[s], &consumed), (int)s) << "symbol " << s;
        }
    }
    HuffEntry small[131];
    EXPECT_EQ(Build(zlibDistances, small, 131, 6).result, HUFF_NO_SPACE);
    for (const auto &lengths : {zlibDistances, comb}) {
        HuffEntry space[150];
        // As a distance table (literals 0), so that each value is a base.
        Built b = Build(lengths, space, 150, 6, (unsigned)lengths.size());
        ASSERT_EQ(b.result, HUFF_COMPLETE);
        std::vector<uint32_t> codes = CanonicalCodes(lengths);
        for (size_t s = 0; s < lengths.size(); s++) {
            if (!lengths[s]) continue;
            unsigned consumed;
            EXPECT_EQ(Lookup(b.table, b.bits, codes[s], lengths[s], &consumed), (int)s) << "symbol " << s;
            EXPECT_EQ(consumed, lengths[s]) << "symbol " << s;
        }
    }
}

// The codes that need the most table space on the decoder's first levels
// (found by counting over every complete canonical code: 286 literal/length
// symbols on 10 bits, 30 distance symbols on 8) fit the parts of the table
// space exactly, and every one of their codes leads to its symbol.
TEST(HuffBuild, TheLargestTablesFitTheSpace)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> lengths;
        unsigned lookup, space;
    } cases[] = {
        {"literal/length", Repeat({{3, 2}, {1, 3}, {233, 11}, {45, 12}, {1, 13}, {1, 14}, {2, 15}}),
         MSZIP_LITLEN_BITS, MSZIP_LITLEN_SPACE},
        {"distance", Repeat({{3, 2}, {1, 3}, {1, 4}, {1, 5}, {13, 9}, {5, 10}, {1, 11}, {1, 12}, {1, 13}, {1, 14}, {2, 15}}),
         MSZIP_DIST_BITS, MSZIP_DIST_SPACE},
    };
    for (const Case &c : cases) {
        std::vector<HuffEntry> space(c.space);
        unsigned symbols = (unsigned)c.lengths.size();
        EXPECT_EQ(Build(c.lengths, space.data(), c.space - 1, c.lookup, symbols).result, HUFF_NO_SPACE) << c.what;
        Built b = Build(c.lengths, space.data(), c.space, c.lookup, symbols);
        ASSERT_EQ(b.result, HUFF_COMPLETE) << c.what;
        EXPECT_EQ(b.bits, c.lookup) << c.what;
        std::vector<uint32_t> codes = CanonicalCodes(c.lengths);
        for (unsigned s = 0; s < symbols; s++) {
            unsigned consumed;
            EXPECT_EQ(Lookup(b.table, b.bits, codes[s], c.lengths[s], &consumed), (int)s) << c.what << " " << s;
            EXPECT_EQ(consumed, c.lengths[s]) << c.what << " " << s;
        }
    }
}

TEST(HuffBuild, FixedTables)
{
    MszipBuildFixedTables();
    const MszipFixedTables *f = MszipFixed();
    // Codes of up to 9 and 5 bits, widened to the dynamic first levels.
    EXPECT_EQ(f->litLenBits, (unsigned)MSZIP_LITLEN_BITS);
    EXPECT_EQ(f->distanceBits, (unsigned)MSZIP_DIST_BITS);
    // Literal 'A' (8 bits 0x71), end of block (7 bits 0), length 258
    // (code 285, 8 bits 0xC5), distance 24577 (code 29, 5 bits).
    unsigned consumed;
    EXPECT_EQ(Lookup(f->litLen, 9, 0x30 + 'A', 8, &consumed), 'A');
    HuffEntry e = f->litLen[0];
    EXPECT_EQ(e.op, HUFF_OP_END);
    EXPECT_EQ(e.bits, 7);
    EXPECT_EQ(Lookup(f->litLen, 9, 0xC5, 8, &consumed), 258);
    EXPECT_EQ(Lookup(f->litLen, 9, 0xC6, 8, &consumed), -1);  // 286
    EXPECT_EQ(Lookup(f->distance, 5, 29, 5, &consumed), 24577);
    EXPECT_EQ(Lookup(f->distance, 5, 30, 5, &consumed), -1);
    // The index bits above a code's bits choose nothing: every entry of
    // the widened tables is the one its low 9 (5) bits name.
    for (unsigned i = 512; i < (1u << MSZIP_LITLEN_BITS); i++) {
        HuffEntry a = f->litLen[i], b = f->litLen[i & 511];
        ASSERT_TRUE(a.op == b.op && a.bits == b.bits && a.value == b.value) << i;
    }
    for (unsigned i = 32; i < (1u << MSZIP_DIST_BITS); i++) {
        HuffEntry a = f->distance[i], b = f->distance[i & 31];
        ASSERT_TRUE(a.op == b.op && a.bits == b.bits && a.value == b.value) << i;
    }
}

}  // namespace
