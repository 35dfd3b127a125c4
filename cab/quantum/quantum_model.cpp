// The nine adaptive models of the Quantum decoder: initialisation,
// rescaling by halves and the periodic rebuild that sorts the symbols by
// frequency so that the linear search (QuantumModelTake in quantum_model.h,
// inlined into the decoder) finds frequent symbols first; the slot tables;
// and the reciprocals of quantum_coder.h that turn the decoder's divisions
// by a model total into multiplications.
#include "quantum_coder.h"
#include "quantum_state.h"

// Slot s >= 2 of a position has s / 2 - 1 extra bits.
const uint8_t quantumPositionExtra[42] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9,
    9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18, 19, 19};
uint32_t quantumPositionBase[42] QUANTUM_ZEROED;

const uint8_t quantumLengthExtra[27] = {
    0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
uint32_t quantumLengthBase[27] QUANTUM_ZEROED;

uint32_t quantumReciprocal[QUANTUM_RESCALE_LIMIT + 1] QUANTUM_ZEROED;

const uint16_t quantumPrefixStep[4][4] = {{8, 0, 0, 0}, {8, 8, 0, 0}, {8, 8, 8, 0}, {8, 8, 8, 8}};

static uint16_t selectorFreq[QUANTUM_MODEL_ROOM(7)] QUANTUM_ZEROED;
static uint16_t literalFreq[4][QUANTUM_MODEL_ROOM(64)] QUANTUM_ZEROED;
static uint16_t lengthFreq[QUANTUM_MODEL_ROOM(27)] QUANTUM_ZEROED;
static uint16_t position4Freq[QUANTUM_MODEL_ROOM(24)] QUANTUM_ZEROED;
static uint16_t position5Freq[QUANTUM_MODEL_ROOM(36)] QUANTUM_ZEROED;
static uint16_t position6Freq[QUANTUM_MODEL_ROOM(42)] QUANTUM_ZEROED;
#if QUANTUM_PRODUCTS
static uint16_t literalGroups[4][QUANTUM_GROUPS_SIZE] QUANTUM_ZEROED;
#endif
static uint8_t selectorSym[7] QUANTUM_ZEROED;
static uint8_t literalSym[4][64] QUANTUM_ZEROED;
static uint8_t lengthSym[27] QUANTUM_ZEROED;
static uint8_t position4Sym[24] QUANTUM_ZEROED;
static uint8_t position5Sym[36] QUANTUM_ZEROED;
static uint8_t position6Sym[42] QUANTUM_ZEROED;

// Up to the last pair (cumFreq 0) and the zeros after it.
void QuantumModelInit(QuantumModel *model, uint16_t *cumFreq, uint8_t *sym, uint32_t entries)
{
    model->entries = entries;
    model->shiftsLeft = 4;
    model->cumFreq = cumFreq;
    model->sym = sym;
#if QUANTUM_PRODUCTS
    model->groups = 0;
#endif
    for (uint32_t i = 0; i < QUANTUM_MODEL_ROOM(entries); i++) cumFreq[i] = (uint16_t)(i < entries ? entries - i : 0);
    for (uint32_t i = 0; i < entries; i++) sym[i] = (uint8_t)i;
}

void QuantumModelRescale(QuantumModel *model)
{
    uint16_t *c = model->cumFreq;
    uint8_t *sym = model->sym;
    uint32_t n = model->entries;
    if (--model->shiftsLeft != 0) {
        // Halve, keeping every symbol at least 1 above the next.
        for (uint32_t i = n; i-- > 0;) {
            c[i] >>= 1;
            if (c[i] <= c[i + 1]) c[i] = (uint16_t)(c[i + 1] + 1);
        }
        return;
    }
    model->shiftsLeft = 50;
    // Single frequencies, halved and rounded up; the next entry is still
    // cumulative when it is read.
    for (uint32_t i = 0; i < n; i++) c[i] = (uint16_t)((c[i] - c[i + 1] + 1) >> 1);
    // Descending by frequency; equal frequencies keep their order.
    for (uint32_t i = 0; i < n; i++) {
        for (uint32_t j = i + 1; j < n; j++) {
            if (c[j] > c[i]) {
                uint16_t f = c[i];
                c[i] = c[j];
                c[j] = f;
                uint8_t s = sym[i];
                sym[i] = sym[j];
                sym[j] = s;
            }
        }
    }
    for (uint32_t i = n; i-- > 0;) c[i] = (uint16_t)(c[i] + c[i + 1]);
}

#if QUANTUM_PRODUCTS
void QuantumGroupsFromList(QuantumModel *model)
{
    const uint16_t *c = model->cumFreq;
    uint16_t *tops = model->groups;
    for (uint32_t i = 0; i < QUANTUM_GROUPS_SIZE; i++) tops[i] = 0;
    for (uint32_t g = 0; g < 8; g++) {
        tops[g] = c[8 * g];
        for (uint32_t j = 0; j < 8; j++) tops[16 + 16 * g + j] = (uint16_t)(c[8 * g + j] - c[8 * g + 8]);
    }
}

void QuantumGroupsRescale(QuantumModel *model)
{
    uint16_t *c = model->cumFreq;
    const uint16_t *tops = model->groups;
    for (uint32_t g = 0; g < 8; g++)
        for (uint32_t j = 0; j < 8; j++) c[8 * g + j] = (uint16_t)(tops[16 + 16 * g + j] + tops[g + 1]);
    QuantumModelRescale(model);
    QuantumGroupsFromList(model);
}
#endif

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

    // m = ceil(2^s / t) with s = 28 + bits(t): below 2^30. With n = q * t + r
    // (r < t) and m * t = 2^s + e (e < t), n * m / 2^s = q + r / t + n * e /
    // (t * 2^s), and n * e < 2^28 * 2^bits(t) = 2^s keeps the last term below
    // 1 / t: the floor is q.
    if (!quantumReciprocal[1]) {
        for (uint32_t t = 1; t <= QUANTUM_RESCALE_LIMIT; t++) {
            // 2^s / t in two 32-bit steps: 2^s = (q * t + r) * 2^16.
            uint32_t s = 60 - (uint32_t)__builtin_clz(t);
            uint32_t q = (1u << (s - 16)) / t, r = (1u << (s - 16)) % t;
            quantumReciprocal[t] = (q << 16) + ((r << 16) + t - 1) / t;
        }
    }

    QuantumModelInit(&quantum.selector, selectorFreq, selectorSym, 7);
    for (int m = 0; m < 4; m++) {
        QuantumModelInit(&quantum.literal[m], literalFreq[m], literalSym[m], 64);
#if QUANTUM_PRODUCTS
        quantum.literal[m].groups = literalGroups[m];
        QuantumGroupsFromList(&quantum.literal[m]);
#endif
    }
    QuantumModelInit(&quantum.length, lengthFreq, lengthSym, 27);
    QuantumModelInit(&quantum.position4, position4Freq, position4Sym, PositionSlots(4096));
    QuantumModelInit(&quantum.position5, position5Freq, position5Sym, PositionSlots(1u << 18));
    QuantumModelInit(&quantum.position6, position6Freq, position6Sym, PositionSlots(quantum.windowSize));
}
