/*
 * Builds test input for the Quantum decoder and runs frames through it. Random tokens take two
 * paths: ApplyTokens expands them into the expected bytes, while EncodeTokens codes them into
 * frames that DecodeFrames turns back into bytes for the caller to compare. Frames share one
 * history, since the token positions, the encoder and the decoder handle carry on from one frame
 * to the next, so they must be decoded in order with one handle. Random choices are drawn from the
 * seed passed in.
 */
#include "quantum_test_util.h"

#include <algorithm>

MemFs quantumFs;

void ResetTestIo()
{
    TestHeap::Reset();
    // Assigning a new value keeps the object's address, so a g_fs that already points here stays
    // valid.
    quantumFs = MemFs();
    g_fs = &quantumFs;
}

const char *const kMixedDataNames[4] = {"words", "random", "runs", "far"};

Bytes MakeMixedData(int kind, size_t size, uint32_t windowSize, uint32_t seed)
{
    static const DataKind kinds[3] = {DataKind::Words, DataKind::Random, DataKind::Runs};
    // Kinds wrap modulo 4, so a running case number can be passed: 7 gives far data and 8 gives
    // words again.
    if (kind % 4 == 3) return MakeFarData(size, windowSize, seed);
    return MakeData(kinds[kind % 4], size, seed);
}

Bytes MakeFarData(size_t size, uint32_t windowSize, uint32_t seed)
{
    TestRng rng(seed);
    Bytes d;
    d.reserve(size);
    while (d.size() < std::min<size_t>(size, windowSize)) d.push_back((uint8_t)rng.Next());
    while (d.size() < size) {
        // The source may itself be a changed byte, so a change carries on into later windows: with
        // a window of 1024, byte 2048 comes from byte 1024, which came from byte 0.
        uint8_t b = d[d.size() - windowSize];
        d.push_back(rng.Below(700) == 0 ? (uint8_t)(b + 1) : b);
    }
    return d;
}

std::vector<FrameTokens> MakeTokens(int windowBits, const std::vector<uint32_t> &frameSizes,
                                    uint64_t seed)
{
    TestRng rng(seed);
    const uint32_t window = 1u << windowBits;
    std::vector<FrameTokens> frames;
    // Not reset per frame, so matches can reach back into earlier frames.
    uint32_t pos = 0;
    for (uint32_t size : frameSizes) {
        FrameTokens t;
        uint32_t left = size;
        while (left > 0) {
            uint32_t kind = rng.Below(10);
            // The shortest match is 3 bytes, so a remainder of 1 or 2 can only be filled with
            // literals.
            if (pos < 8 || kind < 3 || left < 3) {
                t.push_back({0, 0, (uint8_t)rng.Next()});
                pos++;
                left--;
                continue;
            }
            uint32_t length, limit;
            if (kind < 5) {
                length = 3;
                limit = 4096;
            } else if (kind < 7) {
                length = 4;
                limit = 1u << 18;
            } else {
                // Gives 5 to 259; the longest, 5 + 254, is forced in a quarter of the draws
                // besides its share of the others.
                length = 5 + (rng.Below(4) == 0 ? 254 : rng.Below(255));
                limit = window;
            }
            if (length > left) {
                // Cutting a longer match down to 3 or 4 could leave it with an offset beyond the
                // limit for that length, so the token is drawn again instead.
                if (left < 5) continue;
                length = left;
            }
            limit = std::min(std::min(limit, window), pos);
            uint32_t r = rng.Below(10);
            // One draw in ten takes the farthest offset allowed and one an offset of at most 8,
            // which often overlaps the match's own output.
            uint32_t offset = r == 0 ? limit : r == 1 ? 1 + rng.Below(std::min(limit, 8u))
                                                       : 1 + rng.Below(limit);
            t.push_back({length, offset, 0});
            pos += length;
            left -= length;
        }
        frames.push_back(t);
    }
    return frames;
}

std::vector<uint8_t> ApplyTokens(const std::vector<FrameTokens> &frames)
{
    std::vector<uint8_t> out;
    for (const FrameTokens &f : frames)
        for (const Token &t : f) {
            if (t.length == 0) {
                out.push_back(t.literal);
                continue;
            }
            // Copying byte by byte lets a match read what it has just written: offset 1 with
            // length 5 repeats the last byte five times.
            for (uint32_t k = 0; k < t.length; k++) out.push_back(out[out.size() - t.offset]);
        }
    return out;
}

std::vector<CabWriteFrame> EncodeTokens(int windowBits, const std::vector<FrameTokens> &frames)
{
    QuantumEncoder enc(windowBits);
    std::vector<CabWriteFrame> out;
    for (const FrameTokens &f : frames) {
        enc.BeginFrame();
        uint32_t size = 0;
        for (const Token &t : f) {
            if (t.length == 0) {
                enc.Literal(t.literal);
                size++;
            } else {
                if (!enc.Match(t.length, t.offset)) abort();
                size += t.length;
            }
        }
        CabWriteFrame frame;
        frame.data = enc.EndFrame();
        frame.uncompressedSize = (uint16_t)size;
        out.push_back(frame);
    }
    return out;
}

bool DecodeFrames(void *handle, const std::vector<CabWriteFrame> &frames, std::vector<uint8_t> &out,
                  int *status)
{
    std::vector<uint8_t> buffer(32768);
    for (const CabWriteFrame &f : frames) {
        uint32_t length = f.uncompressedSize;
        // The expected size goes in through length, and the size the decoder reports comes back in
        // it.
        int s = QuantumDecompress(handle, f.data.data(), (uint32_t)f.data.size(), buffer.data(), &length);
        if (status) *status = s;
        if (s != DEC_OK) return false;
        if (length != f.uncompressedSize) return false;
        out.insert(out.end(), buffer.begin(), buffer.begin() + length);
    }
    return true;
}

bool DecodeFolder(int windowBits, const std::vector<CabWriteFrame> &frames, std::vector<uint8_t> &out)
{
    void *handle = nullptr;
    if (TestCreate((uint32_t)windowBits, &handle) != DEC_OK) return false;
    bool ok = DecodeFrames(handle, frames, out);
    // The handle is destroyed even when decoding failed, and a failed destroy fails the whole
    // call.
    return QuantumDestroy(handle) == DEC_OK && ok;
}
