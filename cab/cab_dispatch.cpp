// Decoder dispatch: one decoder current per context, created when a folder
// of another method is met and destroyed when it is replaced; stored blocks
// are dealt with here. Every method is one row of CabDecoders, so each step
// below is written once for all of them. Calls only the error record.
#include "cab_internal.h"
#include <string.h>

// Indexed by the method bits of typeCompress. The stored method has no
// decoder: its block is read straight into a buffer of one block's size.
CabMethod CabDecoders[METHOD_COUNT] = {
    {0, 0, 0, 0, 0, 0, 0},
    {MszipCreate, 0, MszipDecompress, MszipReset, MszipDestroy, 0, 0},
    {0, QuantumCreate, QuantumDecompress, QuantumReset, QuantumDestroy, 1, 1},
    {0, LzxCreate, LzxDecompress, LzxReset, LzxDestroy, 0, 1},
};

static unsigned MethodBits(uint16_t typeCompress) { return typeCompress & 15; }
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
// destroyed keeps its buffers and stays current. `method` is a word whose
// method bits are 0 to 3, or CAB_NO_METHOD (SelectMethod never leaves
// another one current).
static int TearDown(CabExtractor *ex)
{
    unsigned m = MethodBits(ex->method);
    if (m >= METHOD_COUNT) return 0; // no decoder
    if (m != METHOD_NONE && CabDecoders[m].destroy(ex->decoder) != DEC_OK)
        return CabFail(ex, CAB_ERROR_DECODER);
    ex->decoder = 0;
    FreeBuffers(ex);
    return 0;
}

// One call of the row's create for typeCompress t: a size query when
// handle is null (then no caller function is passed), else the real
// creation with the caller's functions.
static int CallCreate(CabExtractor *ex, const CabMethod *row, uint16_t t, uint32_t *maxOutput,
                      uint32_t *inputSize, void **handle)
{
    CabAllocFn alloc = 0;
    CabFreeFn free = 0;
    if (handle) {
        alloc = ex->alloc;
        free = ex->free;
    }
    if (row->createPlain) return row->createPlain(maxOutput, alloc, free, inputSize, handle);
    DecoderConfig config;
    config.word0 = row->windowAsBits ? WindowBits(t) : (uint32_t)1 << WindowBits(t);
    config.word1 = row->windowAsBits ? (uint32_t)ex->decoderOption : 0;
    if (!handle) return row->create(maxOutput, &config, 0, 0, inputSize, 0, 0, 0, 0, 0, 0);
    return row->create(maxOutput, &config, alloc, free, inputSize, handle, ex->open, ex->read,
                       ex->write, ex->close, ex->seek);
}

// Settles the buffer sizes without creating anything.
static int QuerySizes(CabExtractor *ex, uint16_t t)
{
    unsigned m = MethodBits(t);
    ex->outputSize = CAB_OUTPUT_SIZE;
    if (m >= METHOD_COUNT) return CabFail(ex, CAB_ERROR_METHOD);
    if (m == METHOD_NONE) {
        ex->inputSize = CAB_OUTPUT_SIZE;
        return 0;
    }
    if (CallCreate(ex, &CabDecoders[m], t, &ex->outputSize, &ex->inputSize, 0) != DEC_OK)
        return CabFail(ex, CAB_ERROR_DECODER);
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
    uint32_t maxOutput = ex->outputSize, inputSize = ex->inputSize;
    ex->decoder = 0;
    int status = CallCreate(ex, &CabDecoders[MethodBits(t)], t, &maxOutput, &inputSize, &ex->decoder);
    if (status == DEC_OK) return 0;
    ex->decoder = 0;
    return CabFail(ex, status == DEC_NO_MEMORY ? CAB_ERROR_NO_MEMORY : CAB_ERROR_DECODER);
}

static int Create(CabExtractor *ex, uint16_t t)
{
    if (t == CAB_NO_METHOD) return 0;
    if (int rc = QuerySizes(ex, t)) return rc;
    // A stored block is its own decoded bytes: read straight into the
    // output buffer (both are one block long), it needs no copy at all.
    // Every stored block but a folder's last is as long as the buffer, so
    // the next block's header, read with its data, needs room of its own
    // behind it. A decoder's input buffer has room behind most blocks.
    int stored = MethodBits(t) == METHOD_NONE;
    ex->inputRoom = ex->inputSize + (stored ? CAB_DATA_HEADER_MAX : 0);
    ex->inputBuffer = (uint8_t *)ex->alloc(ex->inputRoom);
    if (!ex->inputBuffer) return CabFail(ex, CAB_ERROR_NO_MEMORY);
    if (stored) {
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
    unsigned m = MethodBits(ex->method);
    if (m == METHOD_NONE || m >= METHOD_COUNT) return 0;
    return CabDecoders[m].reset(ex->decoder) == DEC_OK ? 0 : CabFail(ex, CAB_ERROR_DECODER);
}

int DecodeBlock(CabExtractor *ex, uint32_t expected, uint32_t *produced)
{
    uint32_t size = CabGet16(ex->dataHeader + DATA_COMPRESSED);
    unsigned m = MethodBits(ex->method);
    if (m >= METHOD_COUNT) return CabFail(ex, CAB_ERROR_METHOD);
    if (m == METHOD_NONE) {
        // The block was read into the output buffer itself (Create).
        *produced = size;
        return 0;
    }
    const CabMethod *row = &CabDecoders[m];
    uint32_t length = row->lengthIsExpected ? expected : ex->outputSize;
    if (row->decompress(ex->decoder, ex->inputBuffer, size, ex->outputBuffer, &length) != DEC_OK)
        return CabFail(ex, CAB_ERROR_DECODER);
    // Never more than the output buffer holds, whatever a decoder reports.
    if (length > ex->outputSize) return CabFail(ex, CAB_ERROR_DECODER);
    *produced = length;
    return 0;
}
