// LZX decoder: creation, reset and destruction, and the position-slot tables.
#include <string.h>

#include "lzx_internal.h"

// Extra bits per slot: 0 for slots 0-3, then slot / 2 - 1, at most 17.
const uint8_t LzxExtraBits[LZX_MAX_SLOTS + 1] = {
    0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,
    7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15,
    16, 16, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17};

// Position base minus 2: base[0] = 0, base[s + 1] = base[s] + 2^extra[s].
const int32_t LzxPositionBase[LZX_MAX_SLOTS + 1] = {
    -2,      -1,      0,       1,       2,       4,       6,       10,      14,
    22,      30,      46,      62,      94,      126,     190,     254,     382,
    510,     766,     1022,    1534,    2046,    3070,    4094,    6142,    8190,
    12286,   16382,   24574,   32766,   49150,   65534,   98302,   131070,  196606,
    262142,  393214,  524286,  655358,  786430,  917502,  1048574, 1179646, 1310718,
    1441790, 1572862, 1703934, 1835006, 1966078, 2097150};

int LzxCountPositionSlots(uint32_t windowSize)
{
    int slots = 4;
    uint32_t base = 4;
    do {
        base += 1u << LzxExtraBits[slots];
        slots++;
    } while (base < windowSize && slots < LZX_MAX_SLOTS);
    return slots;
}

void LzxResetState(LzxDecoder *d)
{
    uint32_t mainCount = 256 + 8 * (uint32_t)d->positionSlots;
    memset(d->mainLengths, 0, mainCount);
    memset(d->prevMainLengths, 0, mainCount);
    memset(d->lengthLengths, 0, sizeof d->lengthLengths);
    memset(d->prevLengthLengths, 0, sizeof d->prevLengthLengths);
    d->R0 = d->R1 = d->R2 = 1;
    // A folder starts with a window of zeros: the bytes a match may reach
    // before the folder's first byte (a corrupt offset, or repeated offsets
    // taken from an uncompressed block's header) are the same whatever was
    // decoded or allocated before. Only the part written since the last
    // reset is cleared, so a reset costs no more than the decoding did.
    memset(d->window, 0, d->windowDirty);
    memset(d->window + d->windowSize, 0, LZX_WINDOW_SPARE);
    d->windowDirty = 0;
    d->windowPos = 0;
    d->blockRemaining = 0;
    d->blockType = 0;
    d->needBlockHeader = 1;
    d->headerPending = 1;
    d->translationSize = 0;
    d->translationPos = 0;
    d->framesDecoded = 0;
    d->inputOverrun = 0;
}

static LzxHandle *LzxCheck(void *handle)
{
    LzxHandle *h = (LzxHandle *)handle;
    return h && h->tag == LZX_TAG ? h : 0;
}

int LzxCreate(uint32_t *maxOutput, const DecoderConfig *config, CabAllocFn alloc,
              CabFreeFn free, uint32_t *inputSize, void **handle, CabOpenFn open,
              CabReadFn read, CabWriteFn write, CabCloseFn close, CabSeekFn seek)
{
    *inputSize = *maxOutput + 6144;
    if (!handle) return DEC_OK;  // size query
    *handle = 0;

    LzxHandle *h = (LzxHandle *)alloc(sizeof(LzxHandle));
    if (!h) return DEC_NO_MEMORY;
    LzxDecoder *d = (LzxDecoder *)alloc(sizeof(LzxDecoder));
    if (!d) {
        free(h);
        return DEC_NO_MEMORY;
    }
    h->alloc = alloc;
    h->free = free;
    h->open = open;
    h->read = read;
    h->write = write;
    h->close = close;
    h->seek = seek;
    h->maxFrame = *maxOutput;
    h->tag = LZX_TAG;
    h->decoderState = d;

    uint32_t size = config ? config->word0 : 0;
    d->windowSize = size;
    d->windowMask = size - 1;
    int status = DEC_OK;
    if (size == 0 || (size & (size - 1)) != 0) {
        status = DEC_NO_MEMORY;
    } else if (size < LZX_MIN_WINDOW || size > LZX_MAX_WINDOW) {
        // The slot tables end at 2^21 and a 32768-byte frame must fit.
        status = DEC_BAD_WINDOW;
    } else {
        d->positionSlots = (uint8_t)LzxCountPositionSlots(size);
        d->carefulOnly = 0;
        if (LZX_HOST_CLONES) d->plainLoop = 0;
        d->window = (uint8_t *)alloc(size + LZX_WINDOW_SPARE);
        if (!d->window) status = DEC_NO_MEMORY;
        d->windowDirty = size;  // fresh memory: all of it is cleared

    }
    if (status != DEC_OK) {
        h->tag = 0;
        free(d);
        free(h);
        return status;
    }
    LzxResetState(d);
    *handle = h;
    return DEC_OK;
}

int LzxReset(void *handle)
{
    LzxHandle *h = LzxCheck(handle);
    if (!h) return DEC_BAD_HANDLE;
    LzxResetState(h->decoderState);
    return DEC_OK;
}

int LzxDestroy(void *handle)
{
    LzxHandle *h = LzxCheck(handle);
    if (!h) return DEC_BAD_HANDLE;
    LzxDecoder *d = h->decoderState;
    CabFreeFn release = h->free;
    release(d->window);
    h->tag = 0;
    release(d);
    release(h);
    return DEC_OK;
}
