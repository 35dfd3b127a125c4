/*
 * Counts codes up within a length and doubles between lengths: lengths 2, 1, 2 give codes 2, 0, 3.
 */
#include "canonical.h"

std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t> &lengths)
{
    std::vector<uint32_t> codes(lengths.size());
    uint32_t code = 0;
    for (int len = 1; len <= 16; len++) {
        for (size_t s = 0; s < lengths.size(); s++)
            if (lengths[s] == len) codes[s] = code++;
        code <<= 1;
    }
    return codes;
}
