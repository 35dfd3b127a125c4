// Shared pieces of the Quantum tests: data generators, token streams with a
// plain reference of what they decode to, and decoding a folder's frames.
#ifndef TESTS_QUANTUM_TEST_UTIL_H
#define TESTS_QUANTUM_TEST_UTIL_H

#include "sha256.h"
#include <stdint.h>

#include <string>
#include <vector>

#include "cabwrite.h"
#include "quantum_test_io.h"
#include "quantumenc.h"
#include "test_data.h"

// The four kinds of data the Quantum tests mix, by index (0 to 3): the
// kit's words, random bytes and runs, and MakeFarData.
Bytes MakeMixedData(int kind, size_t size, uint32_t windowSize, uint32_t seed);
extern const char *const kMixedDataNames[4];

// A block of the window's size, then that block again with a few changes:
// the matches reach back exactly one window.
Bytes MakeFarData(size_t size, uint32_t windowSize, uint32_t seed);

// One token: a literal (length 0) or a match.
struct Token {
    uint32_t length;
    uint32_t offset;
    uint8_t literal;
};
typedef std::vector<Token> FrameTokens;

// Random tokens for frames of the given sizes: a literal start, then
// matches of every kind with lengths 3 to 259 and offsets up to
// min(position, windowSize), the window size itself included when reachable.
std::vector<FrameTokens> MakeTokens(int windowBits, const std::vector<uint32_t> &frameSizes,
                                    uint64_t seed);

// What the tokens decode to (a plain LZ77 reference).
std::vector<uint8_t> ApplyTokens(const std::vector<FrameTokens> &frames);

// Codes the tokens; the sizes are those of the frames.
std::vector<CabWriteFrame> EncodeTokens(int windowBits, const std::vector<FrameTokens> &frames);

// Decodes frames with a handle; false at the first failure (status in *status).
bool DecodeFrames(void *handle, const std::vector<CabWriteFrame> &frames, std::vector<uint8_t> &out,
                  int *status = nullptr);

// Creates a decoder (the test functions), decodes and destroys it.
bool DecodeFolder(int windowBits, const std::vector<CabWriteFrame> &frames, std::vector<uint8_t> &out);


#endif
