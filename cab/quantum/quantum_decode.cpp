// The Quantum decoder: handle operations, bit reader, arithmetic decoder,
// the decoding of selectors into literals and matches, the frame loop and
// the in-memory window.
//
// A frame restarts the arithmetic coder on its own input; the models, the
// window and the position carry over from frame to frame until a reset.
#include "quantum_coder.h"
#include "quantum_state.h"

#if QUANTUM_LZCNT_BMI2
#include <cpuid.h>
#endif

QuantumDecoder quantum QUANTUM_ZEROED;

// ---- Symbols -------------------------------------------------------------------

// How a model is searched: in a loop, or (the 64-entry literal models, in
// builds for speed) with no branch on the frequencies, whose flat lists
// make the loop's exit hard to predict. Without vector lanes (the setup
// image) the branch-free search would make 63 comparisons one after
// another where the loop stops after a few steps: the literal models take
// the loop there too.
enum { SEARCH_LOOP, SEARCH_64 };

// The symbol of model whose frequency range holds the scaled target (see
// QuantumScaledTarget), with the model updated for it; *upper and *lower get
// the pair's cumFreq and the next one's, as they were.
QUANTUM_INLINE uint32_t TakeSymbol(QuantumModel *model, uint32_t target, uint32_t range, uint32_t *upper,
                                   uint32_t *lower, int search)
{
#if QUANTUM_PRODUCTS
    if (search == SEARCH_64) return QuantumModelTakeGroups(model, target, range, upper, lower);
#elif QUANTUM_LANES
    if (search == SEARCH_64) return QuantumModelTakeLanesOf(model, target, range, upper, lower, 64);
#endif
    return QuantumModelTake(model, target, range, upper, lower);
}

// The model's total: the literal models searched in groups keep it there.
QUANTUM_INLINE uint32_t ModelTotal(const QuantumModel *model, int search)
{
#if QUANTUM_PRODUCTS
    if (search == SEARCH_64) return model->groups[0];
#endif
    return model->cumFreq[0];
}

// The narrowed interval's bounds above low: *above = (upper * range) /
// total and *below = (lower * range) / total. upper * range and lower *
// range stay below 3808 * 65536 < 2^28.
QUANTUM_INLINE void Quotients(uint32_t range, uint32_t total, uint32_t upper, uint32_t lower, uint32_t *above,
                              uint32_t *below)
{
#if QUANTUM_LANES
    // The same quotients with the factors of the product taken in the other
    // order, (range * reciprocal) * upper: range * reciprocal is below 2^16 *
    // 2^30 and times upper (below 2^12) below 2^58, so the 64-bit product
    // is the same; it is ready before the search ends, which then waits for
    // one multiplication less.
    uint64_t scale = (uint64_t)range * quantumReciprocal[total];
    uint32_t shift = 60 - (uint32_t)__builtin_clz(total);
    *above = (uint32_t)((upper * scale) >> shift);
    *below = (uint32_t)((lower * scale) >> shift);
#else
    *above = QuantumDivide(upper * range, total);
    *below = QuantumDivide(lower * range, total);
#endif
}

#if QUANTUM_WIDE
// ---- Arithmetic decoder over a 64-bit bit buffer -------------------------------

// The frame's input, bit reader and arithmetic coder: a local record of the
// frame loop, whose fields the compiler can keep in registers (stores of
// output bytes cannot alias them).
//
// bits holds the code register, (value - low) & 0xFFFF, in its top 16 bits
// and the stream's next bits below it: shifting bits into the code register
// is one shift of the buffer, and the raw extra bits are the ones just
// below the code. The interval is kept as low << 16 and range = high - low
// + 1, from which the next symbol starts; high is formed only for the
// renormalisation.
struct QuantumCoder {
    const uint8_t *in; // the next input byte to load (it stays at the end of the input)
    int32_t left;      // input bytes from in on; less than 0 by the zeros loaded after the input
    uint64_t bits;     // the code register, then the bits not yet taken
    uint32_t count;    // bits of the buffer that hold code or input, from the top (16 to 63)
    uint32_t low;      // the 16-bit register in the top half
    uint32_t range;    // high - low + 1: 16385 to 65536 between symbols
};

// Tops the buffer up to 56 to 63 bits; then a symbol (at most 16 bits into
// the code register) and its extra bits (at most 19) are there. Beyond the
// input, zeros come in.
QUANTUM_INLINE void Refill(QuantumCoder *c)
{
    if (c->left >= 8) {
        // Eight bytes at once, without a test of how many are missing. The
        // bytes past the ones counted land below count: they are the
        // stream's next bits, which the next top-up ORs in again at the same
        // place.
        uint64_t w;
        memcpy(&w, c->in, 8);
        c->bits |= __builtin_bswap64(w) >> c->count;
        uint32_t bytes = (63 - c->count) >> 3;
        c->in += bytes;
        c->left -= (int32_t)bytes;
        c->count |= 56;
    } else {
        while (c->count <= 56) {
            if (c->left > 0) c->bits |= (uint64_t)*c->in++ << (56 - c->count);
            c->left--;
            c->count += 8;
        }
    }
}

// A bit was wanted beyond the input: more bits were taken (16 at the start,
// then everything shifted into the code register or read raw) than the
// input holds, that is, some of the zeros loaded after it (8 * -left bits)
// have left the buffer's count.
QUANTUM_INLINE int CoderExhausted(const QuantumCoder *c)
{
    return 16 - 8 * c->left > (int32_t)c->count;
}

// n raw bits (up to 19), the first one most significant, from below the
// code register, which stays.
QUANTUM_INLINE uint32_t ReadBits(QuantumCoder *c, uint32_t n)
{
    uint64_t next = c->bits << 16;
    uint32_t v = (uint32_t)((next >> 1) >> (63 - n)); // 0 for n = 0
    c->bits = (c->bits & 0xFFFF000000000000ull) | ((next << n) >> 16);
    c->count -= n;
    return v;
}

QUANTUM_INLINE void CoderStart(QuantumCoder *c, const uint8_t *input, uint32_t inputSize)
{
    c->in = input;
    c->left = (int32_t)inputSize;
    c->bits = 0;
    c->count = 0;
    Refill(c); // the first 16 bits are the code register: value, with low 0
    c->low = 0;
    c->range = 65536;
}

QUANTUM_INLINE uint32_t DecodeSymbolAs(QuantumCoder *c, QuantumModel *model, int search)
{
    Refill(c);
    uint32_t low = c->low, range = c->range;
    uint32_t code = (uint32_t)(c->bits >> 48);
    uint32_t total = ModelTotal(model, search);
    uint32_t upper, lower, above, below;
    uint32_t target = QuantumScaledTarget(low >> 16, range, code, total);
    uint32_t sym = TakeSymbol(model, target, range, &upper, &lower, search);
    Quotients(range, total, upper, lower, &above, &below);
    // Narrow: high = low + above - 1, low += below, the new code value -
    // low = code - below, kept to 16 bits by the width of its register.
    // above is at most range, so high never passes 65535; above - below is
    // at least floor(range / total), at least 1 (the range is over 2^14
    // after each renormalisation, the total below 2^12): low <= high.
    uint32_t high = low + (above << 16) - 1; // the bottom half all ones
    low += below << 16;
    range = above - below;
    c->bits -= (uint64_t)below << 48;
    // Renormalise (see QuantumRenormalise): the n top bits that low and
    // high share go out (16 when their top halves are equal: the bottom
    // half of high is ones, low's zeros). Then their top bits differ, low's
    // 0 and high's 1, and the run of m underflow bits, low 1 over high 0,
    // from the next bit on goes out too, its bits cleared in low before the
    // shift: what reaches bit 31 from there is low's 0. n + m is counted at
    // once (QuantumRenormShifts). Each shift doubles high - low + 1,
    // underflow shifts too: high + 2^14 - (low - 2^14) + 1 is range + 2^15,
    // and the shift drops high's top bit, 2^15. So range <<= n + m. The code
    // register's matching bit flips are not needed: they change only its
    // top bit, which the shift drops.
    uint32_t n = QuantumRenormShifts(low, high);
    c->low = (low << n) & 0x7FFFFFFFu;
    c->range = range << n;
    c->bits <<= n;
    c->count -= n;
    return sym;
}
#else
// ---- Arithmetic decoder over a 32-bit bit buffer -------------------------------

// The frame's input, bit reader and arithmetic coder: a local record of the
// frame loop, whose fields the compiler can keep in registers (stores of
// output bytes cannot alias them).
struct QuantumCoder {
    const uint8_t *in;
    uint32_t avail;     // input bytes left
    uint32_t bitBuffer; // the bitCount bits not yet taken, the next in the top bit
    uint32_t bitCount;
    int exhausted;      // a bit was wanted beyond the input
    uint32_t low, high; // 16-bit registers of the arithmetic decoder
    uint32_t code;      // (value - low) & 0xFFFF, for the 16-bit code value
};

// n bits (up to 24), most significant bit of each byte first, the first bit
// most significant. A bit wanted beyond the input is 0 and marks the frame
// as exhausted.
QUANTUM_INLINE uint32_t ReadBits(QuantumCoder *c, uint32_t n)
{
    if (c->avail >= 4) {
        // Top up to 24 to 31 bits from the next four bytes, without a test
        // of how many are missing. Bits of the fourth byte may come along
        // below bitCount: they are the stream's next bits, which the next
        // top-up ORs in again at the same place.
        uint32_t w = (uint32_t)c->in[0] << 24 | (uint32_t)c->in[1] << 16 | (uint32_t)c->in[2] << 8 | c->in[3];
        uint32_t bytes = (31 - c->bitCount) >> 3;
        c->bitBuffer |= w >> c->bitCount;
        c->in += bytes;
        c->avail -= bytes;
        c->bitCount |= 24;
    } else if (c->bitCount < n) {
        // The last bytes, one by one (up to 32 bits: the top-up above is
        // not used again in this frame).
        while (c->bitCount <= 24 && c->avail > 0) {
            c->bitBuffer |= (uint32_t)*c->in++ << (24 - c->bitCount);
            c->avail--;
            c->bitCount += 8;
        }
        if (c->bitCount < n) {
            c->exhausted = 1;
            c->bitCount = n; // the buffer's missing bits are zeros
        }
    }
    uint32_t v = (c->bitBuffer >> (31 - n)) >> 1; // 0 for n = 0
    c->bitBuffer <<= n;
    c->bitCount -= n;
    return v;
}

QUANTUM_INLINE int CoderExhausted(const QuantumCoder *c) { return c->exhausted; }

QUANTUM_INLINE void CoderStart(QuantumCoder *c, const uint8_t *input, uint32_t inputSize)
{
    c->in = input;
    c->avail = inputSize;
    c->exhausted = 0;
    c->bitBuffer = 0;
    c->bitCount = 0;
    c->code = ReadBits(c, 16); // low is 0
    c->low = 0;
    c->high = 65535;
}

QUANTUM_INLINE uint32_t DecodeSymbolAs(QuantumCoder *c, QuantumModel *model, int search)
{
    uint32_t low = c->low, high = c->high, code = c->code;
    uint32_t total = ModelTotal(model, search);
    uint32_t range = high - low + 1;
    uint32_t upper, lower, above, below;
    uint32_t target = QuantumScaledTarget(low, range, code, total);
    uint32_t sym = TakeSymbol(model, target, range, &upper, &lower, search);
    Quotients(range, total, upper, lower, &above, &below);
    high = (low + above - 1) & 0xFFFF;
    low = (low + below) & 0xFFFF;
    code -= below;

    uint32_t flip, bits = QuantumRenormalise(&low, &high, &flip);
    c->low = low;
    c->high = high;
    c->code = ((code << bits) | ReadBits(c, bits)) & 0xFFFF;
    return sym;
}
#endif

QUANTUM_INLINE uint32_t DecodeSymbol(QuantumCoder *c, QuantumModel *model) { return DecodeSymbolAs(c, model, SEARCH_LOOP); }

// ---- Decoding steps ------------------------------------------------------------

QUANTUM_INLINE uint32_t ReadOffset(QuantumCoder *c, QuantumModel *model)
{
    uint32_t slot = DecodeSymbol(c, model);
    return quantumPositionBase[slot] + ReadBits(c, quantumPositionExtra[slot]) + 1;
}

// One decoding step: 0 for a literal, its byte in *value, or the length of
// a match (3 to 259), its offset in *value.
QUANTUM_INLINE uint32_t DecodeStep(QuantumCoder *c, uint32_t *value)
{
    uint32_t s = DecodeSymbol(c, &quantum.selector);
    if (s < 4) {
        *value = DecodeSymbolAs(c, &quantum.literal[s], SEARCH_64) + 64 * s;
        return 0;
    }
    if (s == 4) {
        *value = ReadOffset(c, &quantum.position4);
        return 3;
    }
    if (s == 5) {
        *value = ReadOffset(c, &quantum.position5);
        return 4;
    }
    uint32_t q = DecodeSymbol(c, &quantum.length);
    uint32_t length = quantumLengthBase[q] + ReadBits(c, quantumLengthExtra[q]) + 5;
    *value = ReadOffset(c, &quantum.position6);
    return length;
}

// ---- Frames ------------------------------------------------------------------------

// Copies n bytes into the in-memory window from index at on, wrapping.
static void ToWindow(const uint8_t *from, uint32_t n, uint32_t at)
{
    while (n > 0) {
        uint32_t chunk = quantum.windowSize - at;
        if (chunk > n) chunk = n;
        memcpy(quantum.window + at, from, chunk);
        from += chunk;
        n -= chunk;
        at = 0;
    }
}

// Copies n bytes (at least 1) in chunks of 8 or 16 bytes in increasing
// order, writing up to chunk - 1 bytes past them, which the caller has room
// for and replaces. A source in the destination must lie at least chunk
// bytes before it, so that every chunk is final when read.
QUANTUM_INLINE void CopyChunks(uint8_t *to, const uint8_t *from, uint32_t n, uint32_t chunk)
{
    uint8_t *end = to + n;
    do {
        memcpy(to, from, chunk);
        to += chunk;
        from += chunk;
    } while (to < end);
}

// Matches copy 16 bytes at a time where the build is for speed (one vector
// load and store on x86-64: most matches take one), else 8.
#if QUANTUM_LANES
#define QUANTUM_COPY_CHUNK 16u
#else
#define QUANTUM_COPY_CHUNK 8u
#endif

// The frame loop over the in-memory window, with emitLiteral and copyMatch
// written out in it and the output state in locals.
//
// The frame's bytes go to the output only, and into the window when the
// frame ends: a match source within the frame is read from the output
// (out - offset), one before it from the window. That gives the same bytes
// as writing each byte to the window at once: offsets are at most
// windowSize, so the frame has not yet produced the byte that would take a
// source's window place (an offset of windowSize reads the place just
// before the byte that replaces it is written).
QUANTUM_INLINE int MemoryFrameBody(const uint8_t *input, uint32_t inputSize, uint8_t *out, uint32_t size)
{
    // The window's place, mask and the position at the frame's start are
    // read from the decoder's record where a match needs them, rather than
    // held in registers through the loop, which the coder's registers need.
    uint8_t *const frame = out, *const frameEnd = out + size;
    int overrun = 0;
    QuantumCoder c;
    CoderStart(&c, input, inputSize);
    while (out < frameEnd && !CoderExhausted(&c)) {
        uint32_t offset;
        uint32_t length = DecodeStep(&c, &offset);
        if (length == 0) {
            *out++ = (uint8_t)offset; // emitLiteral
            continue;
        }
        // copyMatch
        if ((uint32_t)(frameEnd - out) < length) {
            overrun = 1;
            break;
        }
        uint32_t produced = (uint32_t)(out - frame);
        if (offset > produced) {
            // The source starts before the frame: its first bytes come from
            // the window.
            const uint8_t *const window = quantum.window;
            const uint32_t windowMask = quantum.windowMask;
            uint32_t source = (quantum.position + produced - offset) & windowMask;
            uint32_t before = offset - produced;
            if (before > length) before = length;
            length -= before;
#if QUANTUM_LANES
            if (source + before + QUANTUM_COPY_CHUNK - 1 <= windowMask + 1 &&
                (uint32_t)(frameEnd - out) >= before + QUANTUM_COPY_CHUNK - 1) {
                // Within the window, with a chunk to spare in it and in the
                // frame: chunk by chunk (the window is not the output).
                CopyChunks(out, window + source, before, QUANTUM_COPY_CHUNK);
                out += before;
            } else
#endif
            {
                while (before > 0) {
                    uint32_t chunk = windowMask + 1 - source;
                    if (chunk > before) chunk = before;
                    memcpy(out, window + source, chunk);
                    out += chunk;
                    before -= chunk;
                    source = 0;
                }
            }
            if (length == 0) continue;
        }
        const uint8_t *from = out - offset;
        uint32_t space = (uint32_t)(frameEnd - out);
        if (offset >= QUANTUM_COPY_CHUNK && space >= length + QUANTUM_COPY_CHUNK - 1) {
            // A chunk at a time, each chunk already final when read (the
            // offset is at least a chunk), as one at a time would read them.
            // Up to a chunk less one byte past the match is written too,
            // inside the frame, and replaced by the bytes that follow.
            CopyChunks(out, from, length, QUANTUM_COPY_CHUNK);
            out += length;
#if QUANTUM_LANES
        } else if (offset >= 8 && space >= length + 7) {
            CopyChunks(out, from, length, 8);
            out += length;
#endif
        } else if (offset == 1) {
            memset(out, out[-1], length);
            out += length;
        } else {
            // One byte at a time: an offset below the length repeats fresh bytes.
            for (uint32_t k = 0; k < length; k++) out[k] = from[k];
            out += length;
        }
    }
    // The frame's last bytes, up to a window of them, into the window at
    // their places.
    uint32_t produced = (uint32_t)(out - frame);
    uint32_t kept = produced < quantum.windowSize ? produced : quantum.windowSize;
    quantum.position += produced;
    ToWindow(out - kept, kept, (quantum.position - kept) & quantum.windowMask);
    quantum.writePtr = quantum.window + (quantum.position & quantum.windowMask);
    return !(CoderExhausted(&c) || overrun);
}

static int MemoryFrame(const uint8_t *input, uint32_t inputSize, uint8_t *out, uint32_t size)
{
    return MemoryFrameBody(input, inputSize, out, size);
}

#if QUANTUM_LZCNT_BMI2
// The same loop for processors with LZCNT, BMI1 and BMI2. LZCNT counts
// leading zeros in one fast instruction, where the baseline x86-64 form
// (BSR) costs several cycles on some processors: the coder counts at least
// once per symbol. BMI1's ANDN (~a & b in one step) takes an operation off
// the renormalisation's count, which each symbol waits for. BMI2's shifts
// take their count from any register and leave the flags alone, where the
// baseline ones need it in CL: the coder shifts by counts it has just
// computed five times per symbol, and the moves to CL cost registers the
// loop is short of. The body is inlined here and compiled with all three;
// nothing else differs. (Processors with BMI2 have BMI1 too; HasLzcntBmi2
// asks for each all the same.)
__attribute__((target("lzcnt,bmi,bmi2"))) static int MemoryFrameLzcntBmi2(const uint8_t *input, uint32_t inputSize,
                                                                   uint8_t *out, uint32_t size)
{
    return MemoryFrameBody(input, inputSize, out, size);
}

// CPUID leaf 0x80000001, ECX bit 5: LZCNT (ABM on AMD processors); leaf 7,
// EBX bits 3 and 8: BMI1 and BMI2.
static uint32_t HasLzcntBmi2(void)
{
    unsigned a, b, c, d;
    if (!__get_cpuid(0x80000001, &a, &b, &c, &d) || !(c & bit_LZCNT)) return 0;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_BMI) && (b & bit_BMI2);
}
#endif

// The frame loop over the disk-backed window, through its output
// operations, which work on the decoder's record.
static int PagedFrame(const uint8_t *input, uint32_t inputSize, uint8_t *out, uint32_t size)
{
    quantum.remaining = (uint16_t)size;
    quantum.outCursor = out;
    quantum.matchOverrun = 0;
    QuantumCoder c;
    CoderStart(&c, input, inputSize);
    while (quantum.remaining > 0 && !CoderExhausted(&c)) {
        uint32_t value;
        uint32_t length = DecodeStep(&c, &value);
        if (length == 0) {
            QuantumPagedEmitLiteral((uint8_t)value);
        } else {
            QuantumPagedCopyMatch(length, value);
        }
    }
    return !(CoderExhausted(&c) || quantum.matchOverrun || quantum.diskError);
}

// 1 when the frame of exactly size bytes was produced.
static int QuantumDecodeFrame(const uint8_t *input, uint32_t inputSize, uint8_t *output, uint32_t size)
{
    // After a page fault the disk-backed window may stand at the end of a
    // page it could not leave: decode nothing more until a reset.
    if (quantum.diskError) return 0;
#if QUANTUM_LZCNT_BMI2
    if (quantum.window && quantum.useLzcntBmi2) return MemoryFrameLzcntBmi2(input, inputSize, output, size);
#endif
    if (quantum.window) return MemoryFrame(input, inputSize, output, size);
    return PagedFrame(input, inputSize, output, size);
}

// ---- Handle operations -------------------------------------------------------------

// The handle is valid and now current.
static int TakeHandle(void *handle)
{
    QuantumHandle *h = (QuantumHandle *)handle;
    if (!h || h->tag != QUANTUM_TAG) return 0;
    quantum.currentHandle = h;
    return 1;
}

int QuantumCreate(uint32_t *maxOutput, const DecoderConfig *config, CabAllocFn alloc,
                  CabFreeFn free, uint32_t *inputSize, void **handle, CabOpenFn open,
                  CabReadFn read, CabWriteFn write, CabCloseFn close, CabSeekFn seek)
{
    uint32_t bits = config->word0;
    if (bits < QUANTUM_MIN_WINDOW_BITS || bits > QUANTUM_MAX_WINDOW_BITS) return DEC_BAD_WINDOW;
    if (*maxOutput == 0 || *maxOutput > QUANTUM_MAX_FRAME) *maxOutput = QUANTUM_MAX_FRAME;
    *inputSize = *maxOutput + QUANTUM_INPUT_SLACK;
    if (!handle) return DEC_OK;

    *handle = 0;
    QuantumHandle *h = (QuantumHandle *)alloc(sizeof(QuantumHandle));
    if (!h) return DEC_NO_MEMORY;
    h->tag = QUANTUM_TAG;
    h->alloc = alloc;
    h->free = free;
    h->open = open;
    h->read = read;
    h->write = write;
    h->close = close;
    h->seek = seek;
    h->maxFrame = *maxOutput;
    h->optionWord = config->word1;
    quantum.currentHandle = h;

    quantum.position = 0;
    quantum.diskError = 0;
#if QUANTUM_LZCNT_BMI2
    quantum.useLzcntBmi2 = HasLzcntBmi2();
#endif
    quantum.windowBits = bits;
    quantum.windowSize = 1u << bits;
    quantum.windowMask = quantum.windowSize - 1;
    quantum.window = (uint8_t *)alloc(quantum.windowSize);
    if (quantum.window) {
        // Bytes a stream reads before writing them come out as zeros rather
        // than as whatever the heap held.
        for (uint32_t i = 0; i < quantum.windowSize; i++) quantum.window[i] = 0;
        quantum.writePtr = quantum.window;
    } else if (!QuantumPagedSetup()) {
        h->tag = 0;
        free(h);
        quantum.currentHandle = 0;
        return DEC_NO_MEMORY;
    }
    QuantumModelsInit();
    *handle = h;
    return DEC_OK;
}

int QuantumDecompress(void *handle, const uint8_t *input, uint32_t inputLength, uint8_t *output,
                      uint32_t *outputLength)
{
    if (!TakeHandle(handle)) return DEC_BAD_HANDLE;
    if (*outputLength > quantum.currentHandle->maxFrame) return DEC_TOO_LARGE;
    return QuantumDecodeFrame(input, inputLength, output, *outputLength) ? DEC_OK : DEC_DATA_ERROR;
}

int QuantumReset(void *handle)
{
    if (!TakeHandle(handle)) return DEC_BAD_HANDLE;
    quantum.position = 0;
    quantum.writePtr = quantum.window;
    quantum.diskError = 0;
    if (!quantum.window) QuantumPagedReset();
    QuantumModelsInit();
    return DEC_OK;
}

int QuantumDestroy(void *handle)
{
    if (!TakeHandle(handle)) return DEC_BAD_HANDLE;
    QuantumHandle *h = quantum.currentHandle;
    if (quantum.window) {
        h->free(quantum.window);
        quantum.window = 0;
    } else {
        QuantumPagedTeardown();
    }
    h->tag = 0;
    quantum.currentHandle = 0;
    h->free(h);
    return DEC_OK;
}
