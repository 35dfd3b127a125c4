// The binary-tree match finder of the LZX compressor.
#include "lzx_match_tree.h"

#include <string.h>

namespace {

const uint32_t kEmpty = 0xFFFFFFFFu;
const int kHash3Bits = 17;
const uint32_t kMaxMatch = 257;

// The common prefix, 8 bytes a step: most comparisons in the tree end
// within the first word.
inline uint32_t Common(const uint8_t *a, const uint8_t *b, uint32_t limit)
{
    uint32_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x, y;
        memcpy(&x, a + n, 8);
        memcpy(&y, b + n, 8);
        if (x != y) return n + (uint32_t)(__builtin_ctzll(x ^ y) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) n++;
    return n;
}

uint32_t Hash3(const uint8_t *p)
{
    uint32_t v = p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
    return (v * 2654435761u) >> (32 - kHash3Bits);
}

// One insertion: walks the tree of pos's hash from its newest position,
// splitting it into the positions whose following bytes sort below pos's
// (hung on pos's left) and above (on its right). Matches are written to
// out when out is not null.
int Insert(LzxMatchTree &t, LzxMatch *out)
{
    const uint8_t *d = t.data;
    const uint32_t pos = t.pos++;
    const uint32_t avail = t.size - pos;
    uint32_t *pair = &t.nodes[2 * (pos & t.cycleMask)];
    if (avail < 3) {
        pair[0] = pair[1] = kEmpty;
        return 0;
    }
    int count = 0;
    uint32_t best = 1;
    uint32_t h2 = d[pos] | (uint32_t)d[pos + 1] << 8;
    uint32_t c2 = t.head2[h2];
    t.head2[h2] = pos;
    if (out && c2 != kEmpty && pos - c2 <= t.maxOffset) {
        out[count++] = {2, pos - c2};
        best = 2;
    }
    uint32_t h3 = Hash3(d + pos);
    uint32_t cand = t.head3[h3];
    t.head3[h3] = pos;

    const uint32_t limit = avail < t.niceLength ? avail : t.niceLength;
    uint32_t *left = &pair[0], *right = &pair[1];
    uint32_t lenLeft = 0, lenRight = 0;
    for (uint32_t steps = t.depth;; steps--) {
        if (cand == kEmpty || pos - cand > t.maxOffset || steps == 0) {
            *left = *right = kEmpty;
            break;
        }
        uint32_t *candPair = &t.nodes[2 * (cand & t.cycleMask)];
        uint32_t len = lenLeft < lenRight ? lenLeft : lenRight;
        len += Common(d + cand + len, d + pos + len, limit - len);
        if (len > best && out) {
            best = len;
            out[count++] = {len, pos - cand};
        }
        if (len >= limit) {
            // Equal as far as the tree looks: pos takes cand's place.
            *left = candPair[0];
            *right = candPair[1];
            break;
        }
        if (d[cand + len] < d[pos + len]) {
            *left = cand;
            left = &candPair[1];
            cand = *left;
            lenLeft = len;
        } else {
            *right = cand;
            right = &candPair[0];
            cand = *right;
            lenRight = len;
        }
    }
    if (count && out[count - 1].length == limit) {
        LzxMatch &m = out[count - 1];
        uint32_t most = avail < kMaxMatch ? avail : kMaxMatch;
        m.length += LzxCommonLength(d + pos - m.offset + m.length, d + pos + m.length, most - m.length);
    }
    return count;
}

} // namespace

uint32_t LzxCommonLength(const uint8_t *a, const uint8_t *b, uint32_t limit) { return Common(a, b, limit); }

void LzxMatchTreeInit(LzxMatchTree &t, const uint8_t *data, uint32_t size, uint32_t maxOffset,
                      uint32_t niceLength, uint32_t depth)
{
    t.data = data;
    t.size = size;
    t.maxOffset = maxOffset;
    t.niceLength = niceLength < 3 ? 3 : niceLength > kMaxMatch ? kMaxMatch : niceLength;
    t.depth = depth ? depth : 1;
    t.pos = 0;
    uint32_t cycle = 1;
    while (cycle < size && cycle <= maxOffset) cycle <<= 1;
    t.cycleMask = cycle - 1;
    t.head3.assign(1u << kHash3Bits, kEmpty);
    t.head2.assign(1u << 16, kEmpty);
    t.nodes.assign(2 * (size_t)cycle, kEmpty);
}

int LzxMatchTreeFind(LzxMatchTree &t, LzxMatch *out) { return Insert(t, out); }

void LzxMatchTreeSkip(LzxMatchTree &t) { Insert(t, nullptr); }
