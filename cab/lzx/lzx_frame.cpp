// LZX decoder: the frame loop, block headers and the three block types.
//
// A frame is decoded into the window at windowPos and then copied to the
// caller's buffer. Runs are the parts of a frame that lie in one block; no
// match may reach past the end of its run.
#include <stddef.h>
#include <string.h>

#include "lzx_internal.h"

// Forward copy of a match in the window, byte by byte in meaning: a source
// just behind the destination repeats the bytes being written. Nothing is
// written past dst + len, since the bytes there may still be history.
static inline void LzxCopy8(uint8_t *dst, const uint8_t *src)
{
    uint8_t chunk[8];
    memcpy(chunk, src, 8);
    memcpy(dst, chunk, 8);
}

static inline void LzxCopy4(uint8_t *dst, const uint8_t *src)
{
    uint8_t chunk[4];
    memcpy(chunk, src, 4);
    memcpy(dst, chunk, 4);
}

static inline void LzxCopy2(uint8_t *dst, const uint8_t *src)
{
    uint8_t chunk[2];
    memcpy(chunk, src, 2);
    memcpy(dst, chunk, 2);
}

static inline void LzxCopyMatch(uint8_t *dst, const uint8_t *src, uint32_t len)
{
    // No chunk reads a byte that an earlier one wrote when the source is at
    // least 8 behind, or at least 16 ahead (the far end of the window): then
    // a match is copied as two chunks from its two ends, or 8 at a time and
    // one last chunk that ends where the match ends. Lengths start at 2.
    if (src + 8 <= dst || src >= dst + 16) {
        if (len <= 4) {
            LzxCopy2(dst, src);
            LzxCopy2(dst + len - 2, src + len - 2);
        } else if (len <= 8) {
            LzxCopy4(dst, src);
            LzxCopy4(dst + len - 4, src + len - 4);
        } else {
            uint8_t *end = dst + len;
            const uint8_t *srcEnd = src + len;
            do {
                LzxCopy8(dst, src);
                dst += 8;
                src += 8;
            } while (end - dst > 8);
            LzxCopy8(end - 8, srcEnd - 8);
        }
        return;
    }
    if (src == dst - 1) {
        memset(dst, *src, len);  // a run of the previous byte
        return;
    }
    while (len--) *dst++ = *src++;
}

// Four 16-bit words at p as the bit reader takes them: the first word on
// top, each word's high bit first.
static inline uint64_t LzxLoadWords(const uint8_t *p)
{
    uint32_t a = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
                 ((uint32_t)p[3] << 24);
    uint32_t b = (uint32_t)p[4] | ((uint32_t)p[5] << 8) | ((uint32_t)p[6] << 16) |
                 ((uint32_t)p[7] << 24);
    return ((uint64_t)((a << 16) | (a >> 16)) << 32) | ((b << 16) | (b >> 16));
}

// c bytes of a verbatim or aligned offset block at windowPos. Symbols that
// start below window position 257 take the slow way (each byte also written
// to the mirror, each source position masked); the others the fast way (the
// source masked once, then running on into the mirror).
//
// The run reads the bits through a 64-bit buffer (next bit in bit 63, `count`
// valid bits) that takes whole words, up to 48-63 bits, with one 8-byte load
// while well inside the input; near its end the words are fetched one byte
// at a time, zeros at and beyond inEnd as in LzxDropBits. The bits below
// `count` are already the next bits of the stream or zeros, so a refill may
// OR them in again. The word-by-word reader would hold 17-32 of these bits,
// with its cursor `2 * floor((32 - count) / 16)` bytes from `at`: the
// per-symbol input test is made on that cursor, and at the end of the run
// the reader is left as those refills would have left it, including one
// refused at inLimit (inputOverrun).
static int LzxDecodeCodedRun(LzxDecoder *d, uint32_t c)
{
    uint8_t *const window = d->window;
    const uint32_t windowSize = d->windowSize;
    const uint32_t mask = d->windowMask;
    const int aligned = d->blockType == LZX_BLOCK_ALIGNED;
    const uint8_t *const in = d->inCursor;
    const int32_t avail = d->inEnd > in ? (int32_t)(d->inEnd - in) : 0;
    const int32_t limit = (int32_t)(d->inLimit - in);
    int32_t at = 0;                       // bytes taken into buf from in
    int32_t count = 16 + d->bitsLeft;     // 17-32 at the start of a run
    uint64_t buf = (uint64_t)d->bitBuffer << 32;
    uint32_t R[3] = {d->R0, d->R1, d->R2};
    uint32_t i = d->windowPos;
    const uint32_t end = i + c;
    int ok = 0;

#define LZX_REFILL()                                                           \
    do {                                                                       \
        uint64_t words;                                                        \
        if (at + 8 <= avail) {                                                 \
            words = LzxLoadWords(in + at);                                     \
        } else {                                                               \
            uint8_t tail[8];                                                   \
            for (int32_t j = 0; j < 8; j++) tail[j] = at + j < avail ? in[at + j] : 0; \
            words = LzxLoadWords(tail);                                        \
        }                                                                      \
        buf |= words >> count;                                                 \
        int32_t taken = (63 - count) >> 4;                                     \
        at += 2 * taken;                                                       \
        count += 16 * taken;                                                   \
    } while (0)
#define LZX_DROP(n)            \
    do {                       \
        buf <<= (n);           \
        count -= (int32_t)(n); \
    } while (0)

    while (i < end) {
        LZX_REFILL();
        uint32_t entry = (uint32_t)(buf >> (64 - LZX_MAIN_BITS));
        int sym = d->mainTable[entry];
        int len = d->mainTableLengths[entry];
        if (sym < 0) {
            for (uint64_t bit = (uint64_t)1 << (63 - LZX_MAIN_BITS); sym < 0; bit >>= 1) {
                if (bit < ((uint64_t)1 << 47)) goto done;
                sym = (buf & bit) ? d->mainNodes[-sym].right : d->mainNodes[-sym].left;
            }
            len = d->mainLengths[sym];
        }
        if (at + 2 * ((32 - count) >> 4) >= limit) goto done;  // the cursor at inLimit
        LZX_DROP(len);

        if (sym < 256) {
            window[i] = (uint8_t)sym;
            if (i < LZX_MIRROR) window[windowSize + i] = (uint8_t)sym;
            i++;
            continue;
        }

        sym -= 256;
        uint32_t length = sym & 7;
        uint32_t slot = (uint32_t)sym >> 3;
        if (length == 7) {
            uint32_t lentry = (uint32_t)(buf >> (64 - LZX_LENGTH_BITS));
            int ls = d->lengthTable[lentry];
            int lbits = d->lengthTableLengths[lentry];
            if (ls < 0) {
                for (uint64_t bit = (uint64_t)1 << (63 - LZX_LENGTH_BITS); ls < 0; bit >>= 1) {
                    if (bit < ((uint64_t)1 << 47)) goto done;
                    ls = (buf & bit) ? d->lengthNodes[-ls].right : d->lengthNodes[-ls].left;
                }
                lbits = d->lengthLengths[ls];
            }
            LZX_DROP(lbits);
            length += (uint32_t)ls;
        }
        length += 2;

        uint32_t offset;
        if (slot < 3) {
            // A repeated offset: R0, R1 or R2, which then swaps with R0.
            offset = R[slot];
            R[slot] = R[0];
            R[0] = offset;
        } else {
            // Slot 3 is offset 1: position base 1, no extra bits.
            offset = (uint32_t)LzxPositionBase[slot];
            int extra = LzxExtraBits[slot];
            if (extra) {
                LZX_REFILL();  // up to 17 bits after two codes of up to 16
                if (aligned && extra >= 3) {
                    if (extra > 3) {
                        offset += (uint32_t)(buf >> (64 - (extra - 3))) << 3;
                        LZX_DROP(extra - 3);
                    }
                    uint32_t a = d->alignedTable[buf >> (64 - LZX_ALIGNED_BITS)];
                    LZX_DROP(d->alignedLengths[a]);
                    offset += a;
                } else {
                    offset += (uint32_t)(buf >> (32 + LzxExtraShift[slot]));
                    LZX_DROP(extra);
                }
            }
            R[2] = R[1];
            R[1] = R[0];
            R[0] = offset;
        }

        if (length > end - i) goto done;  // past the end of the run
        if (i >= LZX_MIRROR) {
            LzxCopyMatch(window + i, window + ((i - offset) & mask), length);
            i += length;
        } else {
            for (uint32_t j = 0; j < length; j++, i++) {
                uint8_t b = window[(i - offset) & mask];
                window[i] = b;
                if (i < LZX_MIRROR) window[windowSize + i] = b;
            }
        }
    }
    ok = 1;
    {
        // Back to the word-by-word reader: its 17-32 bits and the cursor
        // after them, or the cursor stopped at the first word at or past
        // inLimit and the bits short of that.
        LZX_REFILL();
        int32_t cursor = at + 2 * ((32 - count) >> 4);
        int32_t valid = count + 16 * ((32 - count) >> 4);
        int32_t stop = (limit + 1) & ~1;
        if (cursor > stop) {
            valid -= (cursor - stop) * 8;
            cursor = stop;
            d->inputOverrun = 1;
        }
        uint32_t top = (uint32_t)(buf >> 32);
        d->bitBuffer = valid > 0 ? top & (0xFFFFFFFFu << (32 - valid)) : 0;
        d->bitsLeft = valid - 16;
        d->inCursor = in + cursor;
    }
done:
#undef LZX_DROP
#undef LZX_REFILL
    d->R0 = R[0];
    d->R1 = R[1];
    d->R2 = R[2];
    d->windowPos = i & mask;
    return ok;
}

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
