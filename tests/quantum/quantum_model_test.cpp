// The models and constant tables, checked against the values the format
// fixes, directly on the decoder's own functions.
#include <gtest/gtest.h>

#include "quantum/quantum_state.h"

namespace {

std::vector<uint32_t> Cum(const QuantumModel &m)
{
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i <= m.entries; i++) v.push_back(m.cumFreq[i]);
    return v;
}
std::vector<uint32_t> Syms(const QuantumModel &m)
{
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < m.entries; i++) v.push_back(m.sym[i]);
    return v;
}
// A model over its own lists, with the room the search needs.
struct Model : QuantumModel {
    uint16_t freq[QUANTUM_MODEL_ROOM(64)];
    uint8_t syms[64];
    explicit Model(uint32_t n) { QuantumModelInit(this, freq, syms, n); }
    void Init() { QuantumModelInit(this, freq, syms, entries); }
};
// The plain walk's f: a range of 1.
uint32_t Take(Model &m, uint32_t f, uint32_t *upper, uint32_t *lower)
{
    return QuantumModelTake(&m, f, 1, upper, lower);
}

void InitFor(uint32_t bits)
{
    quantum.windowBits = bits;
    quantum.windowSize = 1u << bits;
    QuantumModelsInit();
}

TEST(QuantumModel, SizesFollowTheWindow)
{
    struct {
        uint32_t bits, p4, p5, p6;
    } cases[] = {{10, 20, 20, 20}, {12, 24, 24, 24}, {17, 24, 34, 34}, {18, 24, 36, 36}, {21, 24, 36, 42}};
    for (auto c : cases) {
        InitFor(c.bits);
        EXPECT_EQ(quantum.position4.entries, c.p4) << c.bits;
        EXPECT_EQ(quantum.position5.entries, c.p5) << c.bits;
        EXPECT_EQ(quantum.position6.entries, c.p6) << c.bits;
        EXPECT_EQ(quantum.selector.entries, 7u);
        EXPECT_EQ(quantum.length.entries, 27u);
        for (int m = 0; m < 4; m++) EXPECT_EQ(quantum.literal[m].entries, 64u);
    }
}

TEST(QuantumModel, BaseTables)
{
    InitFor(21);
    const uint32_t position[] = {0, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256, 384,
                                 512, 768, 1024, 1536, 2048, 3072, 4096, 6144, 8192, 12288, 16384,
                                 24576, 32768, 49152, 65536, 98304, 131072, 196608, 262144, 393216,
                                 524288, 786432, 1048576, 1572864};
    const uint32_t length[] = {0, 1, 2, 3, 4, 5, 6, 8, 10, 12, 14, 18, 22, 26,
                               30, 38, 46, 54, 62, 78, 94, 110, 126, 158, 190, 222, 254};
    for (int s = 0; s < 42; s++) EXPECT_EQ(quantumPositionBase[s], position[s]) << s;
    for (int s = 0; s < 27; s++) EXPECT_EQ(quantumLengthBase[s], length[s]) << s;
    EXPECT_EQ(quantumPositionExtra[41], 19);
    EXPECT_EQ(quantumLengthExtra[25], 5);
    EXPECT_EQ(quantumLengthExtra[26], 0);
}

TEST(QuantumModel, FreshModelSearchAndUpdate)
{
    Model m(7);
    EXPECT_EQ(m.shiftsLeft, 4u);
    EXPECT_EQ(Cum(m), (std::vector<uint32_t>{7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(Syms(m), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
    // f picks the pair whose range [cumFreq[i + 1], cumFreq[i]) holds it; the
    // bounds come back as they were; pairs 0 to i get 8 more.
    uint32_t upper = 0, lower = 0;
    EXPECT_EQ(Take(m, 4, &upper, &lower), 2u);
    EXPECT_EQ(upper, 5u);
    EXPECT_EQ(lower, 4u);
    EXPECT_EQ(Cum(m), (std::vector<uint32_t>{15, 14, 13, 4, 3, 2, 1, 0}));
    EXPECT_EQ(Take(m, 0, &upper, &lower), 6u);
    EXPECT_EQ(upper, 1u);
    EXPECT_EQ(lower, 0u);
    EXPECT_EQ(Cum(m), (std::vector<uint32_t>{23, 22, 21, 12, 11, 10, 9, 0}));
    // At or above the total, and the sign-extended values of a corrupt
    // stream, the walk stops at once: symbol of pair 0.
    for (uint32_t f : {22u, 23u, 500u, 0xFFFF8000u}) {
        m.Init();
        m.cumFreq[0] = 23, m.cumFreq[1] = 22;
        EXPECT_EQ(Take(m, f, &upper, &lower), 0u) << f;
        EXPECT_EQ(upper, 23u);
        EXPECT_EQ(lower, 22u);
    }
}

TEST(QuantumModel, HalvesOnlyAbove3800)
{
    Model m(7);
    uint32_t upper, lower;
    m.cumFreq[0] = 3792;
    Take(m, 100, &upper, &lower); // 3800: not above the limit
    EXPECT_EQ(Cum(m), (std::vector<uint32_t>{3800, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(m.shiftsLeft, 4u);
    Take(m, 100, &upper, &lower); // 3808: halved, still strictly decreasing
    EXPECT_EQ(upper, 3800u);
    EXPECT_EQ(Cum(m), (std::vector<uint32_t>{1904, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(m.shiftsLeft, 3u);

    // Halving that would tie or invert is lifted to one above the next.
    m.cumFreq[0] = 100, m.cumFreq[1] = 99, m.cumFreq[2] = 40;
    QuantumModelRescale(&m);
    EXPECT_EQ(Cum(m), (std::vector<uint32_t>{50, 49, 20, 4, 3, 2, 1, 0}));
}

TEST(QuantumModel, RebuildsOnTheFourthRescaleThenEveryFiftieth)
{
    Model m(4);
    for (int i = 0; i < 3; i++) QuantumModelRescale(&m);
    EXPECT_EQ(m.shiftsLeft, 1u);
    EXPECT_EQ(Syms(m), (std::vector<uint32_t>{0, 1, 2, 3})); // halving keeps the order

    // Frequencies 10, 3, 20, 7 become (f + 1) / 2 = 5, 2, 10, 4 and are
    // sorted in descending order.
    const uint32_t cum[] = {40, 30, 27, 7, 0};
    for (int i = 0; i < 5; i++) m.cumFreq[i] = cum[i];
    QuantumModelRescale(&m);
    EXPECT_EQ(m.shiftsLeft, 50u);
    EXPECT_EQ(Syms(m), (std::vector<uint32_t>{2, 0, 3, 1}));
    EXPECT_EQ(Cum(m), (std::vector<uint32_t>{21, 11, 6, 2, 0}));

    // 49 halvings, then the next rebuild. Make symbol 1 the most frequent
    // just before it, so that the rebuild shows by moving it to the front.
    for (int i = 0; i < 49; i++) QuantumModelRescale(&m);
    EXPECT_EQ(m.shiftsLeft, 1u);
    EXPECT_EQ(Syms(m), (std::vector<uint32_t>{2, 0, 3, 1}));
    const uint32_t cum2[] = {100, 90, 80, 70, 0};
    for (int i = 0; i < 5; i++) m.cumFreq[i] = cum2[i];
    QuantumModelRescale(&m);
    EXPECT_EQ(m.shiftsLeft, 50u);
    // 5, 5, 5, 35: only the swap of pairs 0 and 3 happens.
    EXPECT_EQ(Syms(m), (std::vector<uint32_t>{1, 0, 3, 2}));
    EXPECT_EQ(Cum(m), (std::vector<uint32_t>{50, 15, 10, 5, 0}));
}

TEST(QuantumModel, RebuildKeepsTheOrderOfEqualFrequencies)
{
    Model m(3);
    m.shiftsLeft = 1;
    const uint32_t cum[] = {9, 6, 3, 0}; // 3, 3, 3 -> 2, 2, 2
    for (int i = 0; i < 4; i++) m.cumFreq[i] = cum[i];
    QuantumModelRescale(&m);
    EXPECT_EQ(Syms(m), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(Cum(m), (std::vector<uint32_t>{6, 4, 2, 0}));
}

} // namespace

namespace {

// The loop-free searches of the builds for speed (in vector lanes, for any
// size, and the literal models' one in groups) against the four-at-a-time
// one, on copies of a model driven through many symbols (rescales and
// rebuilds included), with targets inside and outside the total and ranges
// from 1 to 65536. Sizes other than 64 leave lanes past the last pair.
typedef uint32_t (*TakeFn)(QuantumModel *, uint32_t, uint32_t, uint32_t *, uint32_t *);
void SearchesAgree(uint32_t entries, TakeFn take)
{
    Model a(entries), b(entries);
    uint32_t seed = 12345;
    const uint32_t ranges[] = {1, 2, 3, 255, 4096, 40000, 65535, 65536};
    for (int n = 0; n < 200000; n++) {
        seed = seed * 1103515245u + 12345u;
        uint32_t range = ranges[(seed >> 8) % 8];
        uint32_t total = a.cumFreq[0];
        seed = seed * 1103515245u + 12345u;
        // Mostly a target of the interval, some far past it, some the corrupt-stream sentinel.
        uint32_t pick = (seed >> 4) % 16;
        uint32_t target = pick == 0 ? 0xFFFFFFFFu
                        : pick == 1 ? total * range + (seed >> 20)
                                    : (uint32_t)(((uint64_t)(seed >> 3) % ((uint64_t)total * range)));
        uint32_t ua, la, ub, lb;
        uint32_t sa = QuantumModelTake(&a, target, range, &ua, &la);
        uint32_t sb = take(&b, target, range, &ub, &lb);
        ASSERT_EQ(sa, sb) << entries << " entries, symbol " << n;
        ASSERT_EQ(ua, ub) << entries << " entries, symbol " << n;
        ASSERT_EQ(la, lb) << entries << " entries, symbol " << n;
        ASSERT_EQ(Cum(a), Cum(b)) << entries << " entries, symbol " << n;
        ASSERT_EQ(Syms(a), Syms(b)) << entries << " entries, symbol " << n;
        ASSERT_EQ(a.shiftsLeft, b.shiftsLeft) << entries << " entries, symbol " << n;
    }
}

#if QUANTUM_PRODUCTS
// The grouped search of the literal models, on a model whose groups are
// made from its list; after each symbol the list is made again from the
// groups (cumFreq[8g + j] = row[g][j] + tops[g + 1]), so that the
// comparison sees what the groups hold.
uint16_t groupSpace[QUANTUM_GROUPS_SIZE];
uint32_t TakeGroups(QuantumModel *m, uint32_t target, uint32_t range, uint32_t *upper, uint32_t *lower)
{
    if (m->groups != groupSpace) {
        m->groups = groupSpace;
        QuantumGroupsFromList(m);
    }
    uint32_t sym = QuantumModelTakeGroups(m, target, range, upper, lower);
    for (uint32_t g = 0; g < 8; g++)
        for (uint32_t j = 0; j < 8; j++)
            m->cumFreq[8 * g + j] = (uint16_t)(groupSpace[16 + 16 * g + j] + groupSpace[g + 1]);
    return sym;
}
#endif

TEST(QuantumModel, FlatSearchMatchesTheSearchLoop)
{
#if QUANTUM_LANES
    for (uint32_t entries : {64u, 7u, 27u, 41u, 42u}) SearchesAgree(entries, QuantumModelTakeLanes);
#endif
#if QUANTUM_PRODUCTS
    SearchesAgree(64, TakeGroups);
#endif
}

} // namespace
