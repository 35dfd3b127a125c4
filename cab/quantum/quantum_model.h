// The adaptive models of the Quantum decoder: the model record, the slot
// tables that give position and length symbols their meaning (and size the
// position models), initialisation and rescaling (quantum_model.cpp), and
// the search for a symbol with its update, inlined into the decoder.
//
// A model is a list of entries + 1 pairs {cumFreq, sym}: cumFreq is
// cumulative and strictly decreasing, the first is the model's total and the
// last 0; pair i covers the frequencies cumFreq[i + 1] to cumFreq[i] - 1.
// Each symbol decoded adds 8 to the pairs down to its own; a total above
// 3800 halves the list, and every fourth halving, then every 50th, rebuilds
// it sorted by frequency so that the search meets frequent symbols first.
#ifndef CAB_QUANTUM_MODEL_H
#define CAB_QUANTUM_MODEL_H

#include <stdint.h>
#include <string.h>

#include "quantum_build.h"

#if QUANTUM_PRODUCTS
#include <emmintrin.h>
#endif

enum {
    QUANTUM_RESCALE_LIMIT = 3800, // a model total above this is rescaled
    QUANTUM_FREQ_STEP = 8
};

// The search for a symbol reads four cumulative frequencies at a time, up
// to three past the model's last one: the lists have that much room, zeros.
#define QUANTUM_MODEL_ROOM(entries) (((entries) + 4 + 3) & ~3u)

// A model's list of entries + 1 pairs {cumFreq[i], sym[i]}, kept as two
// arrays so that the search runs over the frequencies alone. cumFreq
// strictly decreases down the list to 0; it never exceeds
// QUANTUM_RESCALE_LIMIT + QUANTUM_FREQ_STEP, so 16 bits hold it.
struct QuantumModel {
    uint32_t entries;
    uint32_t shiftsLeft; // rescales until the next rebuild
    uint16_t *cumFreq;   // QUANTUM_MODEL_ROOM(entries) values
    uint8_t *sym;
#if QUANTUM_PRODUCTS
    // The literal models' frequencies in groups (QuantumModelTakeGroups),
    // QUANTUM_GROUPS_SIZE values; null for the other models.
    uint16_t *groups;
#endif
};

// Extra bits and bases of the 42 position slots and the 27 length slots
// (the base tables are filled by QuantumModelsInit).
extern const uint8_t quantumPositionExtra[42];
extern uint32_t quantumPositionBase[42];
extern const uint8_t quantumLengthExtra[27];
extern uint32_t quantumLengthBase[27];

void QuantumModelInit(QuantumModel *model, uint16_t *cumFreq, uint8_t *sym, uint32_t entries);
void QuantumModelRescale(QuantumModel *model);
void QuantumModelsInit(void); // all nine models for quantum.windowBits, and the tables

// Lanes 0 to k of row k are QUANTUM_FREQ_STEP, the others 0.
extern const uint16_t quantumPrefixStep[4][4];

// Adds the four 16-bit lanes of add (as laid out in memory) to p[0] to p[3].
QUANTUM_INLINE void QuantumAdd4(uint16_t *p, uint64_t add)
{
    uint64_t w;
    memcpy(&w, p, 8);
    w += add;
    memcpy(p, &w, 8);
}

// Finds the symbol whose frequency range holds the scaled target and updates
// the model for it. Pair i + 1 lies above the target when cumFreq[i + 1] *
// range > target; the symbol is that of the first pair i whose next one does
// not. *upper and *lower get cumFreq[i] and cumFreq[i + 1] as they were; then
// cumFreq[0] to cumFreq[i] get 8 more, and the model is rescaled when its
// total passes the limit. With range 1 the target is the f of the plain
// walk "while cumFreq[i + 1] > f".
QUANTUM_INLINE uint32_t QuantumModelTake(QuantumModel *model, uint32_t target, uint32_t range,
                                         uint32_t *upper, uint32_t *lower)
{
    // Frequencies are updated four at a time as one 64-bit word of four
    // 16-bit lanes: no lane exceeds 3808 + 8, so none carries into the next.
    const uint64_t step4 = QUANTUM_FREQ_STEP * 0x0001000100010001ull;
    uint16_t *p = model->cumFreq;
    // Four pairs at a time while the fourth next one is still above: the
    // symbol lies further down, and these four all get their 8.
    while (p[4] * range > target) {
        QuantumAdd4(p, step4);
        p += 4;
    }
    // The symbol is at p[0] to p[3]: the pairs above the target form a
    // prefix, as cumFreq decreases, so counting them gives its place.
    uint32_t k = (p[1] * range > target) + (p[2] * range > target) + (p[3] * range > target);
    uint32_t at = (uint32_t)(p - model->cumFreq) + k;
    uint32_t sym = model->sym[at];
    *upper = p[k];
    *lower = p[k + 1];
    // p[0] to p[k] get their 8.
    uint64_t add;
    memcpy(&add, quantumPrefixStep[k], 8);
    QuantumAdd4(p, add);
    if (model->cumFreq[0] > QUANTUM_RESCALE_LIMIT) QuantumModelRescale(model);
    return sym;
}

// QuantumModelTake for any model, eight pairs at a time in the lanes of a
// vector (GCC and Clang vector types: SSE2 registers on x86-64, which every
// x86-64 has), without a branch on the frequencies: c * range > target
// exactly when c > floor(target / range), and every cumFreq fits a signed
// 16-bit lane, so one division turns the tests into one signed 16-bit
// comparison per pair. The lanes cover the pairs 0 to entries - 1
// rounded up to a multiple of 8, within QUANTUM_MODEL_ROOM(entries); the
// pairs from entries on are 0 and never above. The pairs above the target
// form a prefix (cumFreq decreases), and pair 0 counts as above even for a
// target past the total, as it gets its 8 in the search: the symbol is the
// last pair above, its place the count of them minus 1.
#if QUANTUM_LANES
typedef int16_t QuantumLanes __attribute__((vector_size(16)));

// lanes: the model's entries rounded up to a multiple of 8; the decoder
// passes 64 for the literal models (where SSE2 is missing), a constant
// rather than a count read from the model at each symbol.
QUANTUM_INLINE uint32_t QuantumModelTakeLanesOf(QuantumModel *model, uint32_t target, uint32_t range,
                                                uint32_t *upper, uint32_t *lower, uint32_t lanes)
{
    uint16_t *p = model->cumFreq;
    uint32_t q = target / range;
    int16_t t = (int16_t)(q < 32767 ? q : 32767);
    QuantumLanes bound = {-1, t, t, t, t, t, t, t}; // every cumFreq is above -1
    QuantumLanes count = {};
    for (uint32_t i = 0; i < lanes; i += 8) {
        QuantumLanes c;
        memcpy(&c, p + i, sizeof c);
        QuantumLanes above = c > bound; // -1 in the lanes above, else 0
        count -= above;
        c += above & (int16_t)QUANTUM_FREQ_STEP;
        memcpy(p + i, &c, sizeof c);
        bound[0] = t;
    }
    // The eight counts (each at most 8) summed: the two halves lane by
    // lane, then the four lanes of that at once in the top lane of a
    // product; no lane passes 64, so none carries into the next.
    uint64_t half[2];
    memcpy(half, &count, sizeof half);
    uint32_t k = (uint32_t)(((half[0] + half[1]) * 0x0001000100010001ull) >> 48) - 1;
    *upper = (uint32_t)p[k] - QUANTUM_FREQ_STEP;
    *lower = p[k + 1];
    uint32_t sym = model->sym[k];
    if (p[0] > QUANTUM_RESCALE_LIMIT) QuantumModelRescale(model);
    return sym;
}

QUANTUM_INLINE uint32_t QuantumModelTakeLanes(QuantumModel *model, uint32_t target, uint32_t range,
                                              uint32_t *upper, uint32_t *lower)
{
    return QuantumModelTakeLanesOf(model, target, range, upper, lower, (model->entries + 7) & ~7u);
}
#endif

// The literal models' search without a division and without a branch on
// the frequencies: each pair's test cumFreq * range > target itself, on
// products formed eight at a time in SSE2 lanes. The products wait only for
// the range, which the coder knows before the target, so what follows the
// target is one comparison and the collection of its result, where
// QuantumModelTakeLanes first divides the target by the range.
// c * range = 4c * (range >> 2) + c * (range & 3): one multiply-add of the
// signed 16-bit pairs (4c, c) and (range >> 2, range & 3) per 32-bit lane,
// with 4c below 2^14 (c at most 3816), range >> 2 at most 2^14 and the sum
// below 2^28. The target is a signed 32-bit bound: below 2^28, or a
// sentinel past every product.
#if QUANTUM_PRODUCTS
// The eight values at p: their masks (-1 where the product is above the
// bound, else 0, forced -1 where force is), and their 8 where above.
QUANTUM_INLINE __m128i QuantumProducts8(uint16_t *p, __m128i split, __m128i bound, __m128i force)
{
    __m128i c = _mm_loadu_si128((const __m128i *)p);
    __m128i c4 = _mm_slli_epi16(c, 2);
    __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(c4, c), split);
    __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(c4, c), split);
    __m128i m = _mm_or_si128(_mm_packs_epi32(_mm_cmpgt_epi32(lo, bound), _mm_cmpgt_epi32(hi, bound)), force);
    _mm_storeu_si128((__m128i *)p, _mm_add_epi16(c, _mm_and_si128(m, _mm_set1_epi16(QUANTUM_FREQ_STEP))));
    return m;
}

// The lanes above in an eight-lane mask, from lane 0 on: the last of them.
QUANTUM_INLINE uint32_t QuantumLastAbove(__m128i m)
{
    return 31 - (uint32_t)__builtin_clz((uint32_t)_mm_movemask_epi8(_mm_packs_epi16(m, m)) & 0xFF);
}

// A 64-entry model's 64 pairs in eight groups of eight: tops[g] =
// cumFreq[8g] for g = 0 to 7 (tops[8] to [15] are 0), and for each group
// a row of 16 with row[g][j] = cumFreq[8g + j] - cumFreq[8g + 8] for j = 0
// to 7 (the rest 0). The search takes the group first, the last one whose
// top is above the target, then the pair in it, comparing its row with
// the target less the next group's top: two sets of eight products where
// the whole list takes eight. Both levels' lanes above form a prefix
// (cumFreq decreases), and the +8 of pairs 0 to k = 8g + j is the +8 of
// tops 0 to g and of row[g][0] to row[g][j], the lanes above at each level
// (the rows of the groups before g stay: both ends of their differences
// get the 8). Pair 0 counts as above even for a target past the total, as
// in the search loop. cumFreq itself is brought up to date only to be
// rescaled.
enum { QUANTUM_GROUPS_SIZE = 16 + 8 * 16 };

void QuantumGroupsFromList(QuantumModel *model); // groups from cumFreq
void QuantumGroupsRescale(QuantumModel *model);  // cumFreq from the groups, rescaled, groups again

QUANTUM_INLINE uint32_t QuantumModelTakeGroups(QuantumModel *model, uint32_t target, uint32_t range,
                                               uint32_t *upper, uint32_t *lower)
{
    uint16_t *tops = model->groups;
    const __m128i split = _mm_set1_epi32((int32_t)((range & 3) << 16 | range >> 2));
    const int32_t bound = (int32_t)(target < 0x7FFFFFFFu ? target : 0x7FFFFFFFu);
    const __m128i first = _mm_cvtsi32_si128(0xFFFF);
    uint32_t g = QuantumLastAbove(QuantumProducts8(tops, split, _mm_set1_epi32(bound), first));
    // The next group's top is not above: bound - base * range >= 0.
    uint32_t base = tops[g + 1];
    uint16_t *row = tops + 16 + 16 * g;
    uint32_t j = QuantumLastAbove(QuantumProducts8(row, split, _mm_set1_epi32(bound - (int32_t)(base * range)), first));
    *upper = (uint32_t)row[j] - QUANTUM_FREQ_STEP + base;
    *lower = (uint32_t)row[j + 1] + base;
    uint32_t sym = model->sym[8 * g + j];
    if (tops[0] > QUANTUM_RESCALE_LIMIT) QuantumGroupsRescale(model);
    return sym;
}
#endif

#endif
