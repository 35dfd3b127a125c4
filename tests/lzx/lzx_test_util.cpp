/*
 * Runs the LZX decoder through its create, decompress and destroy calls on the TestHeap allocator;
 * the round trip encodes, decodes all frames through one handle and compares.
 */
#include "lzx_test_util.h"

#include <string.h>

void *LzxTestCreate(uint32_t windowSize, int *status, uint32_t maxFrame)
{
    uint32_t inSize = 0;
    DecoderConfig config{windowSize, 0};
    // Starts null, so a create that fails without storing a handle returns null; the caller frees
    // a good one with LzxDestroy.
    void *handle = nullptr;
    int s = LzxCreate(&maxFrame, &config, TestHeap::Alloc, TestHeap::Free, &inSize, &handle,
                      nullptr, nullptr, nullptr, nullptr, nullptr);
    if (status) *status = s;
    return handle;
}

bool LzxTestDecode(void *handle, const std::vector<CabWriteFrame> &frames,
                   std::vector<uint8_t> &out, size_t *failedFrame)
{
    // Reused for each frame, so no frame may state an uncompressedSize above 32768.
    std::vector<uint8_t> frameOut(32768);
    for (size_t f = 0; f < frames.size(); f++) {
        const std::vector<uint8_t> &data = frames[f].data;
        // Exactly the frame's bytes on the heap: ASan reports any read past them.
        uint8_t *input = (uint8_t *)malloc(data.size() ? data.size() : 1);
        if (!data.empty()) memcpy(input, data.data(), data.size());
        // Passed in as the expected size and checked again after the call, so DEC_OK with another
        // size also fails.
        uint32_t size = frames[f].uncompressedSize;
        int status = LzxDecompress(handle, input, (uint32_t)data.size(), frameOut.data(), &size);
        free(input);
        if (status != DEC_OK || size != frames[f].uncompressedSize) {
            if (failedFrame) *failedFrame = f;
            return false;
        }
        // Appends without clearing, so after a failure out still holds the earlier frames.
        out.insert(out.end(), frameOut.begin(), frameOut.begin() + size);
    }
    return true;
}

bool LzxTestRoundTrip(const std::vector<uint8_t> &data, int windowBits,
                      const LzxEncodeOptions &options, LzxEncodeStats *stats)
{
    std::vector<CabWriteFrame> frames = LzxEncodeFolder(data, windowBits, options, stats);
    for (const CabWriteFrame &f : frames)
        if (f.data.size() > 32768 + 6144) return false;  // larger than the engine's input buffer
    void *handle = LzxTestCreate(1u << windowBits);
    if (!handle) return false;
    std::vector<uint8_t> out;
    bool ok = LzxTestDecode(handle, frames, out);
    LzxDestroy(handle);
    return ok && out == data;
}
