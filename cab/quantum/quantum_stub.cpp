// Placeholder until the Quantum decoder lands: every creation, the size query
// included, is refused, so a folder of this method fails cleanly with
// CAB_ERROR_DECODER instead of crashing.
#include "../decoder.h"

int QuantumCreate(uint32_t *maxOutput, const DecoderConfig *, CabAllocFn, CabFreeFn, uint32_t *inputSize, void **handle, CabOpenFn, CabReadFn, CabWriteFn, CabCloseFn, CabSeekFn)
{
    if (handle) *handle = 0;
    return DEC_DATA_ERROR;
}
int QuantumDecompress(void *, const uint8_t *, uint32_t, uint8_t *, uint32_t *) { return DEC_BAD_HANDLE; }
int QuantumReset(void *) { return DEC_BAD_HANDLE; }
int QuantumDestroy(void *) { return DEC_BAD_HANDLE; }
