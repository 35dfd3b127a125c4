// Placeholder until the Lzx decoder lands: every creation, the size query
// included, is refused, so a folder of this method fails cleanly with
// CAB_ERROR_DECODER instead of crashing.
#include "../decoder.h"

int LzxCreate(uint32_t *maxOutput, const DecoderConfig *, CabAllocFn, CabFreeFn, uint32_t *inputSize, void **handle, CabOpenFn, CabReadFn, CabWriteFn, CabCloseFn, CabSeekFn)
{
    if (handle) *handle = 0;
    return DEC_DATA_ERROR;
}
int LzxDecompress(void *, const uint8_t *, uint32_t, uint8_t *, uint32_t *) { return DEC_BAD_HANDLE; }
int LzxReset(void *) { return DEC_BAD_HANDLE; }
int LzxDestroy(void *) { return DEC_BAD_HANDLE; }
