// Working state of the Quantum decoder, shared by its three files.
//
// There is one decoder per process: the state below is a single static
// record, and every public operation first makes its handle the current one
// (whose alloc and free serve every allocation). The window is either one
// block of windowSize bytes in memory or, when that block cannot be had,
// pages of 4096 bytes cached over a temporary file (quantum_paged.cpp).
#ifndef CAB_QUANTUM_INTERNAL_H
#define CAB_QUANTUM_INTERNAL_H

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

// One pair of a model's list; cumFreq strictly decreases down the list.
struct QuantumModelPair {
    uint32_t cumFreq;
    uint32_t sym;
};

struct QuantumModel {
    uint32_t entries;
    uint32_t shiftsLeft; // rescales until the next rebuild
    QuantumModelPair *pairs; // entries + 1 pairs, the last with cumFreq 0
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
    uint8_t *windowEnd;
    uint8_t *writePtr; // next byte of the window (in memory or in writePage)
    uint32_t position; // bytes produced since the last reset
    void (*emitLiteral)(uint8_t b);
    void (*copyMatch)(uint32_t length, uint32_t offset);
    QuantumPagedWindow paged;

    // Frame.
    uint16_t remaining;
    uint8_t *outCursor;
    const uint8_t *inCursor;
    uint32_t inAvail;
    int inputExhausted;
    int matchOverrun;
    int diskError; // cleared only at creation and reset

    // Bit reader and arithmetic coder. bitBuffer holds the bitCount input
    // bits not yet taken, the next one in its top bit; input bytes are added
    // behind them only when bits are wanted.
    uint32_t bitBuffer;
    uint32_t bitCount;
    uint16_t codeLow;
    uint16_t codeHigh;
    uint16_t codeValue;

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

// quantum_model.cpp
void QuantumModelInit(QuantumModel *model, QuantumModelPair *pairs, uint32_t entries);
// The symbol whose range holds f; *upper and *lower get its cumFreq
// bounds as they were, then the model is updated for it.
uint32_t QuantumModelTake(QuantumModel *model, uint32_t f, uint32_t *upper, uint32_t *lower);
void QuantumModelRescale(QuantumModel *model);
void QuantumModelsInit(void); // all nine models for quantum.windowBits, and the base tables

// quantum_decode.cpp
void QuantumMemoryEmitLiteral(uint8_t b);
void QuantumMemoryCopyMatch(uint32_t length, uint32_t offset);
int QuantumDecodeFrame(const uint8_t *input, uint32_t inputSize, uint8_t *output, uint32_t size);

// quantum_paged.cpp
int QuantumPagedSetup(void); // 1 on success
void QuantumPagedReset(void);
void QuantumPagedTeardown(void);
QuantumPage *QuantumGetPage(uint32_t index, int forWrite); // null on failure
void QuantumPagedEmitLiteral(uint8_t b);
void QuantumPagedCopyMatch(uint32_t length, uint32_t offset);

#endif
