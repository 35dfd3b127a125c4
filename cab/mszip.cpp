// The MSZIP decoder behind the decoder contract: creation with its size
// query, one frame per call, reset and destruction.
//
// An MSZIP frame is "CK" and DEFLATE data that expands to at most 32768
// bytes. The history that back-references reach is the previous frame, which
// the engine leaves in the output buffer; so the decoder keeps nothing of its
// own between calls but the table space.
#include "decoder.h"
#include "mszip_inflate.h"

#include <string.h>

enum { MSZIP_MAX_OUTPUT = 32768, MSZIP_FRAME_OVERHEAD = 12 };

struct MszipState {
    uint32_t tag;  // MSZIP_TAG while valid, 0 after destruction
    CabFreeFn free;
    uint32_t maximumOutput;
    InflateState *inflate;
};

// The caller's handle, when it carries our tag.
static MszipState *Valid(void *handle)
{
    MszipState *m = (MszipState *)handle;
    return m && m->tag == MSZIP_TAG ? m : 0;
}

int MszipCreate(uint32_t *maxOutput, CabAllocFn alloc, CabFreeFn free, uint32_t *inputSize, void **handle)
{
    if (*maxOutput == 0 || *maxOutput > MSZIP_MAX_OUTPUT) *maxOutput = MSZIP_MAX_OUTPUT;
    *inputSize = *maxOutput + MSZIP_FRAME_OVERHEAD;
    if (!handle) return DEC_OK;
    *handle = 0;

    MszipState *m = (MszipState *)alloc(sizeof(MszipState));
    if (!m) return DEC_NO_MEMORY;
    InflateState *s = (InflateState *)alloc(sizeof(InflateState));
    if (!s) {
        free(m);
        return DEC_NO_MEMORY;
    }
    memset(s, 0, sizeof *s);
    MszipBuildFixedTables();

    m->tag = MSZIP_TAG;
    m->free = free;
    m->maximumOutput = *maxOutput;
    m->inflate = s;
    *handle = m;
    return DEC_OK;
}

int MszipDecompress(void *handle, const uint8_t *input, uint32_t inputLength, uint8_t *output,
                    uint32_t *outputLength)
{
    MszipState *m = Valid(handle);
    if (!m) return DEC_BAD_HANDLE;
    if (inputLength > m->maximumOutput + MSZIP_FRAME_OVERHEAD) return DEC_TOO_LARGE;
    if (inputLength < 2 || input[0] != 0x43 || input[1] != 0x4B) return DEC_DATA_ERROR;

    InflateState *s = m->inflate;
    s->input = input + 2;
    s->inputLength = inputLength - 2;
    s->inputPosition = 0;
    s->bitBuffer = 0;
    s->bitCount = 0;
    s->lastBlock = 0;
    s->outputCursor = output;
    s->windowStart = output;
    s->maximumOutput = m->maximumOutput;

    s->room = *outputLength < s->maximumOutput ? *outputLength : s->maximumOutput;
    if (s->room == 0) {
        *outputLength = 0;
        return DEC_OK;
    }
    if (InflateFrame(s)) return DEC_DATA_ERROR;
    *outputLength = (uint32_t)(s->outputCursor - output);
    return DEC_OK;
}

// The first frame of a folder refers to no earlier bytes, so there is
// nothing to clear.
int MszipReset(void *handle) { return Valid(handle) ? DEC_OK : DEC_BAD_HANDLE; }

int MszipDestroy(void *handle)
{
    MszipState *m = Valid(handle);
    if (!m) return DEC_BAD_HANDLE;
    CabFreeFn release = m->free;
    m->tag = 0;
    release(m->inflate);
    release(m);
    return DEC_OK;
}
