// The window sizes the decoder accepts (the contract shared by every decoder
// is in tests/contract), its position-slot tables against values written
// out, the slot count of every window, and the lookup table builders.
#include "canonical.h"
#include <gtest/gtest.h>

#include <string.h>

#include "cab/lzx/lzx_internal.h"
#include "lzx_test_util.h"

namespace {

struct HeapGuard {
    HeapGuard() { TestHeap::Reset(); }
    ~HeapGuard() { TestHeap::failAfter = -1; }
};


// Walks a table built by LzxMakeTable with a code given left-aligned in 16 bits.
int Lookup(const int16_t *table, const LzxNode *nodes, int tableBits, uint32_t code16)
{
    int s = table[code16 >> (16 - tableBits)];
    for (int bit = 15 - tableBits; s < 0 && bit >= 0; bit--)
        s = ((code16 >> bit) & 1) ? nodes[-s].right : nodes[-s].left;
    return s;
}

}  // namespace

TEST(LzxTables, PositionBaseAndFooterBitsOfSlots)
{
    // Slots across the range with their position base and footer bits:
    // slots 0-3 without footer bits, the footer growing by one every two
    // slots up to 17 at slot 36, and 17 from there on. The decoder keeps each
    // base minus 2, the match offset it stands for (formatted offsets 0-2
    // are the three repeated offsets).
    struct {
        int slot;
        int32_t base;
        int footer;
    } slots[] = {{0, 0, 0},          {1, 1, 0},          {3, 3, 0},           {4, 4, 1},
                 {5, 6, 1},          {8, 16, 3},         {13, 96, 5},         {20, 1024, 9},
                 {29, 24576, 13},    {35, 196608, 16},   {36, 262144, 17},    {37, 393216, 17},
                 {38, 524288, 17},   {42, 1048576, 17},  {49, 1966080, 17},   {50, 2097152, 17}};
    for (const auto &c : slots) {
        EXPECT_EQ(LzxPositionBase[c.slot], c.base - 2) << "slot " << c.slot;
        EXPECT_EQ(LzxExtraBits[c.slot], c.footer) << "slot " << c.slot;
    }
}

TEST(LzxTables, PositionSlotCountPerWindow)
{
    const int expected[] = {30, 32, 34, 36, 38, 42, 50};
    for (int bits = 15; bits <= 21; bits++)
        EXPECT_EQ(LzxCountPositionSlots(1u << bits), expected[bits - 15]) << bits;
    // Main tree sizes through a real decoder.
    HeapGuard g;
    void *h15 = LzxTestCreate(1u << 15), *h21 = LzxTestCreate(1u << 21);
    ASSERT_TRUE(h15 && h21);
    EXPECT_EQ(256 + 8 * ((LzxHandle *)h15)->decoderState->positionSlots, 496);
    EXPECT_EQ(256 + 8 * ((LzxHandle *)h21)->decoderState->positionSlots, 656);
    LzxDestroy(h15);
    LzxDestroy(h21);
    EXPECT_EQ(TestHeap::live, 0);
}

TEST(LzxContract, RefusedWindowsLeaveNothing)
{
    HeapGuard g;
    struct Case {
        uint32_t window;
        int status;
    } cases[] = {
        {0, DEC_NO_MEMORY},          {100000, DEC_NO_MEMORY},    {(1u << 15) + 1, DEC_NO_MEMORY},
        {1u << 14, DEC_BAD_WINDOW},  {1u << 22, DEC_BAD_WINDOW}, {1u << 31, DEC_BAD_WINDOW},
    };
    for (const Case &c : cases) {
        int status = -1;
        void *h = LzxTestCreate(c.window, &status);
        EXPECT_EQ(h, nullptr) << c.window;
        EXPECT_EQ(status, c.status) << c.window;
        EXPECT_EQ(TestHeap::live, 0) << c.window;
    }
}

TEST(LzxMakeTable, AllZeroLengthsGiveAZeroTable)
{
    uint8_t lengths[249] = {0};
    int16_t table[256];
    LzxNode nodes[498];
    for (auto &t : table) t = 77;
    EXPECT_TRUE(LzxMakeTable(249, lengths, 8, table, nodes));
    for (int16_t t : table) EXPECT_EQ(t, 0);
}

TEST(LzxMakeTable, LongCodesGoThroughNodesNumberedFromTheSymbolCount)
{
    // Lengths 1, 2, ..., 15, 16, 16 over 17 of 20 symbols: complete, and
    // codes of 9 to 16 bits lie below an 8-bit table.
    std::vector<uint8_t> lengths(20, 0);
    for (int s = 0; s < 16; s++) lengths[s] = (uint8_t)(s + 1);
    lengths[19] = 16;
    int16_t table[256];
    LzxNode nodes[47];
    ASSERT_TRUE(LzxMakeTable(20, lengths.data(), 8, table, nodes));
    std::vector<uint32_t> codes = CanonicalCodes(lengths);
    for (int s = 0; s < 20; s++) {
        if (!lengths[s]) continue;
        EXPECT_EQ(Lookup(table, nodes, 8, codes[s] << (16 - lengths[s])), s) << s;
    }
    // The first node is the one named by the prefix of the 9-bit code.
    EXPECT_EQ(table[255], -20);
    int lowest = 0;
    for (int16_t t : table) lowest = std::min<int>(lowest, t);
    EXPECT_EQ(lowest, -20);
}

TEST(LzxMakeTable, MainTreeWithMixedLengths)
{
    // A complete code of 482 of 496 symbols, lengths 7 to 16 scattered over
    // the symbols, through a 10-bit table.
    const int spread[][2] = {{9, 200}, {11, 201}, {7, 64}, {10, 11}, {12, 1},
                             {13, 1},  {14, 1},   {15, 1}, {16, 2}};
    std::vector<uint8_t> lengths(496, 0);
    uint32_t sum = 0, k = 0;
    for (const auto &sp : spread)
        for (int n = 0; n < sp[1]; n++, k++) {
            lengths[(k * 7) % 496] = (uint8_t)sp[0];
            sum += 1u << (16 - sp[0]);
        }
    ASSERT_EQ(sum, 65536u);
    int16_t table[1024];
    LzxNode nodes[1344];
    ASSERT_TRUE(LzxMakeTable(496, lengths.data(), 10, table, nodes));
    std::vector<uint32_t> codes = CanonicalCodes(lengths);
    for (int c = 0; c < 496; c++) {
        if (lengths[c]) {
            ASSERT_EQ(Lookup(table, nodes, 10, codes[c] << (16 - lengths[c])), c) << c;
        }
    }
}

TEST(LzxMakeTable, IncompleteAndOversubscribedCodesFail)
{
    int16_t table[256];
    LzxNode nodes[47];
    for (auto &t : table) t = 5;
    uint8_t one[20] = {1};  // one code of length 1: incomplete
    EXPECT_FALSE(LzxMakeTable(20, one, 8, table, nodes));
    for (int16_t t : table) EXPECT_EQ(t, 5);  // untouched
    uint8_t three[20] = {1, 1, 1};
    EXPECT_FALSE(LzxMakeTable(20, three, 8, table, nodes));
    uint8_t incompleteLong[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_FALSE(LzxMakeTable(20, incompleteLong, 8, table, nodes));
}

TEST(LzxMakeAlignedTable, CompleteEmptyAndBrokenCodes)
{
    uint8_t table[128];
    uint8_t flat[8] = {3, 3, 3, 3, 3, 3, 3, 3};
    ASSERT_TRUE(LzxMakeAlignedTable(flat, table));
    for (int i = 0; i < 128; i++) EXPECT_EQ(table[i], i >> 4);
    uint8_t skew[8] = {1, 2, 3, 4, 5, 6, 7, 7};
    ASSERT_TRUE(LzxMakeAlignedTable(skew, table));
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[63], 0);
    EXPECT_EQ(table[64], 1);
    EXPECT_EQ(table[126], 6);
    EXPECT_EQ(table[127], 7);
    uint8_t none[8] = {0};
    EXPECT_TRUE(LzxMakeAlignedTable(none, table));
    for (int i = 0; i < 128; i++) EXPECT_EQ(table[i], 0);
    uint8_t incomplete[8] = {1, 2};
    EXPECT_FALSE(LzxMakeAlignedTable(incomplete, table));
    // Over-subscribed by exactly 65536: two codes of length 1 and four of
    // length 2 sum to 131072. Taken modulo 65536 this would look complete.
    uint8_t wraps[8] = {1, 1, 2, 2, 2, 2};
    EXPECT_FALSE(LzxMakeAlignedTable(wraps, table));
    uint8_t eightOnes[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_FALSE(LzxMakeAlignedTable(eightOnes, table));
}
