// MSZIP folders made by zlib (raw DEFLATE) must decode byte for byte: every
// level, every strategy, four kinds of data, frame-sized edge sizes, frames
// that chain their history and frames that stand alone.
#include <gtest/gtest.h>
#include <zlib.h>

#include <tuple>

#include "decoder.h"
#include "mszip_frames.h"

namespace {

void ExpectRoundTrip(const Bytes &data, int level, int strategy, bool chained)
{
    std::vector<Bytes> frames = ZlibFrames(data, level, strategy, chained);
    ASSERT_EQ(frames.size(), data.empty() ? 1u : (data.size() + 32767) / 32768);
    Bytes out;
    size_t failed = 0;
    ASSERT_EQ(DecodeFrames(frames, &out, &failed), DEC_OK) << "frame " << failed;
    ASSERT_EQ(out.size(), data.size());
    EXPECT_TRUE(out == data) << "output differs";
}

const DataKind kKinds[] = {DataKind::Text, DataKind::Binary, DataKind::Random, DataKind::Runs};

// ---- levels x data x chaining ----------------------------------------------------
class Levels : public ::testing::TestWithParam<std::tuple<int, DataKind, bool>> {};

TEST_P(Levels, DecodesZlibOutput)
{
    int level = std::get<0>(GetParam());
    DataKind kind = std::get<1>(GetParam());
    bool chained = std::get<2>(GetParam());
    // Three full frames and a short one.
    ExpectRoundTrip(MakeData(kind, 3 * 32768 + 12345, level + 1), level, Z_DEFAULT_STRATEGY, chained);
}

INSTANTIATE_TEST_SUITE_P(Zlib, Levels,
                         ::testing::Combine(::testing::Range(0, 10), ::testing::ValuesIn(kKinds), ::testing::Bool()),
                         [](const auto &info) {
                             return "level" + std::to_string(std::get<0>(info.param)) + "_" +
                                    DataKindName(std::get<1>(info.param)) +
                                    (std::get<2>(info.param) ? "_chained" : "_independent");
                         });

// ---- strategies x data -------------------------------------------------------------
class Strategies : public ::testing::TestWithParam<std::tuple<int, DataKind>> {};

std::string StrategyCaseName(const ::testing::TestParamInfo<std::tuple<int, DataKind>> &info)
{
    static const char *names[] = {"default", "filtered", "huffman", "rle", "fixed"};
    return std::string(names[std::get<0>(info.param)]) + "_" + DataKindName(std::get<1>(info.param));
}

TEST_P(Strategies, DecodesZlibOutput)
{
    int strategy = std::get<0>(GetParam());
    DataKind kind = std::get<1>(GetParam());
    Bytes data = MakeData(kind, 5 * 32768 + 7, 42);
    ExpectRoundTrip(data, 9, strategy, true);
    ExpectRoundTrip(data, 1, strategy, false);
}

INSTANTIATE_TEST_SUITE_P(Zlib, Strategies,
                         ::testing::Combine(::testing::Values(Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE,
                                                              Z_FIXED),
                                            ::testing::ValuesIn(kKinds)),
                         StrategyCaseName);

// ---- sizes around the frame size ----------------------------------------------------
class Sizes : public ::testing::TestWithParam<std::tuple<size_t, DataKind>> {};

TEST_P(Sizes, DecodesZlibOutput)
{
    size_t size = std::get<0>(GetParam());
    DataKind kind = std::get<1>(GetParam());
    Bytes data = MakeData(kind, size, 7);
    ExpectRoundTrip(data, 6, Z_DEFAULT_STRATEGY, true);
    ExpectRoundTrip(data, 6, Z_DEFAULT_STRATEGY, false);
}

INSTANTIATE_TEST_SUITE_P(Zlib, Sizes,
                         ::testing::Combine(::testing::Values(0, 1, 32767, 32768, 32769, 65536, 3 * 1024 * 1024 + 5),
                                            ::testing::Values(DataKind::Text, DataKind::Binary, DataKind::Random)),
                         [](const auto &info) {
                             return "size" + std::to_string(std::get<0>(info.param)) + "_" +
                                    DataKindName(std::get<1>(info.param));
                         });

// The chained folders above are only a proof of the history if their frames
// really reach back into the previous frame: decoded alone, over a cleared
// buffer, a later frame must come out different.
TEST(ZlibChained, LaterFramesNeedThePreviousFrame)
{
    Bytes data = MakeData(DataKind::Text, 2 * 32768, 3);
    std::vector<Bytes> frames = ZlibFrames(data, 9, Z_DEFAULT_STRATEGY, true);
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(gStoredFallbacks, 0);
    Bytes alone;
    ASSERT_EQ(DecodeFrames({frames[1]}, &alone), DEC_OK);
    ASSERT_EQ(alone.size(), 32768u);
    EXPECT_FALSE(std::equal(alone.begin(), alone.end(), data.begin() + 32768));
}

}  // namespace
