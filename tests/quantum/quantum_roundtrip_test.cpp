// Round trips through the encoder and the decoder: whole folders of several
// data kinds at several window sizes, and token streams that use every kind
// of match with offsets up to the window size, over many frames.
#include <gtest/gtest.h>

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
    const char *names[] = {"text", "random", "runs", "far"};
    for (int bits : {10, 12, 15, 16, 18, 21}) {
        for (DataKind kind : {DATA_TEXT, DATA_RANDOM, DATA_RUNS, DATA_FAR}) {
            uint32_t window = 1u << bits;
            if (kind == DATA_FAR && bits > 17) continue;
            size_t size = kind == DATA_FAR ? window + 70000 : 100000;
            std::vector<uint8_t> data = MakeData(kind, size, window, (uint64_t)bits * 10 + kind);
            auto frames = QuantumEncodeFolder(data, bits);
            ASSERT_EQ(frames.size(), (size + 32767) / 32768);
            std::vector<uint8_t> out;
            testIo = TestIo();
            ASSERT_TRUE(DecodeFolder(bits, frames, out)) << names[kind] << " w" << bits;
            EXPECT_TRUE(out == data) << names[kind] << " w" << bits;
            if (kind == DATA_RANDOM) {
                EXPECT_LT(Compressed(frames), size + size / 20);
            } else {
                EXPECT_LT(Compressed(frames), size / 2) << names[kind] << " w" << bits;
            }
        }
    }
}

TEST(QuantumRoundTrip, EmptyAndTinyFolders)
{
    for (size_t size : {0, 1, 2, 3, 259, 32768, 32769}) {
        std::vector<uint8_t> data = MakeData(DATA_TEXT, size, 1024, size);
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
        testIo = TestIo();
        ASSERT_TRUE(DecodeFolder(bits, frames, out)) << bits;
        EXPECT_TRUE(out == ApplyTokens(tokens)) << bits;
    }
}

} // namespace
