// LZX decoder: runs of verbatim and aligned offset blocks, the symbol loop
// that nearly all of the decoding time is spent in.
//
// One symbol is decoded by LzxRunSymbol, inlined into two loops: the fast
// loop, for symbols well inside the input, the window and the run, where no
// bound can be reached and none is tested; and the careful loop for all the
// others (near the input's end, below window position 257, near the run's
// end), which tests everything. Both take the same bits the same way, so
// that their results agree to the bit; the differential tests and the
// fuzzer hold the fast loop to the careful one.
#include <string.h>

#include "lzx_internal.h"

#if defined(__GNUC__)
#define LZX_INLINE inline __attribute__((always_inline))
#else
#define LZX_INLINE inline
#endif

namespace {

// The state of a run, kept in registers while it lasts.
struct LzxRun {
    uint64_t buf;     // the next bits, next bit in bit 63
    int32_t count;    // valid bits at the top of buf
    int32_t at;       // bytes of the run's input taken into buf
    uint32_t i;       // window position
    uint32_t R[3];    // the repeated offsets
};

// The input as the run sees it: `avail` bytes from `in` (zeros from there
// on), and the word reader's limit `limit` bytes from `in`.
struct LzxRunInput {
    const uint8_t *in;
    int32_t avail;
    int32_t limit;
};

// Four 16-bit words at p as the bit reader takes them: the first word on
// top, each word's high bit first.
LZX_INLINE uint64_t LzxLoadWords(const uint8_t *p)
{
    uint32_t a = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
                 ((uint32_t)p[3] << 24);
    uint32_t b = (uint32_t)p[4] | ((uint32_t)p[5] << 8) | ((uint32_t)p[6] << 16) |
                 ((uint32_t)p[7] << 24);
    return ((uint64_t)((a << 16) | (a >> 16)) << 32) | ((b << 16) | (b >> 16));
}

// Takes whole words into buf until it holds 48-63 bits. The bits below
// `count` are already the next bits of the stream or zeros, so the refill
// may OR them in again. The fast loop guarantees 8 readable bytes at `at`;
// the careful one fetches byte by byte, zeros at and beyond the input's end.
LZX_INLINE void LzxRefill(LzxRun &s, const LzxRunInput &input, const int fast)
{
    uint64_t words;
    if (fast || s.at + 8 <= input.avail) {
        words = LzxLoadWords(input.in + s.at);
    } else {
        uint8_t tail[8];
        for (int32_t j = 0; j < 8; j++) tail[j] = s.at + j < input.avail ? input.in[s.at + j] : 0;
        words = LzxLoadWords(tail);
    }
    s.buf |= words >> s.count;
    int32_t taken = (63 - s.count) >> 4;
    s.at += 2 * taken;
    s.count += 16 * taken;
}

LZX_INLINE void LzxDrop(LzxRun &s, uint32_t n)
{
    s.buf <<= n;
    s.count -= (int32_t)n;
}

// The top n bits of buf, n from 0 to 32 (0 gives 0): shifting in two steps
// keeps each shift below 64.
LZX_INLINE uint32_t LzxTopBits(uint64_t buf, uint32_t n)
{
    return (uint32_t)((buf >> 1) >> (63 - n));
}

// A symbol below a table entry that names a node: the nodes followed with
// the bits after the table's, at most 16 bits in all. -1 when the walk
// runs past 16 bits (a table without its nodes, never built by a sound
// tree).
LZX_INLINE int LzxWalkNodes(const LzxNode *nodes, int sym, uint64_t buf, int tableBits)
{
    for (uint64_t bit = (uint64_t)1 << (63 - tableBits); sym < 0; bit >>= 1) {
        if (bit < ((uint64_t)1 << 47)) return -1;
        sym = (buf & bit) ? nodes[-sym].right : nodes[-sym].left;
    }
    return sym;
}

// Copy of a match in chunks of `step` bytes (8 or 16), each read before it
// is written, for a source at least `step` bytes behind the destination or
// anywhere ahead of it: then no chunk reads a byte that an earlier chunk
// wrote, except bytes of the match itself, written as the byte-wise copy
// would have. The last chunk writes up to 15 bytes past the match; those
// bytes may be history that later matches refer to (or the mirror), so
// they are saved first and put back after. The caller ensures that the 16
// bytes after the match and the source's chunks lie inside the window's
// allocation.
LZX_INLINE void LzxCopyChunks(uint8_t *dst, const uint8_t *src, uint32_t len, const uint32_t step)
{
    uint8_t saved[16], chunk[16];
    memcpy(saved, dst + len, 16);
    uint32_t k = 0;
    do {
        memcpy(chunk, src + k, step);
        memcpy(dst + k, chunk, step);
        k += step;
    } while (k < len);
    memcpy(dst + len, saved, 16);
}

// Forward copy of a match in the window at position 257 or later, byte by
// byte in meaning, writing nothing past the match: the careful twin of
// LzxCopyChunks, for every source.
void LzxCopyMatch(uint8_t *dst, const uint8_t *src, uint32_t len)
{
    if (src == dst - 1) {
        memset(dst, *src, len);  // a run of the previous byte
        return;
    }
    if (src + 8 <= dst || src >= dst + 8) {
        // 8 bytes at a time, each read before it is written, and a last
        // byte-wise stretch.
        while (len >= 8) {
            uint8_t chunk[8];
            memcpy(chunk, src, 8);
            memcpy(dst, chunk, 8);
            dst += 8, src += 8, len -= 8;
        }
    }
    while (len--) *dst++ = *src++;
}

// One symbol at s.i: 1 when decoded, 0 when the run fails. With `fast`
// set the caller guarantees what the careful path tests: position s.i at
// 257 or later and at least 257 bytes (the longest match) before the run's
// end, and 24 readable bytes at s.at (two refills of 8 bytes take at most
// 12 bytes, and the word reader's cursor stays short of its limit).
LZX_INLINE int LzxRunSymbol(LzxDecoder *d, LzxRun &s, const LzxRunInput &input, uint32_t end,
                            const int aligned, const int fast)
{
    uint8_t *const window = d->window;
    // Every symbol starts with at least 12 bits in buf (see the refill
    // before an offset), so its table entry is read before the refill and
    // the two proceed side by side; the refill leaves those bits as they
    // are.
    const uint32_t entry = (uint32_t)(s.buf >> (64 - LZX_MAIN_BITS));
    LzxRefill(s, input, fast);
    int sym = d->mainTable[entry];
    uint32_t len = d->mainTableLengths[entry];
    if (sym < 0) {
        sym = LzxWalkNodes(d->mainNodes, sym, s.buf, LZX_MAIN_BITS);
        if (sym < 0) return 0;
        len = d->mainLengths[sym];
    }
    // The word reader (LzxDropBits) tests its cursor against inLimit once
    // per main symbol: it holds 17-32 of these bits, its cursor
    // 2 * floor((32 - count) / 16) bytes after `at`.
    if (!fast && s.at + 2 * ((32 - s.count) >> 4) >= input.limit) return 0;
    LzxDrop(s, len);

    if (sym < 256) {
        window[s.i] = (uint8_t)sym;
        if (!fast && s.i < LZX_MIRROR) window[d->windowSize + s.i] = (uint8_t)sym;
        s.i++;
        return 1;
    }

    sym -= 256;
    const uint32_t header = (uint32_t)sym & 7;
    const uint32_t slot = (uint32_t)sym >> 3;
    // The length tree is looked up whether or not the header asks for it
    // (header 7), and its entry masked off when not: a table read costs
    // less than a branch that goes either way about as often.
    const uint32_t longMatch = 0u - (uint32_t)(header == 7);
    const uint32_t lentry = (uint32_t)(s.buf >> (64 - LZX_LENGTH_BITS));
    int ls = d->lengthTable[lentry];
    uint32_t lbits = d->lengthTableLengths[lentry];
    if (longMatch & (uint32_t)(ls >> 31)) {  // a long code, below a node
        ls = LzxWalkNodes(d->lengthNodes, ls, s.buf, LZX_LENGTH_BITS);
        if (ls < 0) return 0;
        lbits = d->lengthLengths[ls];
    }
    LzxDrop(s, lbits & longMatch);
    const uint32_t length = header + 2 + ((uint32_t)ls & longMatch);

    uint32_t offset;
    if (slot < 3) {
        // A repeated offset: R0, R1 or R2, which then swaps with R0.
        offset = s.R[slot];
        s.R[slot] = s.R[0];
        s.R[0] = offset;
    } else {
        // After two codes of up to 16 bits at least 16 are left; the offset
        // takes up to 17 (verbatim) or 14 and an aligned code of up to 7,
        // and the next symbol needs 12 at its start: a literal leaves at
        // least 48 - 16, a repeated offset 48 - 32, and this refill keeps
        // at least 33 - 21.
        if (s.count < 33) LzxRefill(s, input, fast);
        // Slot 3 is offset 1: position base 1, no extra bits. In an aligned
        // block an offset with 3 extra bits or more takes its low 3 bits
        // from the aligned tree, the others from the stream: the verbatim
        // bits are then 3 fewer and shifted up by 3.
        const uint32_t extra = LzxExtraBits[slot];
        offset = (uint32_t)LzxPositionBase[slot];
        if (aligned && extra >= 3) {
            offset += LzxTopBits(s.buf, extra - 3) << 3;
            LzxDrop(s, extra - 3);
            const uint32_t a = d->alignedCodes[s.buf >> (64 - LZX_ALIGNED_BITS)];
            LzxDrop(s, a >> 3);
            offset += a & 7;
        } else {
            offset += LzxTopBits(s.buf, extra);
            LzxDrop(s, extra);
        }
        s.R[2] = s.R[1];
        s.R[1] = s.R[0];
        s.R[0] = offset;
    }

    const uint32_t windowSize = d->windowSize;
    const uint32_t from = (s.i - offset) & d->windowMask;
    if (fast) {
        // The chunks read up to 15 bytes past the source's end (or 16 from
        // its start): inside the allocation (windowSize + 261) while from +
        // length is at most windowSize + 245. A source ahead of the
        // destination (an offset reaching into the previous pass over the
        // window) counts as far behind: chunks of any size read it before
        // they write over it. A source 1-7 bytes behind repeats a short
        // pattern and takes the careful copy.
        uint8_t *dst = window + s.i;
        const uint8_t *src = window + from;
        const uint32_t behind = s.i - from;  // huge for a source ahead
        if (behind >= 16 && from + length <= windowSize + 245)
            LzxCopyChunks(dst, src, length, 16);
        else if (behind >= 8 && from + length <= windowSize + 245)
            LzxCopyChunks(dst, src, length, 8);
        else
            LzxCopyMatch(dst, src, length);
        s.i += length;
        return 1;
    }
    if (length > end - s.i) return 0;  // past the end of the run
    if (s.i >= LZX_MIRROR) {
        LzxCopyMatch(window + s.i, window + from, length);
        s.i += length;
        return 1;
    }
    // Below 257: each source byte masked, each byte also into the mirror.
    for (uint32_t j = 0; j < length; j++, s.i++) {
        uint8_t b = window[(s.i - offset) & d->windowMask];
        window[s.i] = b;
        if (s.i < LZX_MIRROR) window[windowSize + s.i] = b;
    }
    return 1;
}

}  // namespace

// c bytes of a verbatim or aligned offset block at windowPos.
//
// The run reads the bits through a 64-bit buffer that takes whole words,
// up to 48-63 bits at a time. The word-by-word reader of the headers and
// trees (LzxDropBits) holds 17-32 of these bits: at the end of the run the
// reader is left as its refills would have left it after the same bits,
// including a refill refused at inLimit (inputOverrun).
LZX_INLINE int LzxCodedRun(LzxDecoder *d, uint32_t c)
{
    const int aligned = d->blockType == LZX_BLOCK_ALIGNED;
    const uint8_t *const in = d->inCursor;
    const LzxRunInput input = {in, d->inEnd > in ? (int32_t)(d->inEnd - in) : 0,
                               (int32_t)(d->inLimit - in)};
    LzxRun s;
    s.buf = (uint64_t)d->bitBuffer << 32;
    s.count = 16 + d->bitsLeft;  // 17-32 at the start of a run
    s.at = 0;
    s.i = d->windowPos;
    s.R[0] = d->R0, s.R[1] = d->R1, s.R[2] = d->R2;
    const uint32_t end = s.i + c;
    // The fast loop's bounds: symbols from window position 257 on (the
    // position only grows in a run), up to 257 bytes before the run's end,
    // while 24 input bytes are left. It takes two symbols per test of them,
    // so it stops where two symbols still fit.
    const uint32_t fastEnd = end - 2 * 257;  // used only when end >= 3 * 257
    const int32_t fastInput = input.avail - 2 * 24;
    int ok = 0;

    while (s.i < end) {
        if (s.i >= LZX_MIRROR && end >= 3 * 257 && !d->carefulOnly) {
            while (s.i <= fastEnd && s.at <= fastInput) {
                if (!LzxRunSymbol(d, s, input, end, aligned, 1)) goto done;
                if (!LzxRunSymbol(d, s, input, end, aligned, 1)) goto done;
            }
            if (s.i >= end) break;
        }
        if (!LzxRunSymbol(d, s, input, end, aligned, 0)) goto done;
    }
    ok = 1;
    {
        // Back to the word-by-word reader: its 17-32 bits and the cursor
        // after them, or the cursor stopped at the first word at or past
        // inLimit and the bits short of that.
        LzxRefill(s, input, 0);
        int32_t cursor = s.at + 2 * ((32 - s.count) >> 4);
        int32_t valid = s.count + 16 * ((32 - s.count) >> 4);
        int32_t stop = (input.limit + 1) & ~1;
        if (cursor > stop) {
            valid -= (cursor - stop) * 8;
            cursor = stop;
            d->inputOverrun = 1;
        }
        uint32_t top = (uint32_t)(s.buf >> 32);
        d->bitBuffer = valid > 0 ? top & (0xFFFFFFFFu << (32 - valid)) : 0;
        d->bitsLeft = valid - 16;
        d->inCursor = in + cursor;
    }
done:
    d->R0 = s.R[0];
    d->R1 = s.R[1];
    d->R2 = s.R[2];
    d->windowPos = s.i & d->windowMask;
    return ok;
}

#if LZX_HOST_CLONES
// On hosts with BMI2 the shifts by a count in a register (code lengths,
// extra bits) take one instruction each and touch no flags, so the run is
// built twice: for BMI2 and for any x86-64. The processor picks one, unless
// the decoder asks for the plain one (plainLoop, set by tests), so that the
// tests run both on any host. The Windows image and clang builds (the
// fuzzer) have only the plain one.
__attribute__((target("bmi2"))) static int LzxCodedRunBmi2(LzxDecoder *d, uint32_t c)
{
    return LzxCodedRun(d, c);
}

static int LzxCodedRunPlain(LzxDecoder *d, uint32_t c) { return LzxCodedRun(d, c); }

int LzxDecodeCodedRun(LzxDecoder *d, uint32_t c)
{
    if (!d->plainLoop && __builtin_cpu_supports("bmi2")) return LzxCodedRunBmi2(d, c);
    return LzxCodedRunPlain(d, c);
}
#else
int LzxDecodeCodedRun(LzxDecoder *d, uint32_t c) { return LzxCodedRun(d, c); }
#endif
