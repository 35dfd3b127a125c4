// What the Quantum decoder adds to the contract every decoder keeps (window
// sizes and the input size they need, its tag, a lowered maximum frame, a
// refused window without file functions) and the frame loop's edge cases:
// empty frames, input that ends exactly at the last bit or one bit short,
// matches that overrun the frame, history across frames.
#include <gtest/gtest.h>

#include "quantum/quantum_state.h"
#include "quantum_test_util.h"

namespace {

class QuantumDecoderTest : public ::testing::Test {
protected:
    void SetUp() override { ResetTestIo(); }
    void TearDown() override
    {
        if (handle) {
            EXPECT_EQ(QuantumDestroy(handle), DEC_OK);
        }
        EXPECT_TRUE(TestHeap::live == 0) << "blocks left allocated";
    }
    int Decode(const std::vector<uint8_t> &input, uint32_t size, std::vector<uint8_t> *out = nullptr)
    {
        std::vector<uint8_t> buffer(32768, 0xAA);
        uint32_t length = size;
        int s = QuantumDecompress(handle, input.data(), (uint32_t)input.size(), buffer.data(), &length);
        EXPECT_EQ(length, size); // never written
        if (out) out->assign(buffer.begin(), buffer.begin() + std::max<uint32_t>(size, 400));
        return s;
    }
    void *handle = nullptr;
};

TEST(QuantumSizeQuery, WindowBitsAndSizes)
{
    struct {
        uint32_t bits, maxIn, status, maxOut, inSize;
    } cases[] = {
        {9, 32768, DEC_BAD_WINDOW, 32768, 0},  {22, 32768, DEC_BAD_WINDOW, 32768, 0},
        {10, 32768, DEC_OK, 32768, 43008},     {21, 32768, DEC_OK, 32768, 43008},
        {15, 0, DEC_OK, 32768, 43008},         {15, 65536, DEC_OK, 32768, 43008},
        {15, 1000, DEC_OK, 1000, 11240},       {0, 0, DEC_BAD_WINDOW, 0, 0},
    };
    for (auto c : cases) {
        uint32_t maxOut = c.maxIn, inSize = 0;
        DecoderConfig config = {c.bits, 0};
        EXPECT_EQ(QuantumCreate(&maxOut, &config, nullptr, nullptr, &inSize, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr),
                  (int)c.status)
            << c.bits;
        EXPECT_EQ(maxOut, c.maxOut) << c.bits;
        EXPECT_EQ(inSize, c.inSize) << c.bits;
    }
}

// The window is exactly as large as asked, and destroying the handle gives
// back every block (the fixture checks that nothing stays allocated).
TEST_F(QuantumDecoderTest, WindowIsAsLargeAsAskedAndDestroyFreesAll)
{
    ASSERT_EQ(TestCreate(12, &handle), DEC_OK);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(TestHeap::SizeOf(quantum.window), 4096u);
    EXPECT_EQ(QuantumDestroy(handle), DEC_OK);
    handle = nullptr;
}

// Without file functions a refused window cannot move to the temporary file.
TEST_F(QuantumDecoderTest, RefusedWindowWithoutFileFunctionsFailsCreation)
{
    TestHeap::failAfter = 1; // a handle, but no window
    EXPECT_EQ(TestCreate(15, &handle, 32768, false), DEC_NO_MEMORY);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(QuantumDecoderTest, FrameAboveTheMaximumIsRefusedAndChangesNothing)
{
    ASSERT_EQ(TestCreate(12, &handle, 1000), DEC_OK);
    auto tokens = MakeTokens(12, {1000}, 5);
    auto frames = EncodeTokens(12, tokens);
    EXPECT_EQ(Decode(frames[0].data, 1001), DEC_TOO_LARGE);
    std::vector<uint8_t> out;
    ASSERT_EQ(Decode(frames[0].data, 1000, &out), DEC_OK);
    out.resize(1000);
    EXPECT_EQ(out, ApplyTokens(tokens));
}

// Worked by hand: over 0xFF bytes the fresh selector yields 0 (two shifts),
// then literal model 0 yields 0 (six shifts): 16 + 2 + 6 = 24 bits.
TEST_F(QuantumDecoderTest, HandWorkedFrameNeedsExactlyItsBits)
{
    ASSERT_EQ(TestCreate(10, &handle), DEC_OK);
    std::vector<uint8_t> out;
    EXPECT_EQ(Decode({0xFF, 0xFF}, 1), DEC_DATA_ERROR);
    ASSERT_EQ(QuantumReset(handle), DEC_OK);
    EXPECT_EQ(Decode({0xFF, 0xFF, 0xFF}, 1, &out), DEC_OK);
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0xAA); // nothing beyond the frame

    // The encoder's count for the same symbols agrees.
    QuantumEncoder enc(10);
    enc.BeginFrame();
    enc.Literal(0);
    uint32_t bits = 0;
    EXPECT_EQ(enc.EndFrame(&bits).size(), 3u);
    EXPECT_EQ(bits, 24u);
}

TEST_F(QuantumDecoderTest, EmptyFrameStillStartsTheCoder)
{
    ASSERT_EQ(TestCreate(10, &handle), DEC_OK);
    EXPECT_EQ(Decode({}, 0), DEC_DATA_ERROR);
    EXPECT_EQ(Decode({0x12}, 0), DEC_DATA_ERROR);
    EXPECT_EQ(Decode({0x12, 0x34}, 0), DEC_OK);
    EXPECT_EQ(Decode({0x12, 0x34, 0x56}, 0), DEC_OK);
}

// Frames whose bit count is a multiple of 8 end exactly at their last byte;
// those with one bit over a multiple of 8 need one bit of their last byte.
// Either way, one byte less leaves the coder short and fails the frame.
TEST_F(QuantumDecoderTest, InputEndingAtTheLastBitAndOneBitShort)
{
    ASSERT_EQ(TestCreate(14, &handle), DEC_OK);
    bool seen[2] = {false, false};
    for (uint64_t seed = 1; seed < 400 && !(seen[0] && seen[1]); seed++) {
        auto tokens = MakeTokens(14, {50 + (uint32_t)seed}, seed);
        QuantumEncoder enc(14);
        enc.BeginFrame();
        for (const Token &t : tokens[0]) t.length ? (void)enc.Match(t.length, t.offset) : enc.Literal(t.literal);
        uint32_t bits = 0;
        std::vector<uint8_t> data = enc.EndFrame(&bits);
        ASSERT_EQ(data.size(), (bits + 7) / 8);
        uint32_t rest = bits % 8;
        if (rest > 1 || seen[rest]) continue;
        seen[rest] = true;
        uint32_t size = 50 + (uint32_t)seed;
        std::vector<uint8_t> out;
        ASSERT_EQ(QuantumReset(handle), DEC_OK);
        ASSERT_EQ(Decode(data, size, &out), DEC_OK) << "seed " << seed;
        out.resize(size);
        EXPECT_EQ(out, ApplyTokens(tokens));
        std::vector<uint8_t> cut(data.begin(), data.end() - 1);
        ASSERT_EQ(QuantumReset(handle), DEC_OK);
        EXPECT_EQ(Decode(cut, size), DEC_DATA_ERROR) << "seed " << seed << " bits " << bits;
    }
    EXPECT_TRUE(seen[0] && seen[1]);
}

TEST_F(QuantumDecoderTest, MatchLongerThanTheRestOfTheFrameProducesNothing)
{
    ASSERT_EQ(TestCreate(12, &handle), DEC_OK);
    QuantumEncoder enc(12);
    enc.BeginFrame();
    for (int i = 0; i < 100; i++) enc.Literal((uint8_t)(i * 7));
    ASSERT_TRUE(enc.Match(259, 1)); // length slot 26: base 254, no extra bits
    std::vector<uint8_t> data = enc.EndFrame();

    std::vector<uint8_t> out;
    EXPECT_EQ(Decode(data, 100 + 258, &out), DEC_DATA_ERROR);
    for (int i = 0; i < 100; i++) ASSERT_EQ(out[i], (uint8_t)(i * 7));
    for (int i = 100; i < 358; i++) ASSERT_EQ(out[i], 0xAA) << i;

    ASSERT_EQ(QuantumReset(handle), DEC_OK); // exactly the rest: fine
    ASSERT_EQ(Decode(data, 100 + 259, &out), DEC_OK);
    for (int i = 100; i < 359; i++) ASSERT_EQ(out[i], out[99]) << i;
}

TEST_F(QuantumDecoderTest, SecondFrameCopiesFromTheFirstWithItsOwnCoder)
{
    ASSERT_EQ(TestCreate(16, &handle), DEC_OK);
    std::vector<FrameTokens> tokens(2);
    TestRng rng(3);
    for (int i = 0; i < 3000; i++) tokens[0].push_back({0, 0, (uint8_t)rng.Next()});
    tokens[1] = {{259, 3000, 0}, {3, 2999, 0}, {4, 1, 0}, {5, 2500, 0}, {0, 0, 'x'}, {200, 3266, 0}};
    auto frames = EncodeTokens(16, tokens);
    std::vector<uint8_t> out;
    ASSERT_TRUE(DecodeFrames(handle, frames, out));
    EXPECT_EQ(out, ApplyTokens(tokens));
    EXPECT_TRUE(std::equal(out.begin() + 3000, out.begin() + 3259, out.begin()));

    // The second frame alone, after a reset, refers to bytes never written
    // in this folder: it decodes (in memory, as zeros) to something else.
    ASSERT_EQ(QuantumReset(handle), DEC_OK);
    std::vector<uint8_t> alone;
    std::vector<CabWriteFrame> second = {frames[1]};
    DecodeFrames(handle, second, alone);
    EXPECT_NE(alone, std::vector<uint8_t>(out.begin() + 3000, out.end()));
}

} // namespace
