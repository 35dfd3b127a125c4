// Working state of the Quantum decoder, shared by its three files.
//
// There is one decoder per process: the state below is a single static
// record, and every public operation first makes its handle the current one
// (whose alloc and free serve every allocation). The window is either one
// block of windowSize bytes in memory or, when that block cannot be had,
// pages of 4096 bytes cached over a temporary file (quantum_paged.cpp).
#ifndef CAB_QUANTUM_INTERNAL_H
#define CAB_QUANTUM_INTERNAL_H

#include <string.h>

#include "../decoder.h"

// Zero-initialised state placed in .bss by name: with -fdata-sections the
// mingw compiler puts such variables into .data$ sections, which take their
// size in the setup image, while its linker script gathers only .bss itself.
#define QUANTUM_ZEROED __attribute__((section(".bss")))

enum {
    QUANTUM_MIN_WINDOW_BITS = 10,
    QUANTUM_MAX_WINDOW_BITS = 21,
    QUANTUM_MAX_FRAME = 32768,
    QUANTUM_INPUT_SLACK = 10240, // input size = maximum frame + this
    QUANTUM_RESCALE_LIMIT = 3800, // a model total above this is rescaled
    QUANTUM_FREQ_STEP = 8,
    QUANTUM_PAGE_SIZE = 4096,
    QUANTUM_MIN_PAGES = 3,
    QUANTUM_TEMP_FLAGS = CAB_OPEN_BINARY | CAB_OPEN_CREATE | CAB_OPEN_READ_WRITE, // 0x8102
    QUANTUM_TEMP_MODE = CAB_MODE_READ_WRITE // 0x180
};

struct QuantumHandle {
    uint32_t tag; // QUANTUM_TAG while alive
    CabAllocFn alloc;
    CabFreeFn free;
    CabOpenFn open;
    CabReadFn read;
    CabWriteFn write;
    CabCloseFn close;
    CabSeekFn seek;
    uint32_t maxFrame;
    uint32_t optionWord; // the engine's decoderOption, kept, not acted on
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
};

// One page buffer of the disk-backed window.
struct QuantumPage {
    QuantumPage *prev;
    QuantumPage *next;
    int32_t pageNumber; // window page held, -1 for none
    uint32_t dirty;     // differs from the file's copy, or has none yet
    uint8_t data[QUANTUM_PAGE_SIZE];
};

struct QuantumPageSlot {
    QuantumPage *page;
    uint32_t onDisk; // written to the file since the last reset
};

struct QuantumPagedWindow {
    int tempFile;
    uint32_t pageCount; // windowSize / 4096, at least 3: table size and buffers wanted
    // Windows under 4096 * 3 bytes have fewer real pages than pageCount: the
    // write position cycles through usedPages pages of pageBytes bytes, so
    // that it names the same window bytes as the match sources, which are
    // taken modulo windowSize.
    uint32_t usedPages; // max(1, windowSize / 4096)
    uint32_t pageBytes; // min(4096, windowSize)
    QuantumPageSlot *pageTable;
    QuantumPage *lruHead; // most recently used
    QuantumPage *lruTail;
    QuantumPage *writePage;
    uint8_t *pageEnd; // end of writePage's data in use
};

struct QuantumDecoder {
    QuantumHandle *currentHandle;

    // Window.
    uint8_t *window; // null while the disk-backed window is in use
    uint32_t windowBits;
    uint32_t windowSize;
    uint32_t windowMask;
    uint8_t *writePtr; // next byte of the window (in memory or in writePage)
    uint32_t position; // bytes produced since the last reset
    QuantumPagedWindow paged;

    // Output of the frame in progress. The frame loop over the in-memory
    // window keeps these (and writePtr and position) in locals; the one over
    // the disk-backed window works on them here.
    uint16_t remaining;
    uint8_t *outCursor;
    int matchOverrun;
    int diskError; // cleared only at creation and reset

    // Models: selector, four literal models, the length model and the
    // position models of selectors 4, 5 and 6.
    QuantumModel selector;
    QuantumModel literal[4];
    QuantumModel length;
    QuantumModel position4;
    QuantumModel position5;
    QuantumModel position6;
};

extern QuantumDecoder quantum;

// Constant tables (the base tables are filled by QuantumModelsInit).
extern const uint8_t quantumPositionExtra[42];
extern uint32_t quantumPositionBase[42];
extern const uint8_t quantumLengthExtra[27];
extern uint32_t quantumLengthBase[27];

// Cumulative frequencies up to QUANTUM_RESCALE_LIMIT are divided by a
// multiplication and a shift: floor(n / t) = (n * quantumReciprocal[t]) >>
// (60 - clz(t)), exact for every n below 2^28 (filled by QuantumModelsInit).
extern uint32_t quantumReciprocal[QUANTUM_RESCALE_LIMIT + 1];

// Functions of the per-symbol path: inlined where the build optimises for
// speed, left to the compiler where it optimises for size.
#if defined(__OPTIMIZE__) && !defined(__OPTIMIZE_SIZE__)
#define QUANTUM_INLINE static inline __attribute__((always_inline))
#else
#define QUANTUM_INLINE static inline
#endif

// floor(n / t) for n below 2^28 and t from 1 to QUANTUM_RESCALE_LIMIT.
QUANTUM_INLINE uint32_t QuantumDivide(uint32_t n, uint32_t t)
{
    return (uint32_t)(((uint64_t)n * quantumReciprocal[t]) >> (60 - __builtin_clz(t)));
}

// The symbol is at the first pair i with cumFreq[i + 1] <= f, where
// f = ((value - low + 1) * total - 1) / range, truncated to 16 bits and
// sign-extended. Returns a target for QuantumModelTake, which compares
// cumFreq * range > target instead: the same test without the division.
// The decoder keeps code = (value - low) & 0xFFFF rather than value. While
// value lies in [low, high] (code < range; a value below low gives a code
// of at least 65536 - low >= range), target = (code + 1) * total - 1 and
// f < total; as c > floor(y / range) exactly when c * range > y, the tests
// agree. A corrupt stream can put value outside: then f is computed as
// written, and target = f * range + range - 1 passes the same cumFreq
// (c > f is c * range >= (f + 1) * range); an f at or above the total
// passes none.
QUANTUM_INLINE uint32_t QuantumScaledTarget(uint32_t low, uint32_t range, uint32_t code, uint32_t total)
{
    if (code < range) return (code + 1) * total - 1;
    uint32_t value = (low + code) & 0xFFFF;
    uint32_t f = ((value - low + 1) * total - 1) / range;
    f = (uint32_t)(int32_t)(int16_t)(uint16_t)f;
    return f < total ? f * range + range - 1 : 0xFFFFFFFFu;
}

// Renormalisation of the arithmetic decoder after a symbol. First the n top
// bits that low and high share go out, n single shifts at once. Their top
// bits then differ; while the interval straddles the middle closely (low
// 01..., high 10...: underflow), a shift follows that first flips bit 14 of
// value, clears it in low and sets it in high. Such a shift leaves the top
// bits different, so the m underflow shifts follow each other: they flip
// the bits of value that pass through bit 14 (bits 14 to 15 - m after the
// first n shifts). Updates low and high; returns n + m, the bits to shift
// into value, and in *flip the bits to flip in it after that:
// value = (((value << (n + m)) | next n + m bits) ^ *flip) & 0xFFFF.
QUANTUM_INLINE uint32_t QuantumRenormalise(uint32_t *lowIo, uint32_t *highIo, uint32_t *flip)
{
    // low and high in the top half of 32 bits, high over 16 ones: the bits
    // that shifts bring into high are those ones (n + m never exceeds 16),
    // the ones low takes are zeros, and no masks are needed.
    uint32_t low = *lowIo << 16, high = *highIo << 16 | 0xFFFF;
    uint32_t n = (uint32_t)__builtin_clz(low ^ high); // 16 when the top halves are equal
    low <<= n;
    high <<= n;
    uint32_t m = (uint32_t)__builtin_clz(~((low & ~high) << 1)); // the run of 1-over-0 bits from bit 30
    uint32_t f = 0x7FFFFFFFu ^ (0x7FFFFFFFu >> m); // bits 30 to 31 - m
    *lowIo = ((low & ~f) << m) >> 16;
    *highIo = ((high | f) << m) >> 16;
    *flip = (f << m) >> 16;
    return n + m;
}

// quantum_model.cpp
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

// QuantumModelTake for the 64-entry literal models, without the search
// loop, whose exit is hard to predict on flat models: c * range > target
// exactly when c > floor(target / range), and every cumFreq fits a signed
// 16-bit lane, so one division turns the 63 tests into plain comparisons
// that need no branch, counted for the symbol's place and applied as the
// +8 at once. Pair 0 always gets its 8, as in the search.
QUANTUM_INLINE uint32_t QuantumModelTake64(QuantumModel *model, uint32_t target, uint32_t range,
                                           uint32_t *upper, uint32_t *lower)
{
    uint16_t *p = model->cumFreq;
    uint32_t q = target / range;
    int16_t t = (int16_t)(q < 32767 ? q : 32767);
    uint16_t k = 0;
    p[0] = (uint16_t)(p[0] + QUANTUM_FREQ_STEP);
    for (uint32_t i = 1; i < 64; i++) {
        uint16_t above = (uint16_t)-(uint16_t)((int16_t)p[i] > t);
        k = (uint16_t)(k - above);
        p[i] = (uint16_t)(p[i] + (above & QUANTUM_FREQ_STEP));
    }
    *upper = (uint32_t)p[k] - QUANTUM_FREQ_STEP;
    *lower = p[k + 1];
    uint32_t sym = model->sym[k];
    if (p[0] > QUANTUM_RESCALE_LIMIT) QuantumModelRescale(model);
    return sym;
}

// quantum_decode.cpp
int QuantumDecodeFrame(const uint8_t *input, uint32_t inputSize, uint8_t *output, uint32_t size);

// quantum_paged.cpp
int QuantumPagedSetup(void); // 1 on success
void QuantumPagedReset(void);
void QuantumPagedTeardown(void);
QuantumPage *QuantumGetPage(uint32_t index, int forWrite); // null on failure
void QuantumPagedEmitLiteral(uint8_t b);
void QuantumPagedCopyMatch(uint32_t length, uint32_t offset);

#endif
