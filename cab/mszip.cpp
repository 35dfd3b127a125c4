// Placeholder until the Mszip decoder lands: every creation, the size query
// included, is refused, so a folder of this method fails cleanly with
// CAB_ERROR_DECODER instead of crashing.
#include "decoder.h"

int MszipCreate(uint32_t *maxOutput, CabAllocFn, CabFreeFn, uint32_t *inputSize, void **handle)
{
    if (handle) *handle = 0;
    return DEC_DATA_ERROR;
}
int MszipDecompress(void *, const uint8_t *, uint32_t, uint8_t *, uint32_t *) { return DEC_BAD_HANDLE; }
int MszipReset(void *) { return DEC_BAD_HANDLE; }
int MszipDestroy(void *) { return DEC_BAD_HANDLE; }
