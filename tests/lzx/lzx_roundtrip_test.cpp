// Encoder to decoder round trips over varied data, every window size and
// every block type, with the encoder's statistics proving what was used.
#include <gtest/gtest.h>

#include "lzx_test_util.h"

namespace {

struct DataKind {
    const char *name;
    std::vector<uint8_t> (*make)(size_t, uint32_t);
};

const DataKind kKinds[] = {{"text", TestText},     {"binary", TestBinary}, {"random", TestRandom},
                           {"x86", TestX86},       {"runs", TestRuns}};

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
TEST(LzxRoundTrip, EveryWindowBlockTypeAndData)
{
    const LzxEncodeOptions configs[] = {
        Blocks({LZXENC_VERBATIM}, {32768}),
        Blocks({LZXENC_ALIGNED}, {50000}),
        Blocks({LZXENC_UNCOMPRESSED}, {40001}),
        Blocks({LZXENC_VERBATIM, LZXENC_ALIGNED, LZXENC_UNCOMPRESSED}, {7777, 30000, 1, 0, 12345}),
    };
    for (int bits = 15; bits <= 21; bits++) {
        for (const DataKind &kind : kKinds) {
            std::vector<uint8_t> data = kind.make(100000, (uint32_t)bits);
            for (size_t c = 0; c < sizeof configs / sizeof configs[0]; c++) {
                EXPECT_TRUE(LzxTestRoundTrip(data, bits, configs[c]))
                    << "window 2^" << bits << ", " << kind.name << ", config " << c;
            }
        }
    }
}
