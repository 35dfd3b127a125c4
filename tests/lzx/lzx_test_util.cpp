#include "lzx_test_util.h"

#include <string.h>

int TestHeap::live = 0;
int TestHeap::failAfter = -1;

void *TestHeap::Alloc(uint32_t size)
{
    if (failAfter == 0) return nullptr;
    if (failAfter > 0) failAfter--;
    live++;
    void *block = malloc(size ? size : 1);
    if (block) memset(block, TestHeap::kPoison, size);
    return block;
}

void TestHeap::Free(void *block)
{
    if (!block) return;
    live--;
    free(block);
}

void *LzxTestCreate(uint32_t windowSize, int *status, uint32_t maxFrame)
{
    uint32_t inSize = 0;
    DecoderConfig config{windowSize, 0};
    void *handle = nullptr;
    int s = LzxCreate(&maxFrame, &config, TestHeap::Alloc, TestHeap::Free, &inSize, &handle,
                      nullptr, nullptr, nullptr, nullptr, nullptr);
    if (status) *status = s;
    return handle;
}

bool LzxTestDecode(void *handle, const std::vector<CabWriteFrame> &frames,
                   std::vector<uint8_t> &out, size_t *failedFrame)
{
    std::vector<uint8_t> frameOut(32768);
    for (size_t f = 0; f < frames.size(); f++) {
        const std::vector<uint8_t> &data = frames[f].data;
        // Exactly the frame's bytes on the heap: ASan reports any read past them.
        uint8_t *input = (uint8_t *)malloc(data.size() ? data.size() : 1);
        if (!data.empty()) memcpy(input, data.data(), data.size());
        uint32_t size = frames[f].uncompressedSize;
        int status = LzxDecompress(handle, input, (uint32_t)data.size(), frameOut.data(), &size);
        free(input);
        if (status != DEC_OK || size != frames[f].uncompressedSize) {
            if (failedFrame) *failedFrame = f;
            return false;
        }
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

namespace {
struct Rng {
    uint32_t s;
    uint32_t Next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
};
}  // namespace

std::vector<uint8_t> TestText(size_t n, uint32_t seed)
{
    static const char *words[] = {"the", "editor", "opens", "a", "file", "and", "saves", "it",
                                  "with", "macros", "Scrivlet", "window", "text", "line",
                                  "search", "replace", "of", "to", "in", "setup"};
    Rng r{seed * 2654435761u + 1};
    std::vector<uint8_t> out;
    while (out.size() < n) {
        const char *w = words[r.Below(20)];
        out.insert(out.end(), w, w + strlen(w));
        uint32_t k = r.Below(16);
        out.push_back(k == 0 ? '\n' : k == 1 ? ',' : k == 2 ? '.' : ' ');
    }
    out.resize(n);
    return out;
}

std::vector<uint8_t> TestRandom(size_t n, uint32_t seed)
{
    Rng r{seed * 2246822519u + 7};
    std::vector<uint8_t> out(n);
    for (auto &b : out) b = (uint8_t)r.Next();
    return out;
}

std::vector<uint8_t> TestBinary(size_t n, uint32_t seed)
{
    Rng r{seed * 3266489917u + 3};
    std::vector<uint8_t> out;
    uint32_t counter = 0;
    while (out.size() < n) {
        uint32_t kind = r.Below(4);
        uint8_t rec[16];
        uint32_t a = counter++, b = r.Below(256), c = r.Below(1 << 20);
        memcpy(rec, &a, 4);
        memcpy(rec + 4, &b, 4);
        memcpy(rec + 8, &c, 4);
        rec[12] = (uint8_t)kind;
        rec[13] = rec[14] = rec[15] = 0;
        out.insert(out.end(), rec, rec + (kind == 3 ? 12 : 16));
        if (r.Below(64) == 0) {  // copy an old stretch, far back
            size_t len = 16 + r.Below(300);
            if (out.size() > len + 1) {
                size_t from = r.Below((uint32_t)(out.size() - len));
                for (size_t i = 0; i < len; i++) out.push_back(out[from + i]);
            }
        }
    }
    out.resize(n);
    return out;
}

std::vector<uint8_t> TestX86(size_t n, uint32_t seed)
{
    Rng r{seed * 668265263u + 11};
    std::vector<uint8_t> out;
    uint32_t targets[32];
    for (auto &t : targets) t = r.Below((uint32_t)(n ? n : 1));
    static const uint8_t ops[] = {0x55, 0x8B, 0xEC, 0x83, 0xC4, 0x89, 0x45, 0xFC, 0x50, 0x5D, 0xC3};
    while (out.size() < n) {
        if (r.Below(4) == 0) {
            int32_t rel = (int32_t)targets[r.Below(32)] - (int32_t)out.size();
            if (r.Below(8) == 0) rel = -(int32_t)r.Below(0x7FFFFFFF);  // far call
            out.push_back(0xE8);
            for (int b = 0; b < 4; b++) out.push_back((uint8_t)((uint32_t)rel >> (8 * b)));
        } else {
            out.push_back(ops[r.Below(sizeof ops)]);
        }
    }
    out.resize(n);
    return out;
}

std::vector<uint8_t> TestRuns(size_t n, uint32_t seed)
{
    Rng r{seed * 374761393u + 5};
    std::vector<uint8_t> out;
    while (out.size() < n) out.insert(out.end(), 1 + r.Below(5000), (uint8_t)r.Below(4));
    out.resize(n);
    return out;
}
