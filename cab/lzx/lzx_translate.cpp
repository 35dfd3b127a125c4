// LZX decoder: the reverse translation of x86 call instructions.
//
// The compressor replaced the relative target of each E8 (call) byte by an
// absolute one; this turns it back, in the caller's buffer only (the window
// keeps the translated bytes that later matches refer to).
#include <string.h>

#include "lzx_internal.h"

void LzxTranslate(LzxDecoder *d, uint8_t *bytes, uint32_t len)
{
    const uint32_t size = d->translationSize;
    // E8 bytes in the last 10 bytes of a frame are never examined.
    const uint32_t stop = len > 10 ? len - 10 : 0;
    for (uint32_t k = 0; k < stop;) {
        const uint8_t *call = (const uint8_t *)memchr(bytes + k, 0xE8, stop - k);
        if (!call) break;
        k = (uint32_t)(call - bytes);
        uint32_t cur = d->translationPos + k;
        uint8_t *p = bytes + k + 1;
        uint32_t v = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
                     ((uint32_t)p[3] << 24);
        int change = 1;
        if (v < size) {
            v -= cur;
        } else if (cur != 0 && v >= 0u - cur) {
            // A negative value not below -cur (at cur 0 there is none).
            v += size;
        } else {
            change = 0;
        }
        if (change) {
            p[0] = (uint8_t)v;
            p[1] = (uint8_t)(v >> 8);
            p[2] = (uint8_t)(v >> 16);
            p[3] = (uint8_t)(v >> 24);
        }
        k += 5;  // the value bytes are never taken for E8 bytes
    }
    d->translationPos += len;
}
