// The contract every decoder of the engine fulfils (MSZIP, Quantum, LZX).
//
// Create doubles as a size query (null handle argument): it settles the
// maximum output and the input size without allocating anything. Decompress
// turns one data block into one frame of at most 32768 bytes, always from the
// first byte of the output buffer. Reset returns to the start of a folder.
// Destroy clears the tag and frees everything, the handle record last.
#ifndef CAB_DECODER_H
#define CAB_DECODER_H

#include "cab.h"

enum {
    DEC_OK = 0,
    DEC_NO_MEMORY = 1,
    DEC_BAD_HANDLE = 2,
    DEC_TOO_LARGE = 3,
    DEC_DATA_ERROR = 4,
    DEC_BAD_WINDOW = 5
};

// Handle tags, stored as 32-bit little-endian words: "MDIC", "QDIC", "LDIC".
#define DEC_TAG(a, b, c, d) \
    ((uint32_t)(a) | ((uint32_t)(b) << 8) | ((uint32_t)(c) << 16) | ((uint32_t)(d) << 24))
#define MSZIP_TAG DEC_TAG('M', 'D', 'I', 'C')
#define QUANTUM_TAG DEC_TAG('Q', 'D', 'I', 'C')
#define LZX_TAG DEC_TAG('L', 'D', 'I', 'C')

// Quantum: word0 = window bits, word1 = the engine's decoderOption.
// LZX: word0 = window size in bytes, word1 unused.
struct DecoderConfig {
    uint32_t word0;
    uint32_t word1;
};

// ---- MSZIP -----------------------------------------------------------------
int MszipCreate(uint32_t *maxOutput, CabAllocFn alloc, CabFreeFn free,
                uint32_t *inputSize, void **handle);
// *outputLength: in the room available, out the bytes produced.
int MszipDecompress(void *handle, const uint8_t *input, uint32_t inputLength,
                    uint8_t *output, uint32_t *outputLength);
int MszipReset(void *handle);
int MszipDestroy(void *handle);

// ---- Quantum ---------------------------------------------------------------
int QuantumCreate(uint32_t *maxOutput, const DecoderConfig *config, CabAllocFn alloc,
                  CabFreeFn free, uint32_t *inputSize, void **handle, CabOpenFn open,
                  CabReadFn read, CabWriteFn write, CabCloseFn close, CabSeekFn seek);
// *outputLength: in the bytes to produce (cbUncomp), out the bytes produced.
int QuantumDecompress(void *handle, const uint8_t *input, uint32_t inputLength,
                      uint8_t *output, uint32_t *outputLength);
int QuantumReset(void *handle);
int QuantumDestroy(void *handle);

// ---- LZX -------------------------------------------------------------------
int LzxCreate(uint32_t *maxOutput, const DecoderConfig *config, CabAllocFn alloc,
              CabFreeFn free, uint32_t *inputSize, void **handle, CabOpenFn open,
              CabReadFn read, CabWriteFn write, CabCloseFn close, CabSeekFn seek);
// *outputLength: in the bytes to produce (cbUncomp), out the bytes produced.
// Reads stay inside input[0 .. inputLength): the engine gives no spare room.
int LzxDecompress(void *handle, const uint8_t *input, uint32_t inputLength,
                  uint8_t *output, uint32_t *outputLength);
int LzxReset(void *handle);
int LzxDestroy(void *handle);

#endif
