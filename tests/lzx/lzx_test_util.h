// Shared helpers of the LZX tests: a decoder over the kit's counting
// allocator and a folder decode loop.
#ifndef TESTS_LZX_UTIL_H
#define TESTS_LZX_UTIL_H

#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "cab/decoder.h"
#include "lzxenc.h"
#include "test_data.h"
#include "test_heap.h"

void *LzxTestCreate(uint32_t windowSize, int *status = nullptr, uint32_t maxFrame = 32768);

// Decodes frames in order, each from an input buffer of exactly its size (so
// that ASan sees any read past it). Returns false at the first failure, with
// the failing frame's index in *failedFrame.
bool LzxTestDecode(void *handle, const std::vector<CabWriteFrame> &frames,
                   std::vector<uint8_t> &out, size_t *failedFrame = nullptr);

// The whole folder through a fresh decoder of 2^windowBits bytes.
bool LzxTestRoundTrip(const std::vector<uint8_t> &data, int windowBits,
                      const LzxEncodeOptions &options, LzxEncodeStats *stats = nullptr);

#endif
