// Round trips through the encoder and the decoder: whole folders of several
// data kinds at several window sizes, and token streams that use every kind
// of match with offsets up to the window size, over many frames.
#include <gtest/gtest.h>

#include <algorithm>

#include "quantum_test_util.h"

namespace {

size_t Compressed(const std::vector<CabWriteFrame> &frames)
{
    size_t n = 0;
    for (auto &f : frames) n += f.data.size();
    return n;
}

TEST(QuantumRoundTrip, FoldersOfEveryDataKind)
{
    for (int bits : {10, 12, 15, 16, 18, 21}) {
        for (int kind = 0; kind < 4; kind++) {
            const bool far = kind == 3, random = kind == 1;
            const char *name = kMixedDataNames[kind];
            uint32_t window = 1u << bits;
            if (far && bits > 17) continue;
            size_t size = far ? window + 70000 : 100000;
            std::vector<uint8_t> data = MakeMixedData(kind, size, window, bits * 10 + kind);
            auto frames = QuantumEncodeFolder(data, bits);
            ASSERT_EQ(frames.size(), (size + 32767) / 32768);
            std::vector<uint8_t> out;
            ResetTestIo();
            ASSERT_TRUE(DecodeFolder(bits, frames, out)) << name << " w" << bits;
            EXPECT_TRUE(out == data) << name << " w" << bits;
            if (random) {
                EXPECT_LT(Compressed(frames), size + size / 20);
            } else {
                EXPECT_LT(Compressed(frames), size / 2) << name << " w" << bits;
            }
        }
    }
}

TEST(QuantumRoundTrip, EmptyAndTinyFolders)
{
    for (size_t size : {0, 1, 2, 3, 259, 32768, 32769}) {
        std::vector<uint8_t> data = MakeData(DataKind::Words, size, (uint32_t)size);
        auto frames = QuantumEncodeFolder(data, 10);
        std::vector<uint8_t> out;
        ASSERT_TRUE(DecodeFolder(10, frames, out)) << size;
        EXPECT_TRUE(out == data) << size;
    }
}

// Every window size; the folder runs a little past one window, so that the
// last frames copy from offsets equal to the window size.
TEST(QuantumRoundTrip, TokenStreamsReachTheWholeWindow)
{
    for (int bits = 10; bits <= 21; bits++) {
        uint32_t window = 1u << bits;
        std::vector<uint32_t> sizes;
        for (uint32_t total = 0; total < window + 40000; total += sizes.back())
            sizes.push_back(sizes.size() % 7 == 3 ? 1234 : 32768);
        auto tokens = MakeTokens(bits, sizes, (uint64_t)bits);
        bool reach[3] = {false, false, false}; // length 3 at 4096, 4 at 2^18, long at the window
        for (auto &f : tokens)
            for (auto &t : f) {
                reach[0] |= t.length == 3 && t.offset == std::min(window, 4096u);
                reach[1] |= t.length == 4 && t.offset == std::min(window, 1u << 18);
                reach[2] |= t.length >= 5 && t.offset == window;
            }
        EXPECT_TRUE(reach[0] && reach[1] && reach[2]) << bits;
        auto frames = EncodeTokens(bits, tokens);
        std::vector<uint8_t> out;
        ResetTestIo();
        ASSERT_TRUE(DecodeFolder(bits, frames, out)) << bits;
        EXPECT_TRUE(out == ApplyTokens(tokens)) << bits;
    }
}

// The match copies' shortcuts at their edges, in a window of 1024 bytes:
// sources before the frame (from the window, across its end, and reaching
// into the frame), offsets 1 to 9 around the eight-byte copies, and
// matches that end at or just before the frame's end, where no copy may
// write past it.
TEST(QuantumRoundTrip, MatchCopiesAtTheirEdges)
{
    TestRng rng(11);
    auto literals = [&](FrameTokens &f, int n) {
        for (int k = 0; k < n; k++) f.push_back({0, 0, (uint8_t)rng.Next()});
    };
    std::vector<FrameTokens> frames(3);
    literals(frames[0], 1500); // the window's write position has wrapped
    // Frame 1 starts at position 1500, window index 476.
    FrameTokens &f = frames[1];
    f.push_back({10, 480, 0}); // window indexes 1020 to 1023, then 0 to 5
    f.push_back({5, 10, 0});   // offset = produced: the frame's first bytes
    f.push_back({6, 16, 0});   // one byte before the frame, then five in it
    f.push_back({40, 1024, 0}); // the whole window back, across the frame start
    literals(f, 3);
    // Offsets around the copies' chunks of 8 and 16 bytes.
    for (uint32_t offset : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 15u, 16u, 17u})
        for (uint32_t length : {3u, 4u, 7u, 8u, 9u, 16u, 17u, 259u}) f.push_back({length, offset, 0});
    // Frame 2: matches ending at the frame's end, with 0, 6, 7, 14 and 15
    // bytes of room after them in turn (a frame's worth each, the last one
    // decoded).
    literals(frames[2], 20);
    for (uint32_t length : {5u, 8u, 13u}) frames[2].push_back({length, 9, 0});
    std::vector<FrameTokens> all = frames;
    for (uint32_t room : {0u, 6u, 7u, 14u, 15u}) {
        all.push_back(frames[2]);
        all.back().push_back({17, 20, 0}); // chunked copies end up to 15 bytes past it
        if (room) all.back().push_back({room, 100, 0});
    }
    std::vector<uint8_t> want = ApplyTokens(all);
    auto encoded = EncodeTokens(10, all);
    for (bool onDisk : {false, true}) {
        ResetTestIo();
        if (onDisk) TestHeap::refuseSize = 1024;
        void *handle = nullptr;
        ASSERT_EQ(TestCreate(10, &handle), DEC_OK);
        std::vector<uint8_t> out;
        for (const CabWriteFrame &e : encoded) {
            // Nothing may be written behind the frame.
            std::vector<uint8_t> buffer(e.uncompressedSize + 16, 0xE7);
            uint32_t length = e.uncompressedSize;
            ASSERT_EQ(QuantumDecompress(handle, e.data.data(), (uint32_t)e.data.size(), buffer.data(), &length),
                      DEC_OK);
            EXPECT_EQ(std::count(buffer.begin() + length, buffer.end(), 0xE7), 16) << onDisk;
            out.insert(out.end(), buffer.begin(), buffer.begin() + length);
        }
        EXPECT_EQ(QuantumDestroy(handle), DEC_OK);
        EXPECT_TRUE(out == want) << onDisk;
    }
}

} // namespace
