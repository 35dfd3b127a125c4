// libFuzzer target for MszipDecompress: arbitrary history in the output
// buffer, then a sequence of arbitrary frames decoded one after another into
// that buffer, as the engine does within a folder. A second copy of the
// decoder built without its fast path decodes the same frames into a buffer
// of its own; the two must agree on every status, length and byte.
//
// Input layout:
//   byte 0       flags: bit 7 set = a maximum output below 32768 (bits 0-6)
//   byte 1       n, then n bytes of history pattern, repeated over the
//                32768-byte buffer (n = 0: zeros)
//   then frames  control byte (bit 0: put "CK" in front of the bytes),
//                16-bit room (0: 32768), 16-bit length, the bytes; all
//                16-bit fields little-endian
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "decoder.h"
#include "mszip_careful.h"

static void *Alloc(uint32_t n) { return malloc(n); }
static void Free(void *p) { free(p); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    uint8_t flags = data[0];
    uint32_t maxOutput = flags & 0x80 ? (flags & 0x7F) * 300u + 1 : 32768, inputSize;
    void *handle = 0, *careful = 0;
    if (MszipCreate(&maxOutput, Alloc, Free, &inputSize, &handle) != DEC_OK) __builtin_trap();
    if (CarefulMszipCreate(&maxOutput, Alloc, Free, &inputSize, &careful) != DEC_OK) __builtin_trap();

    uint8_t *window = (uint8_t *)malloc(32768), *carefulWindow = (uint8_t *)malloc(32768);
    size_t at = 1, n = data[at++];
    if (n > size - at) n = size - at;
    memset(window, 0, 32768);
    if (n) {
        memcpy(window, data + at, n);
        for (size_t filled = n; filled < 32768; filled *= 2)
            memcpy(window + filled, window, filled < 32768 - filled ? filled : 32768 - filled);
    }
    at += n;
    memcpy(carefulWindow, window, 32768);

    for (int frames = 0; frames < 16 && size - at >= 5; frames++) {
        uint8_t control = data[at];
        uint32_t room = data[at + 1] | (uint32_t)data[at + 2] << 8;
        size_t length = data[at + 3] | (size_t)data[at + 4] << 8;
        at += 5;
        if (room == 0) room = 32768;
        if (length > size - at) length = size - at;
        size_t prefix = control & 1 ? 2 : 0;
        // Exactly the frame's size, so that ASan sees any read beyond it.
        uint8_t *frame = (uint8_t *)malloc(prefix + length ? prefix + length : 1);
        memcpy(frame, "CK", prefix);
        memcpy(frame + prefix, data + at, length);
        at += length;

        uint32_t produced = room, carefulProduced = room;
        int rc = MszipDecompress(handle, frame, (uint32_t)(prefix + length), window, &produced);
        int carefulRc = CarefulMszipDecompress(careful, frame, (uint32_t)(prefix + length), carefulWindow,
                                               &carefulProduced);
        free(frame);
        if (rc != carefulRc || (rc == DEC_OK && produced != carefulProduced) ||
            memcmp(window, carefulWindow, 32768) != 0)
            __builtin_trap();
        if (rc == DEC_OK && (produced > room || produced > maxOutput)) __builtin_trap();
        if (rc != DEC_OK && rc != DEC_DATA_ERROR && rc != DEC_TOO_LARGE) __builtin_trap();
        if (MszipReset(handle) != DEC_OK) __builtin_trap();
    }
    free(window);
    free(carefulWindow);
    if (MszipDestroy(handle) != DEC_OK || CarefulMszipDestroy(careful) != DEC_OK) __builtin_trap();
    return 0;
}
