// Encoder to decoder round trips over varied data, every window size and
// every block type, with the encoder's statistics proving what was used.
#include <gtest/gtest.h>

#include <string.h>

#include "lzx_test_util.h"

namespace {

const DataKind kKinds[] = {DataKind::Words, DataKind::Records, DataKind::Random, DataKind::X86,
                           DataKind::LongRuns};

LzxEncodeOptions Blocks(std::vector<int> types, std::vector<uint32_t> sizes)
{
    LzxEncodeOptions o;
    o.blockTypes = types;
    o.blockSizes = sizes;
    return o;
}

}  // namespace

// Every window size with each block type, over each kind of data, 100000
// bytes (four frames, the last one short).
class LzxWindows : public ::testing::TestWithParam<int> {};

TEST_P(LzxWindows, EveryBlockTypeAndKindOfData)
{
    const LzxEncodeOptions configs[] = {
        Blocks({LZXENC_VERBATIM}, {32768}),
        Blocks({LZXENC_ALIGNED}, {50000}),
        Blocks({LZXENC_UNCOMPRESSED}, {40001}),
        Blocks({LZXENC_VERBATIM, LZXENC_ALIGNED, LZXENC_UNCOMPRESSED}, {7777, 30000, 1, 0, 12345}),
    };
    const int bits = GetParam();
    for (DataKind kind : kKinds) {
        std::vector<uint8_t> data = MakeData(kind, 100000, (uint32_t)bits);
        for (size_t c = 0; c < sizeof configs / sizeof configs[0]; c++) {
            EXPECT_TRUE(LzxTestRoundTrip(data, bits, configs[c]))
                << "window 2^" << bits << ", " << DataKindName(kind) << ", config " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LzxRoundTrip, LzxWindows, ::testing::Range(15, 22));

// Every frame of coded folders cut by 1 to 6 bytes, after the frames before
// it whole: each frame fails. A frame's last byte is used: an uncompressed
// byte, or the second byte of the stream's last word, which holds that
// word's first 8 bits (the filler after the last bit is less than a word).
// The one exception is the filler byte after an odd uncompressed block that
// ends the folder: without it the frame passes, with the right bytes.
TEST(LzxRoundTrip, FramesCutShortFail)
{
    LzxEncodeOptions mixed = Blocks({LZXENC_VERBATIM, LZXENC_ALIGNED}, {20000, 9000});
    mixed.translate = true;
    struct Case {
        const char *name;
        std::vector<uint8_t> data;
        LzxEncodeOptions options;
    } cases[] = {
        {"text, verbatim", MakeData(DataKind::Words, 4 * 32768 + 5000, 21), Blocks({LZXENC_VERBATIM}, {32768})},
        {"x86, aligned and verbatim", MakeData(DataKind::X86, 4 * 32768 + 5000, 22), mixed},
        {"binary, coded and uncompressed", MakeData(DataKind::Records, 4 * 32768 + 5000, 23),
         Blocks({LZXENC_ALIGNED, LZXENC_UNCOMPRESSED}, {30001, 5001})},
    };
    int refused = 0;
    for (const Case &c : cases) {
        std::vector<CabWriteFrame> frames = LzxEncodeFolder(c.data, 17, c.options);
        ASSERT_GE(frames.size(), 5u) << c.name;
        for (size_t f = 0; f < frames.size(); f++) {
            for (size_t cut = 1; cut <= 6 && cut <= frames[f].data.size(); cut++) {
                SCOPED_TRACE(std::string(c.name) + ", frame " + std::to_string(f) + " cut by " +
                             std::to_string(cut));
                std::vector<CabWriteFrame> head(frames.begin(), frames.begin() + f + 1);
                head.back().data.resize(head.back().data.size() - cut);
                void *h = LzxTestCreate(1u << 17);
                std::vector<uint8_t> out;
                size_t failed = 99;
                bool ok = LzxTestDecode(h, head, out, &failed);
                LzxDestroy(h);
                if (ok) {
                    EXPECT_EQ(cut, 1u);
                    EXPECT_EQ(f + 1, frames.size());
                    EXPECT_TRUE(std::equal(out.begin(), out.end(), c.data.begin()));
                } else {
                    EXPECT_EQ(failed, f);
                    refused++;
                }
            }
        }
    }
    EXPECT_GE(refused, 3 * 5 * 6 - 1);
}

// The encoder's statistics show that the round trips above and below go
// through every coding feature, not only through literals.
TEST(LzxRoundTrip, EveryCodingFeatureIsUsed)
{
    std::vector<uint8_t> data = MakeData(DataKind::Words, 300000, 1);
    std::vector<uint8_t> bin = MakeData(DataKind::Records, 300000, 2);
    data.insert(data.end(), bin.begin(), bin.end());
    LzxEncodeOptions o;
    o.blockTypes = {LZXENC_ALIGNED, LZXENC_VERBATIM};
    o.blockSizes = {65536, 20000};
    LzxEncodeStats st;
    EXPECT_TRUE(LzxTestRoundTrip(data, 15, o, &st));
    EXPECT_GT(st.pretreeRuns[0], 0u);
    EXPECT_GT(st.pretreeRuns[1], 0u);
    EXPECT_GT(st.pretreeRuns[2], 0u);
    EXPECT_GT(st.repeatSlots[0], 0u);
    EXPECT_GT(st.repeatSlots[1], 0u);
    EXPECT_GT(st.repeatSlots[2], 0u);
    EXPECT_GT(st.alignedOffsets, 0u);
    EXPECT_EQ(st.longestMatch, 257u);
    EXPECT_EQ(st.largestSlot, 29u);  // the last slot of a 2^15 window
    EXPECT_GT(st.longestCode, 10u);  // codes beyond the 10-bit main table
    EXPECT_GT(st.blocks[LZXENC_ALIGNED], 5u);
}

TEST(LzxRoundTrip, CallTranslation)
{
    std::vector<uint8_t> code = MakeData(DataKind::X86, 200000, 9);
    for (int bits : {15, 16, 21}) {
        LzxEncodeOptions o;
        o.translate = true;
        o.translationSize = bits == 21 ? 12000000 : 150000;
        o.blockTypes = {LZXENC_VERBATIM, LZXENC_UNCOMPRESSED, LZXENC_ALIGNED};
        o.blockSizes = {40000, 777, 33333};
        LzxEncodeStats st;
        EXPECT_TRUE(LzxTestRoundTrip(code, bits, o, &st)) << bits;
        EXPECT_GT(st.translatedCalls, 10000u);
    }
}

// Forced features: zero runs coded with 19, uncompressed headers that set
// other repeated offsets, and no plain matches at all (repeats only).
TEST(LzxRoundTrip, ForcedFeatures)
{
    std::vector<uint8_t> data = MakeData(DataKind::Records, 120000, 5);
    LzxEncodeOptions runs19;
    runs19.zeroRunsAs19 = true;
    EXPECT_TRUE(LzxTestRoundTrip(data, 16, runs19));
    LzxEncodeOptions repeats;
    repeats.blockTypes = {LZXENC_UNCOMPRESSED, LZXENC_VERBATIM};
    repeats.blockSizes = {1001, 15000};
    repeats.uncompressedRepeats = {16, 12, 4};
    LzxEncodeStats st;
    EXPECT_TRUE(LzxTestRoundTrip(data, 16, repeats, &st));
    EXPECT_GT(st.repeatSlots[1] + st.repeatSlots[2], 0u);
    LzxEncodeOptions noChain;
    noChain.maxChain = 0;
    EXPECT_TRUE(LzxTestRoundTrip(MakeData(DataKind::LongRuns, 80000, 2), 15, noChain));
}

TEST(LzxRoundTrip, EmptyAndMultiMegabyte)
{
    EXPECT_TRUE(LzxEncodeFolder({}, 15, LzxEncodeOptions()).empty());
    std::vector<uint8_t> big;
    for (uint32_t seed = 0; big.size() < (3u << 20); seed++) {
        std::vector<uint8_t> part = seed % 3 == 0 ? MakeData(DataKind::Words, 400000, seed)
                                  : seed % 3 == 1 ? MakeData(DataKind::Records, 300000, seed)
                                                  : MakeData(DataKind::X86, 200000, seed);
        big.insert(big.end(), part.begin(), part.end());
    }
    LzxEncodeOptions o;
    o.translate = true;
    o.blockTypes = {LZXENC_VERBATIM, LZXENC_ALIGNED, LZXENC_UNCOMPRESSED};
    o.blockSizes = {500000, 250000, 70001};
    for (int bits : {15, 21}) EXPECT_TRUE(LzxTestRoundTrip(big, bits, o)) << bits;
    // One byte, and exactly one frame.
    EXPECT_TRUE(LzxTestRoundTrip({42}, 17, LzxEncodeOptions()));
    EXPECT_TRUE(LzxTestRoundTrip(MakeData(DataKind::Words, 32768, 8), 17, LzxEncodeOptions()));
}

// The encoder's own pieces against the format's values.
TEST(LzxEncoder, CodeLengthsAreLimitedAndComplete)
{
    // Fibonacci frequencies make Huffman's tree as deep as it can be.
    std::vector<uint32_t> fib(40);
    fib[0] = fib[1] = 1;
    for (size_t i = 2; i < fib.size(); i++) fib[i] = fib[i - 1] + fib[i - 2];
    for (int limit : {7, 15, 16}) {
        size_t n = limit == 7 ? 8 : limit == 15 ? 20 : 40;  // aligned, pretree, main
        std::vector<uint32_t> freq(fib.begin(), fib.begin() + n);
        std::vector<uint8_t> lengths = LzxEncodeCodeLengths(freq, limit);
        uint64_t kraft = 0;
        for (uint8_t l : lengths) {
            EXPECT_GE(l, 1);
            EXPECT_LE(l, limit);
            kraft += 1ull << (16 - l);
        }
        EXPECT_EQ(kraft, 65536u) << limit;
    }
    EXPECT_EQ(LzxEncodeCodeLengths({0, 0, 5, 0}, 16), std::vector<uint8_t>({1, 0, 1, 0}));
    EXPECT_EQ(LzxEncodeCodeLengths({0, 0, 0}, 16), std::vector<uint8_t>({0, 0, 0}));
}

// The forward translation gives back the stored value of each range the
// decoder tells apart (E8 at offset 100, size 65536): the relative target
// inside the file, a negative one not below -offset, and the two left alone.
TEST(LzxEncoder, ForwardTranslationRestoresEachRange)
{
    const uint32_t cases[][2] = {{412, 512},
                                 {65520, (uint32_t)-16},
                                 {65536, 65536},
                                 {(uint32_t)-101, (uint32_t)-101}};
    for (const auto &c : cases) {
        std::vector<uint8_t> frame(200, 0);
        frame[100] = 0xE8;
        memcpy(&frame[101], &c[0], 4);
        LzxEncodeTranslate(frame.data(), 200, 0, 65536);
        uint32_t v;
        memcpy(&v, &frame[101], 4);
        EXPECT_EQ(v, c[1]) << (int32_t)c[0];
    }
}
