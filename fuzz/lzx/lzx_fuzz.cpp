// libFuzzer target: sequences of LzxDecompress calls on one decoder, held
// against a twin decoder that takes the careful loop for every symbol.
//
// Input: one byte choosing the window (2^15 + n % 7), then frames, each
// [wanted size, 16 bits LE][input length, 16 bits LE][input bytes]. A wanted
// size above 32768 exercises the refusal; after a failed frame both decoders
// are reset, as the engine does before it uses one again. Each frame's input
// is copied into a buffer of exactly its length, so that any read past it
// is caught. The two decoders must agree on every status, every output byte
// and the reader's state after every frame.
#include <stdlib.h>
#include <string.h>

#include "lzx/lzx_internal.h"

static void *Alloc(uint32_t size) { return malloc(size); }
static void Free(void *block) { free(block); }

static void *Create(uint32_t window, uint32_t *inSize, int careful)
{
    uint32_t maxOut = 32768;
    DecoderConfig config{window, 0};
    void *handle = nullptr;
    if (LzxCreate(&maxOut, &config, Alloc, Free, inSize, &handle, nullptr, nullptr, nullptr,
                  nullptr, nullptr) != DEC_OK)
        __builtin_trap();
    ((LzxHandle *)handle)->decoderState->carefulOnly = (uint8_t)careful;
    return handle;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const uint32_t window = 1u << (15 + data[0] % 7);
    uint32_t inSize = 0;
    void *fast = Create(window, &inSize, 0);
    void *careful = Create(window, &inSize, 1);
    LzxDecoder *a = ((LzxHandle *)fast)->decoderState;
    LzxDecoder *b = ((LzxHandle *)careful)->decoderState;
    static uint8_t outFast[32768], outCareful[32768];
    size_t p = 1;
    while (p + 4 <= size) {
        uint32_t want = data[p] | (data[p + 1] << 8);
        uint32_t len = data[p + 2] | (data[p + 3] << 8);
        p += 4;
        if (len > size - p) len = (uint32_t)(size - p);
        if (len > inSize) len = inSize;
        uint8_t *input = (uint8_t *)malloc(len ? len : 1);
        memcpy(input, data + p, len);
        p += len;
        uint32_t gotFast = want, gotCareful = want;
        int status = LzxDecompress(fast, input, len, outFast, &gotFast);
        int statusCareful = LzxDecompress(careful, input, len, outCareful, &gotCareful);
        if (status != statusCareful || gotFast != gotCareful) __builtin_trap();
        if (status == DEC_OK && memcmp(outFast, outCareful, gotFast) != 0) __builtin_trap();
        if (status == DEC_OK && (a->R0 != b->R0 || a->R1 != b->R1 || a->R2 != b->R2 ||
                                 a->windowPos != b->windowPos || a->bitBuffer != b->bitBuffer ||
                                 a->bitsLeft != b->bitsLeft || a->inCursor != b->inCursor ||
                                 a->inputOverrun != b->inputOverrun))
            __builtin_trap();
        free(input);
        if (status == DEC_OK && gotFast != want) __builtin_trap();
        if (status == DEC_TOO_LARGE && want <= 32768) __builtin_trap();
        if (status == DEC_DATA_ERROR && (LzxReset(fast) != DEC_OK || LzxReset(careful) != DEC_OK))
            __builtin_trap();
    }
    if (LzxDestroy(fast) != DEC_OK || LzxDestroy(careful) != DEC_OK) __builtin_trap();
    return 0;
}
