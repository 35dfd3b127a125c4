// libFuzzer target: sequences of LzxDecompress calls on one decoder.
//
// Input: one byte choosing the window (2^15 + n % 7), then frames, each
// [wanted size, 16 bits LE][input length, 16 bits LE][input bytes]. A wanted
// size above 32768 exercises the refusal; after a failed frame the decoder is
// reset, as the engine does before it uses it again. Each frame's input is
// copied into a buffer of exactly its length, so that any read past it is
// caught.
#include <stdlib.h>
#include <string.h>

#include "decoder.h"

static void *Alloc(uint32_t size) { return malloc(size); }
static void Free(void *block) { free(block); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    uint32_t maxOut = 32768, inSize = 0;
    DecoderConfig config{1u << (15 + data[0] % 7), 0};
    void *handle = nullptr;
    if (LzxCreate(&maxOut, &config, Alloc, Free, &inSize, &handle, nullptr, nullptr, nullptr,
                  nullptr, nullptr) != DEC_OK)
        __builtin_trap();
    static uint8_t out[32768];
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
        uint32_t got = want;
        int status = LzxDecompress(handle, input, len, out, &got);
        free(input);
        if (status == DEC_OK && got != want) __builtin_trap();
        if (status == DEC_TOO_LARGE && want <= 32768) __builtin_trap();
        if (status == DEC_DATA_ERROR && LzxReset(handle) != DEC_OK) __builtin_trap();
    }
    if (LzxDestroy(handle) != DEC_OK) __builtin_trap();
    return 0;
}
