// The Quantum decoder's handle record and its one process-wide state record.
//
// There is one decoder per process: the state below is a single static
// record, and every public operation first makes its handle the current one
// (whose alloc and free serve every allocation). The window is either one
// block of windowSize bytes in memory or, when that block cannot be had,
// pages of 4096 bytes cached over a temporary file (quantum_paged.h).
#ifndef CAB_QUANTUM_STATE_H
#define CAB_QUANTUM_STATE_H

#include "../decoder.h"
#include "quantum_model.h"
#include "quantum_paged.h"

enum {
    QUANTUM_MIN_WINDOW_BITS = 10,
    QUANTUM_MAX_WINDOW_BITS = 21,
    QUANTUM_MAX_FRAME = 32768,
    QUANTUM_INPUT_SLACK = 10240 // input size = maximum frame + this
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
#if QUANTUM_LZCNT_BMI2
    uint32_t useLzcntBmi2; // the processor has LZCNT, BMI1 and BMI2: the frame loop built for them runs (set at creation)
#endif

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

#endif
