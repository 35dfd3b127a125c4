// The disk-backed window: the temporary file request, output identical to
// the in-memory window with every page in memory and with only 4 buffers,
// and every failure of its setup and of its page faults.
#include <gtest/gtest.h>

#include "quantum/quantum_state.h"
#include "quantum_test_util.h"

namespace {

class QuantumPagedTest : public ::testing::Test {
protected:
    void SetUp() override { ResetTestIo(); }
    void TearDown() override
    {
        if (handle) {
            EXPECT_EQ(QuantumDestroy(handle), DEC_OK);
        }
        EXPECT_TRUE(TestHeap::live == 0) << "blocks left allocated";
        EXPECT_EQ(quantumFs.OpenHandles(), 0) << "file left open";
    }
    // The window cannot be had in one piece; limit the page buffers.
    void ForceDisk(uint32_t bits, int buffers = -1)
    {
        TestHeap::refuseSize = 1u << bits;
        TestHeap::quotaSize = sizeof(QuantumPage);
        TestHeap::quotaLeft = buffers;
    }
    void *handle = nullptr;
};

TEST_F(QuantumPagedTest, AsksForTheTemporaryFile)
{
    ForceDisk(16);
    ASSERT_EQ(TestCreate(16, &handle), DEC_OK);
    EXPECT_EQ(quantum.window, nullptr);
    const uint8_t record[6] = {'*', 0, 0x00, 0x00, 0x01, 0x00}; // 65536, little-endian
    EXPECT_EQ(quantumFs.temporaryRequest, std::vector<uint8_t>(record, record + 6));
    EXPECT_EQ(quantumFs.openFlags, 0x8102);
    EXPECT_EQ(quantumFs.openMode, 0x180);
    EXPECT_EQ(quantum.paged.pageCount, 16u);
    EXPECT_EQ(TestHeap::live, 1 + 1 + 16); // handle, table, buffers
    EXPECT_EQ(TestHeap::quotaLeft, -1);
}

// Output identical to the in-memory window for every window size, with a
// buffer for every page and with only 4 (small windows have at most 3 or 4
// pages anyway). Small windows keep their write position and match sources
// on the same bytes although they get 3 pages.
TEST_F(QuantumPagedTest, OutputIdenticalToTheInMemoryWindow)
{
    for (int bits = 10; bits <= 21; bits++) {
        uint32_t window = 1u << bits;
        std::vector<uint32_t> sizes;
        for (uint32_t total = 0; total < window + 40000; total += 32768) sizes.push_back(32768);
        auto tokens = MakeTokens(bits, sizes, 100 + (uint64_t)bits);
        auto frames = EncodeTokens(bits, tokens);
        std::vector<uint8_t> expected = ApplyTokens(tokens);
        for (int buffers : {-1, 4}) {
            if (buffers == 4 && bits > 17) continue; // 4 buffers over 2^17: enough shown at 16 and 17
            ResetTestIo();
            ForceDisk((uint32_t)bits, buffers);
            ASSERT_EQ(TestCreate((uint32_t)bits, &handle), DEC_OK) << bits;
            ASSERT_EQ(quantum.window, nullptr);
            std::vector<uint8_t> out;
            EXPECT_TRUE(DecodeFrames(handle, frames, out)) << bits << " " << buffers;
            EXPECT_TRUE(out == expected) << bits << " " << buffers;
            if (buffers == 4 && bits >= 16) {
                EXPECT_GT(quantumFs.writeCalls, 0) << bits; // write-backs
                EXPECT_GT((int)quantumFs.reads.size(), 0) << bits;  // and pages read back
            }
            if (buffers == -1) {
                EXPECT_EQ(quantumFs.writeCalls + (int)quantumFs.reads.size(), 0) << bits;
            }
            for (const MemSeek &s : quantumFs.seeks) {
                EXPECT_EQ(s.origin, CAB_SEEK_SET);
                EXPECT_EQ(s.offset % 4096, 0);
                EXPECT_LT((uint32_t)s.offset, quantum.paged.pageCount * 4096u);
            }
            EXPECT_EQ(QuantumDestroy(handle), DEC_OK);
            handle = nullptr;
            EXPECT_TRUE(TestHeap::live == 0);
            EXPECT_EQ(quantumFs.closeCalls, 1);
        }
    }
}

TEST_F(QuantumPagedTest, SetupFailures)
{
    struct {
        const char *what;
        bool files, openFails, noTable;
        int buffers, opens;
    } cases[] = {
        {"no open function", false, false, false, -1, 0},
        {"open fails", true, true, false, -1, 1},
        {"no page table", true, false, true, -1, 1},
        {"two buffers", true, false, false, 2, 1},
    };
    for (auto c : cases) {
        ResetTestIo();
        ForceDisk(16, c.buffers);
        quantumFs.failOpenAt = c.openFails ? 0 : -1;
        if (c.noTable) {
            TestHeap::quotaSize = 16 * sizeof(QuantumPageSlot);
            TestHeap::quotaLeft = 0;
        }
        EXPECT_EQ(TestCreate(16, &handle, 32768, c.files), DEC_NO_MEMORY) << c.what;
        EXPECT_EQ(handle, nullptr) << c.what;
        EXPECT_EQ(quantumFs.openCalls, c.opens) << c.what;
        EXPECT_EQ(quantumFs.closeCalls, c.openFails ? 0 : c.opens) << c.what;
        EXPECT_TRUE(TestHeap::live == 0) << c.what;
    }
    // Three buffers are enough to start.
    ResetTestIo();
    ForceDisk(16, 3);
    EXPECT_EQ(TestCreate(16, &handle), DEC_OK);
}

// A short write when a dirty page is replaced fails the frame and every
// later one until the reset; after it the folder decodes again.
TEST_F(QuantumPagedTest, ShortWriteFailsUntilReset)
{
    auto tokens = MakeTokens(16, {8000, 32768, 32768, 32768}, 7); // the first fills 2 pages
    auto frames = EncodeTokens(16, tokens);
    ForceDisk(16, 4);
    quantumFs.shortWriteAt = 0;
    ASSERT_EQ(TestCreate(16, &handle), DEC_OK);
    std::vector<uint8_t> buffer(32768);
    std::vector<int> statuses;
    for (auto &f : frames) {
        uint32_t length = f.uncompressedSize;
        statuses.push_back(QuantumDecompress(handle, f.data.data(), (uint32_t)f.data.size(), buffer.data(), &length));
    }
    EXPECT_EQ(quantumFs.writeCalls, 1); // nothing more was tried after the fault
    EXPECT_EQ(statuses, (std::vector<int>{DEC_OK, DEC_DATA_ERROR, DEC_DATA_ERROR, DEC_DATA_ERROR}));
    ASSERT_EQ(QuantumReset(handle), DEC_OK);
    std::vector<uint8_t> out;
    EXPECT_TRUE(DecodeFrames(handle, frames, out));
    EXPECT_TRUE(out == ApplyTokens(tokens));
}

// A match whose source page was never written since the reset fails with
// the disk-backed window (the in-memory window copies zeros), also when the
// page was in the file before the reset.
TEST_F(QuantumPagedTest, SourcePageNeverWritten)
{
    std::vector<FrameTokens> tokens(1);
    for (int i = 0; i < 10; i++) tokens[0].push_back({0, 0, (uint8_t)(i + 1)});
    tokens[0].push_back({5, 20000, 0}); // (10 - 20000) & 65535 lies in page 11
    auto frames = EncodeTokens(16, tokens);

    ASSERT_EQ(TestCreate(16, &handle), DEC_OK);
    std::vector<uint8_t> out;
    ASSERT_TRUE(DecodeFrames(handle, frames, out));
    EXPECT_EQ(out[14], 0);
    ASSERT_EQ(QuantumDestroy(handle), DEC_OK);
    handle = nullptr;

    ForceDisk(16, 4);
    ASSERT_EQ(TestCreate(16, &handle), DEC_OK);
    int status = DEC_OK;
    out.clear();
    EXPECT_FALSE(DecodeFrames(handle, frames, out, &status));
    EXPECT_EQ(status, DEC_DATA_ERROR);

    // Fill the whole window (pages go to the file), reset, try again.
    auto fill = EncodeTokens(16, MakeTokens(16, {32768, 32768, 32768}, 9));
    ASSERT_EQ(QuantumReset(handle), DEC_OK);
    ASSERT_TRUE(DecodeFrames(handle, fill, out));
    EXPECT_GT(quantumFs.writeCalls, 10);
    ASSERT_EQ(QuantumReset(handle), DEC_OK);
    EXPECT_FALSE(DecodeFrames(handle, frames, out, &status));
    EXPECT_EQ(status, DEC_DATA_ERROR);
}

} // namespace

namespace {

// With 3 buffers the write page can end up least recently used: a match
// whose source spans two pages not in memory takes the other two buffers.
// The next page fault then fails (the write page cannot be replaced); the
// frames after it fail without writing anywhere, and a reset starts over
// cleanly although the old write page is the one to be replaced.
TEST_F(QuantumPagedTest, ThreeBuffersWritePageLeastRecentlyUsed)
{
    std::vector<FrameTokens> tokens(4);
    TestRng rng(5);
    for (int i = 0; i < 16400; i++) tokens[0].push_back({0, 0, (uint8_t)rng.Next()});
    tokens[1].push_back({5, 16400 - 4094, 0}); // source 4094..4098: pages 0 and 1
    for (int i = 0; i < 5000; i++) tokens[2].push_back({0, 0, (uint8_t)i}); // runs into page 5
    tokens[3].push_back({0, 0, 1});
    auto frames = EncodeTokens(16, tokens);

    ForceDisk(16, 3);
    ASSERT_EQ(TestCreate(16, &handle), DEC_OK);
    std::vector<uint8_t> buffer(32768);
    std::vector<int> statuses;
    for (auto &f : frames) {
        uint32_t length = f.uncompressedSize;
        statuses.push_back(QuantumDecompress(handle, f.data.data(), (uint32_t)f.data.size(), buffer.data(), &length));
        if (statuses.size() == 2) {
            std::vector<uint8_t> all = ApplyTokens(tokens);
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 5, all.begin() + 4094));
            EXPECT_EQ(quantum.paged.lruTail, quantum.paged.writePage);
        }
    }
    EXPECT_EQ(statuses, (std::vector<int>{DEC_OK, DEC_OK, DEC_DATA_ERROR, DEC_DATA_ERROR}));

    ASSERT_EQ(QuantumReset(handle), DEC_OK);
    ASSERT_NE(quantum.paged.writePage, nullptr);
    auto again = MakeTokens(16, {12000}, 6);
    std::vector<uint8_t> out;
    EXPECT_TRUE(DecodeFrames(handle, EncodeTokens(16, again), out));
    EXPECT_TRUE(out == ApplyTokens(again));
}

} // namespace
