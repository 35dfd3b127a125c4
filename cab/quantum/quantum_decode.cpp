// The Quantum decoder: handle operations, bit reader, arithmetic decoder,
// the decoding of selectors into literals and matches, the frame loop and
// the in-memory window.
//
// A frame restarts the arithmetic coder on its own input; the models, the
// window and the position carry over from frame to frame until a reset.
#include "quantum_internal.h"

QuantumDecoder quantum QUANTUM_ZEROED;

// ---- Bit reader --------------------------------------------------------------

// n bits (up to 24), most significant bit of each byte first, the first bit
// most significant. A bit wanted beyond the input is 0 and marks the frame
// as exhausted.
static uint32_t ReadBits(uint32_t n)
{
    if (quantum.bitCount < n) {
        // Fill up to 25 to 32 bits: fewer refills than byte by byte.
        while (quantum.bitCount <= 24 && quantum.inAvail > 0) {
            quantum.bitBuffer |= (uint32_t)*quantum.inCursor++ << (24 - quantum.bitCount);
            quantum.inAvail--;
            quantum.bitCount += 8;
        }
        if (quantum.bitCount < n) {
            quantum.inputExhausted = 1;
            quantum.bitCount = n; // the buffer's missing bits are zeros
        }
    }
    if (n == 0) return 0;
    uint32_t v = quantum.bitBuffer >> (32 - n);
    quantum.bitBuffer <<= n;
    quantum.bitCount -= n;
    return v;
}

// ---- Arithmetic decoder --------------------------------------------------------

static void CoderStart(void)
{
    quantum.bitBuffer = 0;
    quantum.bitCount = 0;
    quantum.codeValue = (uint16_t)ReadBits(16);
    quantum.codeLow = 0;
    quantum.codeHigh = 65535;
}

static uint32_t DecodeSymbol(QuantumModel *model)
{
    uint32_t low = quantum.codeLow, high = quantum.codeHigh, value = quantum.codeValue;
    uint32_t total = model->pairs[0].cumFreq;
    uint32_t range = high - low + 1;
    uint32_t f = ((value - low + 1) * total - 1) / range;
    f = (uint32_t)(int32_t)(int16_t)(uint16_t)f;

    uint32_t upper, lower;
    uint32_t sym = QuantumModelTake(model, f, &upper, &lower);

    high = (low + (upper * range) / total - 1) & 0xFFFF;
    low = (low + (lower * range) / total) & 0xFFFF;

    for (;;) {
        uint32_t differ = low ^ high;
        if (!(differ & 0x8000)) {
            // The n top bits that low and high share are shifted out at
            // once: n single shifts.
            uint32_t n = differ ? (uint32_t)__builtin_clz(differ) - 16 : 16;
            low = (low << n) & 0xFFFF;
            high = ((high << n) | ((1u << n) - 1)) & 0xFFFF;
            value = ((value << n) | ReadBits(n)) & 0xFFFF;
            continue;
        }
        if (!((low & 0x4000) && !(high & 0x4000))) break;
        // Underflow: the interval straddles the middle closely.
        value ^= 0x4000;
        low &= 0x3FFF;
        high |= 0x4000;
        low = (low << 1) & 0xFFFF;
        high = ((high << 1) | 1) & 0xFFFF;
        value = ((value << 1) | ReadBits(1)) & 0xFFFF;
    }
    quantum.codeLow = (uint16_t)low;
    quantum.codeHigh = (uint16_t)high;
    quantum.codeValue = (uint16_t)value;
    return sym;
}

// ---- In-memory window ------------------------------------------------------------

void QuantumMemoryEmitLiteral(uint8_t b)
{
    quantum.remaining--;
    quantum.position++;
    *quantum.outCursor++ = b;
    *quantum.writePtr++ = b;
    if (quantum.writePtr == quantum.windowEnd) quantum.writePtr = quantum.window;
}

void QuantumMemoryCopyMatch(uint32_t length, uint32_t offset)
{
    if (quantum.remaining < length) {
        quantum.matchOverrun = 1;
        quantum.remaining = 0;
        return;
    }
    quantum.remaining = (uint16_t)(quantum.remaining - length);
    uint32_t source = (quantum.position - offset) & quantum.windowMask;
    quantum.position += length;
    // One byte at a time: an offset below the length repeats fresh bytes.
    uint8_t *out = quantum.outCursor, *to = quantum.writePtr;
    const uint8_t *from = quantum.window + source;
    quantum.outCursor += length;
    if (source + length <= quantum.windowSize && (uint32_t)(quantum.windowEnd - to) >= length) {
        // Neither side wraps: the common case, without the checks.
        quantum.writePtr += length;
        while (length--) *to++ = *out++ = *from++;
        if (quantum.writePtr == quantum.windowEnd) quantum.writePtr = quantum.window;
        return;
    }
    while (length--) {
        uint8_t b = quantum.window[source];
        source = (source + 1) & quantum.windowMask;
        *out++ = b;
        *to++ = b;
        if (to == quantum.windowEnd) to = quantum.window;
    }
    quantum.writePtr = to;
}

// ---- Frames ------------------------------------------------------------------------

static uint32_t ReadOffset(QuantumModel *model)
{
    uint32_t slot = DecodeSymbol(model);
    return quantumPositionBase[slot] + ReadBits(quantumPositionExtra[slot]) + 1;
}

static void DecodeStep(void)
{
    uint32_t s = DecodeSymbol(&quantum.selector);
    if (s < 4) {
        uint32_t b = DecodeSymbol(&quantum.literal[s]);
        quantum.emitLiteral((uint8_t)(b + 64 * s));
    } else if (s == 4) {
        uint32_t offset = ReadOffset(&quantum.position4);
        quantum.copyMatch(3, offset);
    } else if (s == 5) {
        uint32_t offset = ReadOffset(&quantum.position5);
        quantum.copyMatch(4, offset);
    } else {
        uint32_t q = DecodeSymbol(&quantum.length);
        uint32_t length = quantumLengthBase[q] + ReadBits(quantumLengthExtra[q]) + 5;
        uint32_t offset = ReadOffset(&quantum.position6);
        quantum.copyMatch(length, offset);
    }
}

// 1 when the frame of exactly size bytes was produced.
int QuantumDecodeFrame(const uint8_t *input, uint32_t inputSize, uint8_t *output, uint32_t size)
{
    quantum.remaining = (uint16_t)size;
    quantum.outCursor = output;
    quantum.matchOverrun = 0;
    quantum.inCursor = input;
    quantum.inAvail = inputSize;
    quantum.inputExhausted = 0;
    // After a page fault the disk-backed window may stand at the end of a
    // page it could not leave: decode nothing more until a reset.
    if (quantum.diskError) return 0;

    CoderStart();
    while (quantum.remaining > 0 && !quantum.inputExhausted) DecodeStep();
    return !(quantum.inputExhausted || quantum.matchOverrun || quantum.diskError);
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
    quantum.windowBits = bits;
    quantum.windowSize = 1u << bits;
    quantum.windowMask = quantum.windowSize - 1;
    quantum.window = (uint8_t *)alloc(quantum.windowSize);
    if (quantum.window) {
        // Bytes a stream reads before writing them come out as zeros rather
        // than as whatever the heap held.
        for (uint32_t i = 0; i < quantum.windowSize; i++) quantum.window[i] = 0;
        quantum.emitLiteral = QuantumMemoryEmitLiteral;
        quantum.copyMatch = QuantumMemoryCopyMatch;
        quantum.writePtr = quantum.window;
        quantum.windowEnd = quantum.window + quantum.windowSize;
    } else if (QuantumPagedSetup()) {
        quantum.emitLiteral = QuantumPagedEmitLiteral;
        quantum.copyMatch = QuantumPagedCopyMatch;
    } else {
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
