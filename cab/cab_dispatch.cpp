// Decoder dispatch: one decoder current per context, created when a folder
// of another method is met and destroyed when it is replaced; stored blocks
// are copied here.
#include "cab_internal.h"
#include <string.h>

CabDecoderTable CabDecoders = {
    MszipCreate,   MszipDecompress,   MszipReset,   MszipDestroy,
    QuantumCreate, QuantumDecompress, QuantumReset, QuantumDestroy,
    LzxCreate,     LzxDecompress,     LzxReset,     LzxDestroy,
};

enum { METHOD_NONE = 0, METHOD_MSZIP = 1, METHOD_QUANTUM = 2, METHOD_LZX = 3 };

static int MethodBits(uint16_t typeCompress) { return typeCompress & 15; }
static uint32_t WindowBits(uint16_t typeCompress) { return (typeCompress >> 8) & 31; }

// A stored folder has one buffer in both roles (Create).
static void FreeBuffers(CabExtractor *ex)
{
    if (ex->inputBuffer) ex->free(ex->inputBuffer);
    if (ex->outputBuffer && ex->outputBuffer != ex->inputBuffer) ex->free(ex->outputBuffer);
    ex->inputBuffer = 0;
    ex->outputBuffer = 0;
}

// Releases what the current method holds; a decoder that refuses to be
// destroyed keeps its buffers and stays current.
static int TearDown(CabExtractor *ex)
{
    int status = DEC_OK;
    switch (MethodBits(ex->method)) {
    case METHOD_NONE: FreeBuffers(ex); return 0;
    case METHOD_MSZIP: status = CabDecoders.mszipDestroy(ex->decoder); break;
    case METHOD_QUANTUM: status = CabDecoders.quantumDestroy(ex->decoder); break;
    case METHOD_LZX: status = CabDecoders.lzxDestroy(ex->decoder); break;
    default: return 0; // no decoder
    }
    if (status != DEC_OK) return CabFail(ex, CAB_ERROR_DECODER);
    ex->decoder = 0;
    FreeBuffers(ex);
    return 0;
}

static DecoderConfig ConfigFor(CabExtractor *ex, uint16_t t)
{
    DecoderConfig config;
    if (MethodBits(t) == METHOD_QUANTUM) {
        config.word0 = WindowBits(t);
        config.word1 = (uint32_t)ex->decoderOption;
    } else {
        config.word0 = (uint32_t)1 << WindowBits(t);
        config.word1 = 0;
    }
    return config;
}

// Settles the buffer sizes without creating anything.
static int QuerySizes(CabExtractor *ex, uint16_t t)
{
    DecoderConfig config = ConfigFor(ex, t);
    int status = DEC_OK;
    ex->outputSize = CAB_OUTPUT_SIZE;
    switch (MethodBits(t)) {
    case METHOD_NONE: ex->inputSize = CAB_OUTPUT_SIZE; return 0;
    case METHOD_MSZIP:
        status = CabDecoders.mszipCreate(&ex->outputSize, 0, 0, &ex->inputSize, 0);
        break;
    case METHOD_QUANTUM:
        status = CabDecoders.quantumCreate(&ex->outputSize, &config, 0, 0, &ex->inputSize, 0,
                                           0, 0, 0, 0, 0);
        break;
    case METHOD_LZX:
        status = CabDecoders.lzxCreate(&ex->outputSize, &config, 0, 0, &ex->inputSize, 0, 0, 0,
                                       0, 0, 0);
        break;
    default: return CabFail(ex, CAB_ERROR_METHOD);
    }
    if (status != DEC_OK) return CabFail(ex, CAB_ERROR_DECODER);
    // The output buffer is the decoders' window and the copy loop's source:
    // a decoder asking for more than a block's worth is not one we can serve.
    // A block's compressed size (both parts of a split block) is a 16-bit field.
    if (ex->outputSize == 0 || ex->outputSize > CAB_OUTPUT_SIZE || ex->inputSize > 0xFFFF)
        return CabFail(ex, CAB_ERROR_DECODER);
    return 0;
}

// The real creation gets copies of the sizes, so that the buffers already
// allocated keep the sizes the engine relies on.
static int CreateDecoder(CabExtractor *ex, uint16_t t)
{
    DecoderConfig config = ConfigFor(ex, t);
    uint32_t maxOutput = ex->outputSize, inputSize = ex->inputSize;
    int status = DEC_OK;
    ex->decoder = 0;
    switch (MethodBits(t)) {
    case METHOD_MSZIP:
        status = CabDecoders.mszipCreate(&maxOutput, ex->alloc, ex->free, &inputSize, &ex->decoder);
        break;
    case METHOD_QUANTUM:
        status = CabDecoders.quantumCreate(&maxOutput, &config, ex->alloc, ex->free, &inputSize,
                                           &ex->decoder, ex->open, ex->read, ex->write, ex->close,
                                           ex->seek);
        break;
    case METHOD_LZX:
        status = CabDecoders.lzxCreate(&maxOutput, &config, ex->alloc, ex->free, &inputSize,
                                       &ex->decoder, ex->open, ex->read, ex->write, ex->close,
                                       ex->seek);
        break;
    default: return 0; // stored: nothing to create
    }
    if (status == DEC_OK) return 0;
    ex->decoder = 0;
    return CabFail(ex, status == DEC_NO_MEMORY ? CAB_ERROR_NO_MEMORY : CAB_ERROR_DECODER);
}

static int Create(CabExtractor *ex, uint16_t t)
{
    if (t == CAB_NO_METHOD) return 0;
    if (int rc = QuerySizes(ex, t)) return rc;
    ex->inputBuffer = (uint8_t *)ex->alloc(ex->inputSize);
    if (!ex->inputBuffer) return CabFail(ex, CAB_ERROR_NO_MEMORY);
    // A stored block is its own decoded bytes: read straight into the
    // output buffer (both are one block long), it needs no copy at all.
    if (MethodBits(t) == METHOD_NONE) {
        ex->outputBuffer = ex->inputBuffer;
        return 0;
    }
    ex->outputBuffer = (uint8_t *)ex->alloc(ex->outputSize);
    if (!ex->outputBuffer) {
        FreeBuffers(ex);
        return CabFail(ex, CAB_ERROR_NO_MEMORY);
    }
    // MSZIP takes its history from this buffer: a first frame that reaches
    // back must find zeros, not whatever the allocation held before.
    memset(ex->outputBuffer, 0, ex->outputSize);
    if (int rc = CreateDecoder(ex, t)) {
        FreeBuffers(ex);
        return rc;
    }
    return 0;
}

int SelectMethod(CabExtractor *ex, uint16_t t, int fromFolder)
{
    if (fromFolder && MethodBits(t) == CAB_NO_METHOD) return CabFail(ex, CAB_ERROR_METHOD);
    if (t == ex->method) return 0;
    if (int rc = TearDown(ex)) return rc;
    ex->method = t;
    if (int rc = Create(ex, t)) {
        ex->method = CAB_NO_METHOD;
        return rc;
    }
    return 0;
}

int ResetDecoder(CabExtractor *ex)
{
    int status = DEC_OK;
    switch (MethodBits(ex->method)) {
    case METHOD_MSZIP: status = CabDecoders.mszipReset(ex->decoder); break;
    case METHOD_QUANTUM: status = CabDecoders.quantumReset(ex->decoder); break;
    case METHOD_LZX: status = CabDecoders.lzxReset(ex->decoder); break;
    default: return 0;
    }
    return status == DEC_OK ? 0 : CabFail(ex, CAB_ERROR_DECODER);
}

int DecodeBlock(CabExtractor *ex, uint32_t expected, uint32_t *produced)
{
    uint32_t size = CabGet16(ex->dataHeader + DATA_COMPRESSED);
    uint32_t length = 0;
    int status = DEC_OK;
    switch (MethodBits(ex->method)) {
    case METHOD_NONE:
        // The block was read into the output buffer itself (Create).
        *produced = size;
        return 0;
    case METHOD_MSZIP:
        length = ex->outputSize;
        status = CabDecoders.mszipDecompress(ex->decoder, ex->inputBuffer, size, ex->outputBuffer, &length);
        break;
    case METHOD_QUANTUM:
        length = expected;
        status = CabDecoders.quantumDecompress(ex->decoder, ex->inputBuffer, size, ex->outputBuffer, &length);
        break;
    case METHOD_LZX:
        length = expected;
        status = CabDecoders.lzxDecompress(ex->decoder, ex->inputBuffer, size, ex->outputBuffer, &length);
        break;
    default: return CabFail(ex, CAB_ERROR_METHOD);
    }
    if (status != DEC_OK) return CabFail(ex, CAB_ERROR_DECODER);
    // Never more than the output buffer holds, whatever a decoder reports.
    if (length > ex->outputSize) return CabFail(ex, CAB_ERROR_DECODER);
    *produced = length;
    return 0;
}
