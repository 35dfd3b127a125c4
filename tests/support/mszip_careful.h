// The MSZIP decoder without its fast path (built in cab/CMakeLists.txt): the
// same contract as MszipCreate, MszipDecompress and MszipDestroy.
#ifndef TESTS_MSZIP_CAREFUL_H
#define TESTS_MSZIP_CAREFUL_H

#include "decoder.h"

int CarefulMszipCreate(uint32_t *maxOutput, CabAllocFn alloc, CabFreeFn free, uint32_t *inputSize, void **handle);
int CarefulMszipDecompress(void *handle, const uint8_t *input, uint32_t inputLength, uint8_t *output,
                           uint32_t *outputLength);
int CarefulMszipDestroy(void *handle);

#endif
