// LZX decoder: the frame loop, block headers and uncompressed blocks (the
// runs of the coded blocks are in lzx_coded.cpp).
//
// A frame is decoded into the window at windowPos and then copied to the
// caller's buffer. Runs are the parts of a frame that lie in one block; no
// match may reach past the end of its run.
#include <stddef.h>
#include <string.h>

#include "lzx_internal.h"

// c bytes of an uncompressed block at windowPos, straight from the input;
// all of them must be there.
static int LzxCopyRun(LzxDecoder *d, uint32_t c)
{
    uint32_t pos = d->windowPos;
    if (d->inCursor > d->inEnd || (uint32_t)(d->inEnd - d->inCursor) < c) return 0;
    memcpy(d->window + pos, d->inCursor, c);
    d->inCursor += c;
    for (uint32_t p = pos; p < pos + c && p < LZX_MIRROR; p++)
        d->window[d->windowSize + p] = d->window[p];
    d->windowPos = (pos + c) & d->windowMask;
    return 1;
}

static uint32_t LzxFetch32(const LzxDecoder *d, const uint8_t *p)
{
    return (uint32_t)LzxFetchByte(d, p) | ((uint32_t)LzxFetchByte(d, p + 1) << 8) |
           ((uint32_t)LzxFetchByte(d, p + 2) << 16) | ((uint32_t)LzxFetchByte(d, p + 3) << 24);
}

// After the header bits the reader has loaded the word holding the next
// unread bit and one more; stepping back 2 bytes lands on the word after the
// one holding that bit, which skips the filler.
static int LzxReadUncompressedHeader(LzxDecoder *d)
{
    d->inCursor -= 2;
    if (d->inCursor > d->inEnd || d->inEnd - d->inCursor < 12) return 0;
    d->R0 = LzxFetch32(d, d->inCursor);
    d->R1 = LzxFetch32(d, d->inCursor + 4);
    d->R2 = LzxFetch32(d, d->inCursor + 8);
    d->inCursor += 12;
    return 1;
}

static int LzxReadBlockHeader(LzxDecoder *d)
{
    if (d->headerPending) {
        d->headerPending = 0;
        if (LzxReadBits(d, 1)) {
            uint32_t high = LzxReadBits(d, 16);
            d->translationSize = (high << 16) | LzxReadBits(d, 16);
        } else {
            d->translationSize = 0;
        }
    }
    if (d->blockType == LZX_BLOCK_UNCOMPRESSED) {
        // The block that just ended: its odd filler byte, then the bit
        // stream starts again.
        if ((d->blockSize & 1) && d->inCursor < d->inLimit) d->inCursor++;
        d->blockType = 0;
        LzxPrime(d);
    }
    d->blockType = LzxReadBits(d, 3);
    uint32_t size = LzxReadBits(d, 8) << 16;
    size |= LzxReadBits(d, 8) << 8;
    size |= LzxReadBits(d, 8);
    d->blockSize = size;
    d->blockRemaining = (int32_t)size;

    switch (d->blockType) {
    case LZX_BLOCK_ALIGNED:
        if (!LzxReadAlignedTree(d)) return 0;
        /* fall through */
    case LZX_BLOCK_VERBATIM:
        memcpy(d->prevMainLengths, d->mainLengths, 256 + 8 * (uint32_t)d->positionSlots);
        memcpy(d->prevLengthLengths, d->lengthLengths, LZX_LENGTH_SYMBOLS);
        if (!LzxReadTrees(d)) return 0;
        break;
    case LZX_BLOCK_UNCOMPRESSED:
        if (!LzxReadUncompressedHeader(d)) return 0;
        break;
    default:
        return 0;
    }
    d->needBlockHeader = 2;
    return 1;
}

int32_t LzxDecodeFrame(LzxDecoder *d, uint32_t n)
{
    uint32_t produced = 0;
    // Frames are written contiguously from windowPos: one that would cross
    // the window end (a short frame earlier in the folder) is refused.
    if (n > d->windowSize - d->windowPos) return -1;
    // Runs write only inside [windowPos, windowPos + n) and the mirror.
    if (d->windowPos + n > d->windowDirty) d->windowDirty = d->windowPos + n;
    while (n > 0) {
        if (d->needBlockHeader == 1 && !LzxReadBlockHeader(d)) return -1;
        while (d->blockRemaining > 0 && n > 0) {
            uint32_t c = (uint32_t)d->blockRemaining < n ? (uint32_t)d->blockRemaining : n;
            int ok = d->blockType == LZX_BLOCK_UNCOMPRESSED ? LzxCopyRun(d, c)
                                                            : LzxDecodeCodedRun(d, c);
            if (!ok) return -1;
            n -= c;
            d->blockRemaining -= (int32_t)c;
            produced += c;
        }
        if (d->blockRemaining == 0) d->needBlockHeader = 1;
    }
    uint32_t end = d->windowPos ? d->windowPos : d->windowSize;
    memcpy(d->outBuffer, d->window + end - produced, produced);
    if (d->translationSize != 0 && d->framesDecoded < LZX_TRANSLATE_FRAMES)
        LzxTranslate(d, d->outBuffer, produced);
    return (int32_t)produced;
}

// Whether the frame used no byte and no bit beyond its input. The bit reader
// runs up to 32 bits ahead of what it has used, reading zeros at and past
// inEnd, and that is harmless; but a frame whose symbols took bits from
// beyond its input was cut short, and the zeros it decoded are not the
// writer's data. No used bit may be missing: a frame's input holds every
// word with a bit of its stream, so intact frames always pass, and a word
// of pure filler that a writer leaves off is never used, so leaving it off
// is harmless too.
static int LzxUsedOnlyItsInput(const LzxDecoder *d)
{
    // In an uncompressed block (or right after one) the cursor is exact.
    if (d->blockType == LZX_BLOCK_UNCOMPRESSED) return d->inCursor <= d->inEnd;
    // Otherwise every word fetched at or past inEnd must be still unused
    // (the buffer holds bitsLeft + 16 bits). A word cut in half counts as
    // missing: its second byte, the one lost, holds its first 8 bits.
    ptrdiff_t beyond = d->inCursor - d->inEnd;
    return beyond <= 0 || 16 * ((beyond + 1) / 2) <= (ptrdiff_t)d->bitsLeft + 16;
}

int LzxDecompress(void *handle, const uint8_t *input, uint32_t inputLength, uint8_t *output,
                  uint32_t *outputLength)
{
    static const uint8_t noInput[1] = {0};
    LzxHandle *h = (LzxHandle *)handle;
    if (!h || h->tag != LZX_TAG) return DEC_BAD_HANDLE;
    if (*outputLength > h->maxFrame) return DEC_TOO_LARGE;
    LzxDecoder *d = h->decoderState;
    if (!input) {
        input = noInput;
        inputLength = 0;
    }
    d->inCursor = input;
    d->inEnd = input + inputLength;
    d->inLimit = d->inEnd + 4;
    d->outBuffer = output;
    LzxPrime(d);
    int32_t produced = LzxDecodeFrame(d, *outputLength);
    d->framesDecoded++;
    if (produced >= 0 && !LzxUsedOnlyItsInput(d)) produced = -1;
    if (produced < 0) {
        *outputLength = 0;
        return DEC_DATA_ERROR;
    }
    *outputLength = (uint32_t)produced;
    return DEC_OK;
}
