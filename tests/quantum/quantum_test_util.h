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

struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (uint32_t)(s >> 11);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
};

// Kinds of test data.
enum DataKind { DATA_TEXT, DATA_RANDOM, DATA_RUNS, DATA_FAR };

std::vector<uint8_t> MakeData(DataKind kind, size_t size, uint32_t windowSize, uint64_t seed);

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


// The "files" of one case of the samples' manifest, in order: {name, sha256}.
// Enough of a JSON reader for that file: the files array holds flat objects.
std::vector<std::pair<std::string, std::string>> ManifestFiles(const std::string &manifest,
                                                               const std::string &caseId);

#endif
