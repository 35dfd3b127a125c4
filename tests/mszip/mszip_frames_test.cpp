// Hand-built frames for what zlib does not make: malformed headers, the
// limits of the dynamic header, lone and incomplete codes, the room limit,
// matches into the previous frame, and input that ends early.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "decoder.h"
#include "mszip_frames.h"

namespace {

// A decoder and its 32768-byte buffer, as the engine holds them.
class Frames : public ::testing::Test {
  protected:
    void *handle = 0;
    Bytes window = Bytes(32768, 0);

    void SetUp() override
    {
        uint32_t maxOutput = 32768, inputSize;
        ASSERT_EQ(MszipCreate(&maxOutput, [](uint32_t n) { return malloc(n); }, [](void *p) { free(p); },
                              &inputSize, &handle),
                  DEC_OK);
    }
    void TearDown() override { EXPECT_EQ(MszipDestroy(handle), DEC_OK); }

    // Decodes one frame; *out gets the bytes produced on success.
    int Decode(const Bytes &frame, Bytes *out = 0, uint32_t room = 32768)
    {
        // An exact-size copy, so that reading past the frame shows under ASan.
        uint8_t *input = (uint8_t *)malloc(frame.empty() ? 1 : frame.size());
        if (!frame.empty()) memcpy(input, frame.data(), frame.size());
        uint32_t length = room;
        int rc = MszipDecompress(handle, input, (uint32_t)frame.size(), window.data(), &length);
        free(input);
        if (rc == DEC_OK && out) out->assign(window.begin(), window.begin() + length);
        return rc;
    }
};

Bytes Str(const char *s) { return Bytes(s, s + strlen(s)); }

// What a frame of literals and matches must produce over `history`, by the
// format's definition: each byte copied from `distance` back in a 32768-byte
// ring whose earlier contents are the previous frame.
struct Op {
    unsigned length;    // 0: literal
    unsigned distance;  // or the literal's byte
};
Bytes Expected(const Bytes &history, const std::vector<Op> &ops)
{
    Bytes ring = history;
    size_t pos = 0;
    for (const Op &op : ops) {
        if (op.length == 0) ring[pos++] = (uint8_t)op.distance;
        for (unsigned i = 0; i < op.length; i++, pos++) ring[pos] = ring[(pos - op.distance) & 32767];
    }
    return Bytes(ring.begin(), ring.begin() + pos);
}

Bytes FixedFrame(const std::vector<Op> &ops, bool endOfBlock = true)
{
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    for (const Op &op : ops) {
        if (op.length == 0) PutFixedLiteral(w, op.distance);
        else PutFixedMatch(w, op.length, op.distance);
    }
    if (endOfBlock) PutFixedLiteral(w, 256);
    return w.bytes;
}

// ---- tag, block types, stored blocks ----------------------------------------------
TEST_F(Frames, StoredBlockGivesItsBytes)
{
    Bytes out;
    ASSERT_EQ(Decode({'C', 'K', 0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, &out), DEC_OK);
    EXPECT_EQ(out, Str("abc"));
}

TEST_F(Frames, RefusesFramesWithoutTheTag)
{
    const Bytes stored = {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'};
    for (Bytes head : {Bytes{}, Bytes{'C'}, Bytes{'C', 'X'}, Bytes{'c', 'k'}, Bytes{'K', 'C'}}) {
        Bytes frame = head;
        if (head.size() == 2) frame.insert(frame.end(), stored.begin(), stored.end());
        EXPECT_EQ(Decode(frame), DEC_DATA_ERROR) << frame.size();
    }
}

TEST_F(Frames, RefusesBrokenBlocks)
{
    struct Case {
        const char *what;
        Bytes frame;
    } cases[] = {
        {"block type 3", {'C', 'K', 0x07}},
        {"NLEN not the complement of LEN", {'C', 'K', 0x01, 0x03, 0x00, 0xFC, 0xFE, 'a', 'b', 'c'}},
        // LEN 4 with three bytes behind it: refused rather than padded.
        {"stored bytes past the input", {'C', 'K', 0x01, 0x04, 0x00, 0xFB, 0xFF, 'a', 'b', 'c'}},
        // Fixed codes 286 and 287 and distance codes 30 and 31 exist only as bit patterns.
        {"literal/length code 286", [] { BitWriter w; w.Put(1, 1); w.Put(1, 2); PutFixedLiteral(w, 'a');
                                          PutFixedLiteral(w, 286); w.Put(0, 5); return w.bytes; }()},
        {"literal/length code 287", [] { BitWriter w; w.Put(1, 1); w.Put(1, 2); PutFixedLiteral(w, 'a');
                                          PutFixedLiteral(w, 287); w.Put(0, 5); return w.bytes; }()},
        {"distance code 30", [] { BitWriter w; w.Put(1, 1); w.Put(1, 2); PutFixedLiteral(w, 'a');
                                   PutFixedLiteral(w, 257); PutFixedDistance(w, 30); return w.bytes; }()},
        {"distance code 31", [] { BitWriter w; w.Put(1, 1); w.Put(1, 2); PutFixedLiteral(w, 'a');
                                   PutFixedLiteral(w, 257); PutFixedDistance(w, 31); return w.bytes; }()},
        // Input ends after a non-final block: the zeros that follow read as
        // a stored block whose LEN and NLEN do not match.
        {"no final block", {'C', 'K', 0x00, 0x01, 0x00, 0xFE, 0xFF, 'a'}},
    };
    for (const Case &c : cases) EXPECT_EQ(Decode(c.frame), DEC_DATA_ERROR) << c.what;
}

TEST_F(Frames, StoredBlockPastTheInputIsFineWhenTheRoomEndsFirst)
{
    Bytes out;
    ASSERT_EQ(Decode({'C', 'K', 0x01, 0x04, 0x00, 0xFB, 0xFF, 'a', 'b', 'c'}, &out, 3), DEC_OK);
    EXPECT_EQ(out, Str("abc"));
}

TEST_F(Frames, InputEndsInsideTheLastCodesAsZeros)
{
    // The end-of-block code of a fixed block is seven 0 bits: they may lie
    // past the end of the frame.
    BitWriter w;
    w.Put(1, 1);
    w.Put(1, 2);
    PutFixedLiteral(w, 'h');
    PutFixedLiteral(w, 'i');
    Bytes out;
    ASSERT_EQ(Decode(w.bytes, &out), DEC_OK);
    EXPECT_EQ(out, Str("hi"));
}

TEST_F(Frames, SeveralBlocksInOneFrame)
{
    BitWriter w;
    for (char c : {'x', 'y'}) {  // two non-final stored blocks
        w.Put(0, 3);
        w.AlignToByte();
        for (uint8_t b : Bytes{0x01, 0x00, 0xFE, 0xFF, (uint8_t)c}) w.Byte(b);
    }
    w.Put(0, 1);  // a non-final fixed block, then the final one
    w.Put(1, 2);
    PutFixedLiteral(w, 'z');
    PutFixedLiteral(w, 256);
    w.Put(1, 1);
    w.Put(1, 2);
    PutFixedMatch(w, 6, 3);
    PutFixedLiteral(w, 256);
    Bytes out;
    ASSERT_EQ(Decode(w.bytes, &out), DEC_OK);
    EXPECT_EQ(out, Str("xyzxyzxyz"));
}

// ---- the room -----------------------------------------------------------------------
TEST_F(Frames, StopsWhereTheRoomEnds)
{
    // One literal and 130 matches of 258: 33541 bytes, more than a frame may
    // hold, and no end-of-block code.
    std::vector<Op> ops = {{0, 'r'}};
    for (int i = 0; i < 130; i++) ops.push_back({258, 1});
    Bytes runaway = FixedFrame(ops, false);
    Bytes stored = {'C', 'K', 0x01, 0xC8, 0x00, 0x37, 0xFF};  // LEN 200
    for (int i = 0; i < 200; i++) stored.push_back((uint8_t)i);
    struct Case {
        const Bytes &frame;
        uint32_t room;
        size_t expect;
    } cases[] = {{runaway, 32768, 32768}, {runaway, 100, 100}, {runaway, 1, 1},
                 {stored, 50, 50},        {stored, 32768, 200}};
    for (const Case &c : cases) {
        Bytes out;
        ASSERT_EQ(Decode(c.frame, &out, c.room), DEC_OK) << c.room;
        ASSERT_EQ(out.size(), c.expect);
        EXPECT_EQ(out, c.frame == runaway ? Bytes(c.expect, 'r') : Bytes(stored.begin() + 7, stored.begin() + 7 + c.expect));
    }
}

TEST_F(Frames, RoomZeroProducesNothingButStillChecksTheTag)
{
    Bytes out = {1};
    EXPECT_EQ(Decode({'C', 'K', 0xFF, 0xFF}, &out, 0), DEC_OK);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(Decode({'X', 'K', 0x03, 0x00}, 0, 0), DEC_DATA_ERROR);
}

// ---- history ---------------------------------------------------------------------
TEST_F(Frames, MatchesReachIntoThePreviousFrame)
{
    // The previous frame: 32768 bytes from a stored block, so that the
    // buffer holds exactly what a real first frame leaves there.
    Bytes first = MakeData(DataKind::Random, 32768, 5);
    Bytes stored = {'C', 'K', 0x00, 0x00, 0x80, 0xFF, 0x7F};
    stored.insert(stored.end(), first.begin(), first.end());
    struct Case {
        const char *what;
        std::vector<Op> ops;
    } cases[] = {
        {"distance 5, the last five bytes", {{5, 5}, {8, 3}}},
        {"wrapping from the last byte to the first", {{0, 'z'}, {10, 4}}},
        {"distance 32768", {{0, 'a'}, {0, 'b'}, {258, 32768}, {3, 32768}}},
        {"source just ahead of the destination", {{20, 32765}, {30, 32760}, {9, 32767}}},
        {"long match, partly behind", {{0, 'q'}, {258, 200}, {258, 7000}}},
        {"overlapping short distances", {{0, 'p'}, {0, 'q'}, {40, 2}, {33, 7}, {50, 9}, {258, 1}}},
    };
    for (const Case &c : cases) {
        // As they are, the frames are too short for the decoder's fast path;
        // 40 literals behind the matches give it enough input to take them.
        std::vector<Op> padded = c.ops;
        for (int i = 0; i < 40; i++) padded.push_back({0, (unsigned)('A' + i % 26)});
        for (const std::vector<Op> *ops : {&c.ops, (const std::vector<Op> *)&padded}) {
            Bytes out;
            ASSERT_EQ(Decode(stored, &out), DEC_OK);
            ASSERT_EQ(out, first);
            ASSERT_EQ(Decode(FixedFrame(*ops), &out), DEC_OK) << c.what;
            EXPECT_EQ(out, Expected(first, *ops)) << c.what << (ops == &padded ? ", padded" : "");
        }
    }
}

// ---- dynamic header ---------------------------------------------------------------
// A dynamic block with `litCount` literal/length and `distCount` distance
// codes, both complete, and the block "a": acceptable but for the counts.
Bytes DynamicCounts(unsigned litCount, unsigned distCount)
{
    // n codes with a complete set of lengths of b and b + 1 bits.
    auto complete = [](unsigned n, unsigned b) {
        unsigned longer = 2 * (n - (1u << b));
        std::vector<uint8_t> l(n, (uint8_t)b);
        for (unsigned i = n - longer; i < n; i++) l[i] = (uint8_t)(b + 1);
        return l;
    };
    BitWriter w;
    DynamicCodes c = PutDynamicHeader(w, true, complete(litCount, 8), complete(distCount, 4));
    c.Literal(w, 'a');
    c.Literal(w, 256);
    return w.bytes;
}

TEST_F(Frames, RefusesTooManyCodes)
{
    Bytes out;
    ASSERT_EQ(Decode(DynamicCounts(286, 30), &out), DEC_OK);  // the largest counts
    EXPECT_EQ(out, Str("a"));
    EXPECT_EQ(Decode(DynamicCounts(287, 30)), DEC_DATA_ERROR);  // HLIT 30
    EXPECT_EQ(Decode(DynamicCounts(288, 30)), DEC_DATA_ERROR);  // HLIT 31
    EXPECT_EQ(Decode(DynamicCounts(286, 31)), DEC_DATA_ERROR);  // HDIST 30
    EXPECT_EQ(Decode(DynamicCounts(286, 32)), DEC_DATA_ERROR);  // HDIST 31
}

TEST_F(Frames, AcceptsTheLargestCodeCounts)
{
    // 286 literal/length codes (226 of 8 bits, 60 of 9) and 30 distance
    // codes (2 of 4 bits, 28 of 5): every code, up to length 258 and
    // distance 24577 + 8191, decodes.
    std::vector<uint8_t> lit(286), dist(30);
    for (int s = 0; s < 286; s++) lit[s] = s < 226 ? 8 : 9;
    for (int s = 0; s < 30; s++) dist[s] = s < 2 ? 4 : 5;
    Bytes history = MakeData(DataKind::Text, 32768, 9);
    std::copy(history.begin(), history.end(), window.begin());
    BitWriter w;
    DynamicCodes c = PutDynamicHeader(w, true, lit, dist);
    std::vector<Op> ops;
    for (int b = 0; b < 256; b += 5) {
        c.Literal(w, b);
        ops.push_back({0, (unsigned)b});
    }
    c.Literal(w, 285);  // length 258
    c.Distance(w, 29);  // 24577 + 13 extra bits
    w.Put(8191, 13);
    ops.push_back({258, 32768});
    c.Literal(w, 284);  // 227 + 5 extra bits
    w.Put(30, 5);
    c.Distance(w, 0);
    ops.push_back({257, 1});
    c.Literal(w, 256);
    Bytes out;
    ASSERT_EQ(Decode(w.bytes, &out), DEC_OK);
    EXPECT_EQ(out, Expected(history, ops));
}

// Literal/length lengths for 'a', end of block and length code 257 (length
// 3), with the given distance lengths; the block is "a" and a match of 3 at
// distance 1, whenever the distance code 0 exists.
Bytes SmallDynamic(const std::vector<uint8_t> &dist, std::vector<uint8_t> lit = {})
{
    if (lit.empty()) {
        lit.assign(258, 0);
        lit['a'] = 2;
        lit[256] = 2;
        lit[257] = 1;
    }
    BitWriter w;
    DynamicCodes c = PutDynamicHeader(w, true, lit, dist);
    c.Literal(w, 'a');
    c.Literal(w, 257);
    c.Distance(w, 0);
    c.Literal(w, 256);
    return w.bytes;
}

TEST_F(Frames, LoneAndIncompleteCodes)
{
    std::vector<uint8_t> incompleteLit(258, 0);
    incompleteLit['a'] = 2;
    incompleteLit[256] = 2;
    incompleteLit[257] = 2;
    struct Case {
        const char *what;
        Bytes frame;
        int status;
    } cases[] = {
        {"a single one-bit distance code", SmallDynamic({1}), DEC_OK},
        {"two one-bit distance codes", SmallDynamic({1, 1}), DEC_OK},
        {"two two-bit distance codes (incomplete)", SmallDynamic({2, 2}), DEC_DATA_ERROR},
        {"three one-bit distance codes (over-subscribed)", SmallDynamic({1, 1, 1}), DEC_DATA_ERROR},
        {"a single two-bit distance code (incomplete)", SmallDynamic({2}), DEC_DATA_ERROR},
        {"incomplete literal/length code", SmallDynamic({1}, incompleteLit), DEC_DATA_ERROR},
        // No distance codes at all is a valid table; a match then fails.
        {"a match without distance codes", SmallDynamic({0}), DEC_DATA_ERROR},
    };
    for (const Case &c : cases) {
        Bytes out;
        ASSERT_EQ(Decode(c.frame, &out), c.status) << c.what;
        if (c.status == DEC_OK) {
            EXPECT_EQ(out, Str("aaaa")) << c.what;
        }
    }
}

TEST_F(Frames, NoDistanceCodesAndOnlyLiterals)
{
    std::vector<uint8_t> lit(257, 0);
    lit['o'] = 1;
    lit[256] = 1;
    BitWriter w;
    DynamicCodes c = PutDynamicHeader(w, true, lit, {0});
    for (int i = 0; i < 3; i++) c.Literal(w, 'o');
    c.Literal(w, 256);
    Bytes out;
    ASSERT_EQ(Decode(w.bytes, &out), DEC_OK);
    EXPECT_EQ(out, Str("ooo"));
}

// Code-length sequences with repeats. The code-length code: 1, 2 and 18 of
// two bits, 16 and 17 of three (without 17 it is incomplete). The lengths (259: HLIT 1, HDIST 0) give
// 'a' and 256 two bits, 257 one bit, and one distance code of one bit.
struct LengthSymbol {
    unsigned symbol, extra;
};
Bytes RepeatFrame(const std::vector<LengthSymbol> &sequence, unsigned hdist = 0, bool seventeen = true)
{
    std::vector<uint8_t> clLengths(19, 0);
    clLengths[1] = 2;
    clLengths[2] = 2;
    clLengths[18] = 2;
    clLengths[16] = 3;
    clLengths[17] = seventeen ? 3 : 0;
    std::vector<uint32_t> cl = CanonicalCodes(clLengths);
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    BitWriter w;
    w.Put(1, 1);
    w.Put(2, 2);
    w.Put(1, 5);
    w.Put(hdist, 5);
    w.Put(15, 4);
    for (int i = 0; i < 19; i++) w.Put(clLengths[order[i]], 3);
    for (const LengthSymbol &s : sequence) {
        w.Code(cl[s.symbol], clLengths[s.symbol]);
        if (s.symbol == 16) w.Put(s.extra, 2);
        if (s.symbol == 17) w.Put(s.extra, 3);
        if (s.symbol == 18) w.Put(s.extra, 7);
    }
    std::vector<uint8_t> lit(258, 0), dist = {1};
    lit['a'] = 2;
    lit[256] = 2;
    lit[257] = 1;
    std::vector<uint32_t> litCodes = CanonicalCodes(lit);
    w.Code(litCodes['a'], 2);
    w.Code(litCodes[257], 1);
    w.Code(0, 1);  // distance code 0
    w.Code(litCodes[256], 2);
    return w.bytes;
}

TEST_F(Frames, CodeLengthRepeats)
{
    // 97 zeros, 'a', 158 zeros, 256, 257, the distance code.
    const std::vector<LengthSymbol> exact = {{18, 86}, {2, 0}, {18, 127}, {18, 9}, {2, 0}, {1, 0}, {1, 0}};
    std::vector<LengthSymbol> leadingRepeat = exact;  // 16 first repeats length 0
    leadingRepeat[0] = {18, 83};
    leadingRepeat.insert(leadingRepeat.begin(), {16, 0});
    // 3 zeros, then 16: it repeats the 0, not the 2 before them.
    const std::vector<LengthSymbol> repeatAfterZeros = {{18, 86}, {2, 0}, {17, 0}, {16, 0}, {18, 127},
                                                         {18, 3},  {2, 0}, {1, 0},  {1, 0}};
    std::vector<LengthSymbol> overrun = exact;  // 138 zeros where one length was left
    overrun.back() = {18, 127};
    // With HDIST 3 (four distance codes) three zeros end the list exactly;
    // with HDIST 2 they run one past it.
    std::vector<LengthSymbol> trailingZeros = exact;
    trailingZeros.push_back({17, 0});
    std::vector<LengthSymbol> fitting = exact;  // 3 zeros in the last three places
    fitting.pop_back();
    fitting.pop_back();
    fitting.back() = {17, 0};
    struct Case {
        const char *what;
        const std::vector<LengthSymbol> &sequence;
        unsigned hdist;
        int status;
        bool seventeen = true;
    } cases[] = {
        {"exact", exact, 0, DEC_OK},
        {"16 after 17", repeatAfterZeros, 0, DEC_OK},
        // The block uses none of the missing code's patterns.
        {"incomplete code-length code", exact, 0, DEC_DATA_ERROR, false},
        {"16 before any length", leadingRepeat, 0, DEC_OK},
        {"18 of 138 past the end", overrun, 0, DEC_DATA_ERROR},
        {"17 ending with the list", trailingZeros, 3, DEC_OK},
        {"17 one past the end", trailingZeros, 2, DEC_DATA_ERROR},
        // No code for 256, 257 or the distance: the block's first codes fail.
        {"zeros up to the end", fitting, 0, DEC_DATA_ERROR},
    };
    for (const Case &c : cases) {
        Bytes out;
        ASSERT_EQ(Decode(RepeatFrame(c.sequence, c.hdist, c.seventeen), &out), c.status) << c.what;
        if (c.status == DEC_OK) {
            EXPECT_EQ(out, Str("aaaa")) << c.what;
        }
    }
}

TEST_F(Frames, DecoderStaysUsableAfterAFailure)
{
    EXPECT_EQ(Decode({'C', 'K', 0x07}), DEC_DATA_ERROR);
    Bytes out;
    ASSERT_EQ(Decode({'C', 'K', 0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, &out), DEC_OK);
    EXPECT_EQ(out, Str("abc"));
}

}  // namespace
