// Canonical Huffman codes computed from code lengths alone (shorter codes
// first, within a length in symbol order), apart from every decoder and
// encoder of the project, for tests that build bit streams by hand.
#ifndef TESTS_SUPPORT_CANONICAL_H
#define TESTS_SUPPORT_CANONICAL_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

// codes[s] is symbol s's code, most significant bit first, lengths 1 to 16;
// symbols of length 0 get 0.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t> &lengths);

#endif
