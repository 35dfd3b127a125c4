// The arithmetic decoder's shortcuts against the formulas they replace:
// divisions by a model total through reciprocals, the search target that
// needs no division, the renormalisation done in one step, and the model
// search four pairs at a time.
#include <gtest/gtest.h>

#include "quantum/quantum_coder.h"
#include "quantum/quantum_state.h"
#include "quantum_test_util.h"

namespace {

void InitTables()
{
    quantum.windowBits = 21;
    quantum.windowSize = 1u << 21;
    QuantumModelsInit();
}

// The decoder divides n = cumFreq * range (cumFreq up to the total t,
// range up to 65536) by t. Each quotient q is checked at both ends of its
// class, q * t and q * t + t - 1, where the error of the reciprocal is
// largest: every q up to 255 and from 65281 to 65536, and random ones.
TEST(QuantumCoder, DivisionByTotalsIsExact)
{
    InitTables();
    TestRng rng(5);
    for (uint32_t t = 1; t <= QUANTUM_RESCALE_LIMIT; t++) {
        for (uint32_t k = 0; k < 768; k++) {
            uint32_t q = k < 256 ? k : k < 512 ? 65536 - (k - 256) : rng.Below(65537);
            for (uint32_t n : {q * t, q * t + t - 1}) {
                if (QuantumDivide(n, t) != n / t) {
                    FAIL() << n << " / " << t << " gave " << QuantumDivide(n, t);
                }
            }
        }
    }
}

// f = ((value - low + 1) * total - 1) / (high - low + 1) with its 16-bit
// wrap, and the walk's test cumFreq > f.
uint32_t PlainF(uint32_t low, uint32_t high, uint32_t value, uint32_t total)
{
    uint32_t f = ((value - low + 1) * total - 1) / (high - low + 1);
    return (uint32_t)(int32_t)(int16_t)(uint16_t)f;
}

TEST(QuantumCoder, ScaledTargetPassesTheSameFrequencies)
{
    TestRng rng(6);
    for (int k = 0; k < 200000; k++) {
        // Intervals as renormalisation leaves them (more than 2^14 wide) and
        // the start's full one; value anywhere, inside or out (corrupt data).
        uint32_t low = rng.Below(0x8000), high = 0x8000 + rng.Below(0x8000);
        if (high - low < 0x4000) high = low + 0x4000;
        if (k % 7 == 0) low = 0, high = 0xFFFF;
        uint32_t total = 1 + rng.Below(QUANTUM_RESCALE_LIMIT);
        uint32_t value;
        switch (k % 5) {
        case 0: value = low; break;
        case 1: value = high; break;
        case 2: value = (low - 1 - rng.Below(4)) & 0xFFFF; break;
        case 3: value = high + 1 + rng.Below(4); break;
        default: value = rng.Below(0x10000);
        }
        value &= 0xFFFF;
        uint32_t range = high - low + 1;
        uint32_t f = PlainF(low, high, value, total);
        uint32_t target = QuantumScaledTarget(low, range, (value - low) & 0xFFFF, total);
        for (uint32_t c : {0u, 1u, f - 1, f, f + 1, total - 1, total, rng.Below(total + 1)}) {
            if (c > total) continue;
            ASSERT_EQ(c * range > target, c > f)
                << "low " << low << " high " << high << " value " << value << " total " << total << " c " << c;
        }
    }
}

TEST(QuantumCoder, RenormalisationInOneStep)
{
    TestRng rng(7);
    for (int k = 0; k < 300000; k++) {
        // A shared prefix of n bits, then (often) an underflow run of m
        // bits, then anything; low <= high as after narrowing.
        uint32_t n = rng.Below(17), m = rng.Below(16);
        uint32_t low = rng.Below(0x10000), high = rng.Below(0x10000);
        if (n < 16) {
            uint32_t top = 0xFFFFu << (16 - n) & 0xFFFF;
            high = (low & top) | (~top & 0xFFFF & high) | (0x8000u >> n);
            low = (low & top) & ~(0x8000u >> n);
            low |= rng.Below(0x10000) & ~top & ~(0x8000u >> n) & 0xFFFF;
            if (k % 2) {
                for (uint32_t j = 1; j <= m && n + j < 16; j++) {
                    low |= 0x8000u >> (n + j);
                    high &= ~(0x8000u >> (n + j));
                }
            }
        } else {
            high = low;
        }
        if (low > high) continue;
        uint32_t value = rng.Below(0x10000), input = rng.Next();

        // The format's loop, one shift at a time.
        uint32_t l = low, h = high, v = value, taken = 0;
        for (;;) {
            if ((l & 0x8000) != (h & 0x8000)) {
                if ((l & 0x4000) && !(h & 0x4000)) {
                    v ^= 0x4000;
                    l &= 0x3FFF;
                    h |= 0x4000;
                } else {
                    break;
                }
            }
            l = (l << 1) & 0xFFFF;
            h = ((h << 1) | 1) & 0xFFFF;
            v = ((v << 1) | ((input >> (31 - taken)) & 1)) & 0xFFFF;
            taken++;
        }

#if QUANTUM_WIDE
        // The 64-bit coder's count of the same shifts, on the registers'
        // top halves.
        ASSERT_EQ(QuantumRenormShifts(low << 16, high << 16 | 0xFFFF), taken) << "low " << low << " high " << high;
#endif
        uint32_t fl = low, fh = high, flip;
        uint32_t bits = QuantumRenormalise(&fl, &fh, &flip);
        uint32_t fv = (((value << bits) | (bits ? input >> (32 - bits) : 0)) ^ flip) & 0xFFFF;
        ASSERT_EQ(bits, taken) << "low " << low << " high " << high;
        ASSERT_EQ(fl, l) << "low " << low << " high " << high;
        ASSERT_EQ(fh, h) << "low " << low << " high " << high;
        ASSERT_EQ(fv, v) << "low " << low << " high " << high << " value " << value;
        // The decoder's code = (value - low) & 0xFFFF needs no flips.
        uint32_t code = (((value - low) << bits) | (bits ? input >> (32 - bits) : 0)) & 0xFFFF;
        ASSERT_EQ(code, (v - l) & 0xFFFF) << "low " << low << " high " << high << " value " << value;
    }
}

// The search and update over many symbols, through rescales and rebuilds,
// against lists of 32-bit pairs walked one at a time, for every model size
// the decoder has: the groups of four meet every boundary.
TEST(QuantumCoder, SearchMatchesThePlainWalk)
{
    InitTables();
    TestRng rng(8);
    for (uint32_t n : {7u, 20u, 24u, 27u, 36u, 42u, 64u}) {
        uint16_t freq[QUANTUM_MODEL_ROOM(64)];
        uint8_t syms[64];
        QuantumModel model;
        QuantumModelInit(&model, freq, syms, n);
        std::vector<uint32_t> cum(n + 1), sym(n + 1);
        for (uint32_t i = 0; i <= n; i++) cum[i] = n - i, sym[i] = i;
        uint32_t shiftsLeft = 4, rebuilds = 0;
        for (int step = 0; step < 60000; step++) {
            // Skewed toward the front, as sorted models are.
            uint32_t total = cum[0];
            uint32_t f = rng.Below(4) ? total - 1 - rng.Below(total) / (1 + rng.Below(8)) : rng.Below(total + 3);
            uint32_t range = 0x4001 + rng.Below(0xC000);
            // Any target of f's class, its ends included.
            uint32_t target = f * range + (step % 3 == 0 ? 0 : step % 3 == 1 ? range - 1 : rng.Below(range));
            uint32_t i = 0;
            while (cum[i + 1] > f) i++;
            uint32_t upper, lower;
            ASSERT_EQ(QuantumModelTake(&model, target, range, &upper, &lower), sym[i]) << n << " " << step;
            ASSERT_EQ(upper, cum[i]);
            ASSERT_EQ(lower, cum[i + 1]);
            for (uint32_t j = 0; j <= i; j++) cum[j] += 8;
            if (cum[0] > 3800) {
                if (--shiftsLeft) {
                    for (uint32_t j = n; j-- > 0;) {
                        cum[j] >>= 1;
                        if (cum[j] <= cum[j + 1]) cum[j] = cum[j + 1] + 1;
                    }
                } else {
                    shiftsLeft = 50;
                    rebuilds++;
                    for (uint32_t j = 0; j < n; j++) cum[j] = (cum[j] - cum[j + 1] + 1) >> 1;
                    for (uint32_t a = 0; a < n; a++)
                        for (uint32_t b = a + 1; b < n; b++)
                            if (cum[b] > cum[a]) std::swap(cum[a], cum[b]), std::swap(sym[a], sym[b]);
                    for (uint32_t j = n; j-- > 0;) cum[j] += cum[j + 1];
                }
            }
            for (uint32_t j = 0; j < QUANTUM_MODEL_ROOM(n); j++)
                ASSERT_EQ(freq[j], j <= n ? cum[j] : 0) << n << " " << step << " " << j;
        }
        EXPECT_GT(rebuilds, 0u) << n;
    }
}

} // namespace
