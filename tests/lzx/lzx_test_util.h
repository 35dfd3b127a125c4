// Shared helpers of the LZX tests: a decoder over the test heap, data
// generators and a folder decode loop.
#ifndef TESTS_LZX_UTIL_H
#define TESTS_LZX_UTIL_H

#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "cab/decoder.h"
#include "lzxenc.h"

// Counts live blocks, so that tests can prove that nothing is left allocated,
// and fills every block it hands out with kPoison, so that bytes the decoder
// never wrote stand out.
struct TestHeap {
    static const uint8_t kPoison = 0xA5;
    static int live;
    static int failAfter;  // allocations left before one fails; -1 never
    static void *Alloc(uint32_t size);
    static void Free(void *block);
};

void *LzxTestCreate(uint32_t windowSize, int *status = nullptr, uint32_t maxFrame = 32768);

// Decodes frames in order, each from an input buffer of exactly its size (so
// that ASan sees any read past it). Returns false at the first failure, with
// the failing frame's index in *failedFrame.
bool LzxTestDecode(void *handle, const std::vector<CabWriteFrame> &frames,
                   std::vector<uint8_t> &out, size_t *failedFrame = nullptr);

// The whole folder through a fresh decoder of 2^windowBits bytes.
bool LzxTestRoundTrip(const std::vector<uint8_t> &data, int windowBits,
                      const LzxEncodeOptions &options, LzxEncodeStats *stats = nullptr);

std::vector<uint8_t> TestText(size_t n, uint32_t seed);
std::vector<uint8_t> TestRandom(size_t n, uint32_t seed);
std::vector<uint8_t> TestBinary(size_t n, uint32_t seed);   // structured records and tables
std::vector<uint8_t> TestX86(size_t n, uint32_t seed);      // E8-rich code-like bytes
std::vector<uint8_t> TestRuns(size_t n, uint32_t seed);     // long runs of one byte

#endif
