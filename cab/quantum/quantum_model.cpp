// The nine adaptive models of the Quantum decoder: initialisation, the
// search for a symbol with the +8 update after it, rescaling by halves and the periodic rebuild that
// sorts the symbols by frequency so that the linear search finds frequent
// symbols first.
#include "quantum_internal.h"

// Slot s >= 2 of a position has s / 2 - 1 extra bits.
const uint8_t quantumPositionExtra[42] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9,
    9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18, 19, 19};
uint32_t quantumPositionBase[42] QUANTUM_ZEROED;

const uint8_t quantumLengthExtra[27] = {
    0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
uint32_t quantumLengthBase[27] QUANTUM_ZEROED;

static QuantumModelPair selectorPairs[7 + 1] QUANTUM_ZEROED;
static QuantumModelPair literalPairs[4][64 + 1] QUANTUM_ZEROED;
static QuantumModelPair lengthPairs[27 + 1] QUANTUM_ZEROED;
static QuantumModelPair position4Pairs[24 + 1] QUANTUM_ZEROED;
static QuantumModelPair position5Pairs[36 + 1] QUANTUM_ZEROED;
static QuantumModelPair position6Pairs[42 + 1] QUANTUM_ZEROED;

void QuantumModelInit(QuantumModel *model, QuantumModelPair *pairs, uint32_t entries)
{
    model->entries = entries;
    model->shiftsLeft = 4;
    model->pairs = pairs;
    for (uint32_t i = 0; i <= entries; i++) {
        pairs[i].cumFreq = entries - i;
        pairs[i].sym = i;
    }
}

void QuantumModelRescale(QuantumModel *model)
{
    QuantumModelPair *p = model->pairs;
    uint32_t n = model->entries;
    if (--model->shiftsLeft != 0) {
        // Halve, keeping every symbol at least 1 above the next.
        for (uint32_t i = n; i-- > 0;) {
            p[i].cumFreq >>= 1;
            if (p[i].cumFreq <= p[i + 1].cumFreq) p[i].cumFreq = p[i + 1].cumFreq + 1;
        }
        return;
    }
    model->shiftsLeft = 50;
    // Single frequencies, halved and rounded up; the next entry is still
    // cumulative when it is read.
    for (uint32_t i = 0; i < n; i++) p[i].cumFreq = (p[i].cumFreq - p[i + 1].cumFreq + 1) >> 1;
    // Descending by frequency; equal frequencies keep their order.
    for (uint32_t i = 0; i < n; i++) {
        for (uint32_t j = i + 1; j < n; j++) {
            if (p[j].cumFreq > p[i].cumFreq) {
                QuantumModelPair t = p[i];
                p[i] = p[j];
                p[j] = t;
            }
        }
    }
    for (uint32_t i = n; i-- > 0;) p[i].cumFreq += p[i + 1].cumFreq;
}

uint32_t QuantumModelTake(QuantumModel *model, uint32_t f, uint32_t *upper, uint32_t *lower)
{
    QuantumModelPair *p = model->pairs;
    // Walk down while the next pair's cumFreq is above f (the last pair's 0
    // ends the walk); every pair passed, and the one found, gets 8 more.
    uint32_t i = 0;
    while (p[i + 1].cumFreq > f) p[i++].cumFreq += QUANTUM_FREQ_STEP;
    uint32_t sym = p[i].sym;
    *upper = p[i].cumFreq;
    *lower = p[i + 1].cumFreq;
    p[i].cumFreq += QUANTUM_FREQ_STEP;
    if (p[0].cumFreq > QUANTUM_RESCALE_LIMIT) QuantumModelRescale(model);
    return sym;
}

// Slots whose base is below limit, counted among those below the window size.
static uint32_t PositionSlots(uint32_t limit)
{
    uint32_t n = 0;
    while (n < 42 && quantumPositionBase[n] < limit && quantumPositionBase[n] < quantum.windowSize) n++;
    return n;
}

void QuantumModelsInit(void)
{
    quantumPositionBase[0] = 0;
    for (int s = 0; s + 1 < 42; s++)
        quantumPositionBase[s + 1] = quantumPositionBase[s] + (1u << quantumPositionExtra[s]);
    quantumLengthBase[0] = 0;
    for (int s = 0; s + 1 < 27; s++)
        quantumLengthBase[s + 1] = quantumLengthBase[s] + (1u << quantumLengthExtra[s]);

    QuantumModelInit(&quantum.selector, selectorPairs, 7);
    for (int m = 0; m < 4; m++) QuantumModelInit(&quantum.literal[m], literalPairs[m], 64);
    QuantumModelInit(&quantum.length, lengthPairs, 27);
    QuantumModelInit(&quantum.position4, position4Pairs, PositionSlots(4096));
    QuantumModelInit(&quantum.position5, position5Pairs, PositionSlots(1u << 18));
    QuantumModelInit(&quantum.position6, position6Pairs, PositionSlots(quantum.windowSize));
}
