// MSZIP's side of the decoder contract (the rest, shared by every decoder,
// is in tests/contract): the maximum output the size query settles on, and
// the input and room limits that follow from it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "decoder.h"
#include "test_heap.h"

namespace {

class Contract : public ::testing::Test {
  protected:
    void SetUp() override
    {
        TestHeap::Reset();
        live = TestHeap::live;
    }
    void TearDown() override { EXPECT_EQ(TestHeap::live, live) << "blocks left allocated"; }
    int live = 0;
};

TEST_F(Contract, SizeQueryClampsTheMaximumOutput)
{
    struct Case {
        uint32_t in, out;
    } cases[] = {{0, 32768}, {1, 1}, {1000, 1000}, {32768, 32768}, {32769, 32768}, {0xFFFFFFFFu, 32768}};
    for (const Case &c : cases) {
        uint32_t maxOutput = c.in, inputSize = 0;
        EXPECT_EQ(MszipCreate(&maxOutput, 0, 0, &inputSize, 0), DEC_OK);
        EXPECT_EQ(maxOutput, c.out) << c.in;
    }
}

TEST_F(Contract, InputLimitFollowsTheMaximumOutput)
{
    std::vector<uint8_t> out(32768);
    for (uint32_t maxOutput : {32768u, 1000u}) {
        uint32_t m = maxOutput, inputSize;
        void *handle;
        ASSERT_EQ(MszipCreate(&m, TestHeap::Alloc, TestHeap::Free, &inputSize, &handle), DEC_OK);
        // A stored block with as many bytes as fit behind its header.
        std::vector<uint8_t> frame(inputSize + 1, 'x');
        uint32_t len = inputSize - 7;
        uint8_t head[] = {'C', 'K', 0x01, (uint8_t)len, (uint8_t)(len >> 8), (uint8_t)~len, (uint8_t)(~len >> 8)};
        memcpy(frame.data(), head, sizeof head);
        uint32_t length = 32768;
        EXPECT_EQ(MszipDecompress(handle, frame.data(), inputSize + 1, out.data(), &length), DEC_TOO_LARGE);
        length = 32768;
        EXPECT_EQ(MszipDecompress(handle, frame.data(), inputSize, out.data(), &length), DEC_OK);
        // 32773 bytes would not fit into 32768; with a maximum of 1000 the
        // room is 1000 whatever the caller offers.
        EXPECT_EQ(length, maxOutput == 32768 ? 32768u : 1000u);
        EXPECT_EQ(MszipDestroy(handle), DEC_OK);
    }
}

}  // namespace
