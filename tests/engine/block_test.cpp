// Data blocks: checksum, block reading, oversized and split blocks.
#include "engine_support.h"

namespace {

uint32_t ByteWiseChecksum(const std::vector<uint8_t> &p, uint32_t seed)
{
    uint32_t c = seed;
    size_t i = 0;
    for (; i + 4 <= p.size(); i += 4) c ^= Get32(p, i);
    uint32_t tail = 0;
    for (; i < p.size(); i++) tail = (tail << 8) | p[i];
    return c ^ tail;
}

TEST(CabChecksum, KnownValues)
{
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(CabChecksum(abc, 3, 0), 0x00616263u);
    const uint8_t word[] = {1, 2, 3, 4};
    EXPECT_EQ(CabChecksum(word, 4, 0), 0x04030201u);
    EXPECT_EQ(CabChecksum(word, 2, 0), 0x0102u);
    EXPECT_EQ(CabChecksum(word, 1, 0x100), 0x101u);
    EXPECT_EQ(CabChecksum(word, 0, 0xABCD), 0xABCDu);
}

// The grouped loops must agree with word-by-word at every length and tail,
// from any alignment of the bytes.
TEST(CabChecksum, AgreesWithWordByWordAtEveryLength)
{
    std::vector<uint8_t> data = MakeData(DataKind::Random, 300, 5);
    std::vector<uint8_t> shifted(data.size() + 8);
    for (size_t start = 0; start < 8; start++) {
        std::copy(data.begin(), data.end(), shifted.begin() + start);
        for (size_t n = 0; n <= data.size(); n++) {
            std::vector<uint8_t> part(data.begin(), data.begin() + n);
            ASSERT_EQ(CabChecksum(shifted.data() + start, (uint32_t)n, 0x12345678u),
                      ByteWiseChecksum(part, 0x12345678u))
                << "length " << n << " start " << start;
        }
    }
}

CabWritePlan Stored(const std::vector<uint8_t> &data)
{
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.files.push_back(MakeFile("f.bin", data));
    return plan;
}

TEST_F(EngineTest, StoredAbcBlockChecksum)
{
    Build(Stored(TextBytes("abc")));
    std::vector<uint8_t> &cab = File("cab1.cab");
    size_t block = Get32(cab, FolderTableOffset(cab));
    EXPECT_EQ(Get32(cab, block), 0x00626260u);
    ASSERT_EQ(Copy("cab1.cab"), 1);
    EXPECT_EQ(fs.Output("f.bin"), TextBytes("abc"));

    for (uint32_t wrong : {0x00626261u, 0x80626260u, 1u}) {
        SCOPED_TRACE(wrong);
        Set32(cab, block, wrong);
        EXPECT_EQ(Copy("cab1.cab"), 0);
        EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);
    }
}

TEST_F(EngineTest, ChecksumCoversTheReserveArea)
{
    CabWritePlan plan = Stored(MakeData(DataKind::Random, 1000, 2));
    plan.dataReserveSize = 6;
    plan.dataReserveByte = 0x5A;
    Build(plan);
    ASSERT_EQ(Copy("cab1.cab"), 1);
    std::vector<uint8_t> &cab = File("cab1.cab");
    size_t block = Get32(cab, FolderTableOffset(cab));
    cab[block + 8 + 2] ^= 1; // a reserve byte
    EXPECT_EQ(Copy("cab1.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);
}

TEST_F(EngineTest, BadChecksumFaultAndZeroChecksumIsNotVerified)
{
    CabWritePlan plan = Stored(MakeData(DataKind::Random, 5000, 3));
    plan.faults.badChecksum = true;
    Build(plan);
    EXPECT_EQ(Copy("cab1.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);

    plan.faults.badChecksum = false;
    plan.faults.zeroChecksum = true;
    Build(plan);
    std::vector<uint8_t> &cab = File("cab1.cab");
    size_t block = Get32(cab, FolderTableOffset(cab));
    cab[block + 8 + 100] ^= 0xFF;
    ASSERT_EQ(Copy("cab1.cab"), 1);
    std::vector<uint8_t> damaged = plan.files[0].data;
    damaged[100] ^= 0xFF;
    EXPECT_EQ(fs.Output("f.bin"), damaged);
}

// Oversized blocks fail before their data is read.
TEST_F(EngineTest, BlockLargerThanTheInputBuffer)
{
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.files.push_back(MakeFile("f.bin", MakeData(DataKind::Random, 32769, 4)));
    plan.folders[0].frames.push_back({plan.files[0].data, (uint16_t)32769});
    Build(plan);
    EXPECT_EQ(Copy("cab1.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);
    EXPECT_EQ(rec.hookCalls[CAB_HOOK_BLOCK], 0);
    for (const MemRead &r : fs.reads) EXPECT_LT(r.count, 32769u);

    // MSZIP: 32780 bytes are accepted, 32781 are not.
    InstallFake(1);
    for (uint32_t size : {32780u, 32781u}) {
        SCOPED_TRACE(size);
        CabWritePlan m;
        m.folders.resize(1);
        m.folders[0].typeCompress = 1;
        m.files.push_back(MakeFile("m.bin", MakeData(DataKind::Random, 32768, 5)));
        std::vector<uint8_t> frame = m.files[0].data;
        frame.resize(size, 0);
        m.folders[0].frames.push_back({frame, 32768});
        g_fake.shortBy = (int)(size - 32768);
        Build(m);
        err = {0, 0, 0};
        int ok = Copy("cab1.cab");
        EXPECT_EQ(ok, size == 32780u ? 1 : 0);
        if (!ok) {
            EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);
        }
    }
}

TEST_F(EngineTest, StoredBlockMustDecodeToItsSize)
{
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.files.push_back(MakeFile("f.bin", MakeData(DataKind::Random, 99, 6)));
    plan.folders[0].frames.push_back({MakeData(DataKind::Random, 100, 6), 99});
    Build(plan);
    EXPECT_EQ(Copy("cab1.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_DECODER);
}

TEST_F(EngineTest, ShortDecodeIsADecoderError)
{
    InstallFake(1);
    g_fake.shortBy = 1;
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.folders[0].typeCompress = 1;
    plan.files.push_back(MakeFile("f.bin", MakeData(DataKind::Random, 1000, 7)));
    plan.folders[0].frames = CabWriteStoredFrames(plan.files[0].data);
    plan.folders[0].frames[0].data.push_back(0); // the fake drops it again
    Build(plan);
    g_fake.shortBy = 2;
    EXPECT_EQ(Copy("cab1.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_DECODER);
}

// A block split across two cabinets is shown to the hook once per part.
TEST_F(EngineTest, SplitBlockReachesTheHookTwice)
{
    CabWritePlan plan = Stored(MakeData(DataKind::Random, 20000, 8));
    plan.maxCabinetSize = 12000;
    auto names = Build(plan);
    ASSERT_EQ(names.size(), 2u);
    ASSERT_EQ(Copy(names[0]), 1);
    EXPECT_EQ(fs.Output("f.bin"), plan.files[0].data);
    std::vector<CabHookInfo> blocks;
    for (const CabHookInfo &h : rec.hooks)
        if (h.kind == CAB_HOOK_BLOCK) blocks.push_back(h);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].carried, 0);
    EXPECT_EQ(blocks[0].split, 1);
    EXPECT_GT(blocks[0].dataSize, 0);
    EXPECT_EQ(blocks[1].carried, blocks[0].dataSize);
    EXPECT_EQ(blocks[1].split, 1);
    EXPECT_EQ(blocks[1].dataSize, 20000);
}

TEST_F(EngineTest, SplitBlockPartsTogetherTooLarge)
{
    CabWritePlan plan = Stored(MakeData(DataKind::Random, 32768, 9));
    plan.faults.oversizeBlockBytes = 1; // 32769 bytes in two parts
    plan.maxCabinetSize = 20000;
    auto names = Build(plan);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(Copy(names[0]), 0);
    EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);
    EXPECT_EQ(rec.hookCalls[CAB_HOOK_BLOCK], 1); // the first part only
}

// A cabinet whose part of the folder has no blocks: the first block read
// switches to the next cabinet at once.
TEST_F(EngineTest, FolderWithoutBlocksInThisCabinet)
{
    CabWritePlan plan = Stored(MakeData(DataKind::Random, 3000, 10));
    plan.maxCabinetSize = 2000;
    auto names = Build(plan);
    ASSERT_EQ(names.size(), 2u);
    // Make cabinet 1 hold no block: the file continues to cabinet 2 from
    // its first byte, which then carries the whole block.
    CabWritePlan whole = Stored(plan.files[0].data);
    std::vector<std::vector<uint8_t>> cabs;
    ASSERT_TRUE(CabWriteBuild(whole, cabs, nullptr));
    std::vector<uint8_t> &first = File(names[0]);
    size_t folder = FolderTableOffset(first);
    Set16(first, folder + 4, 0); // cCFData 0
    std::vector<uint8_t> &second = File(names[1]);
    size_t folder2 = FolderTableOffset(second);
    size_t data2 = Get32(second, folder2);
    // Replace cabinet 2's block part with the whole block.
    size_t wholeBlock = Get32(cabs[0], FolderTableOffset(cabs[0]));
    second.resize(data2);
    second.insert(second.end(), cabs[0].begin() + wholeBlock, cabs[0].end());
    Set16(second, folder2 + 4, 1);
    ASSERT_EQ(Copy(names[0]), 1);
    EXPECT_EQ(fs.Output("f.bin"), plan.files[0].data);
    EXPECT_EQ(rec.neededCalls, 1);

    // The next cabinet must list blocks of the continued folder: one that
    // lists none is damaged, whatever lies where its blocks would begin.
    Set16(second, folder2 + 4, 0);
    err = {0, 0, 0};
    EXPECT_EQ(Copy(names[0]), 0);
    EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);
}

// A block's data is read together with the next block's header wherever
// the input buffer has room behind the data (always for stored blocks):
// one read per block, and the first block's header alone. No read reaches
// past a folder's last block into the folder behind it.
TEST_F(EngineTest, EachBlockIsOneReadWhereTheBufferHasRoom)
{
    struct Case {
        const char *name;
        uint16_t method;
        DataKind kind;
        uint8_t reserve;
        bool room; // a whole header fits behind each block's data
    };
    const Case cases[] = {
        {"stored", 0, DataKind::Random, 0, true},
        {"stored, data reserve", 0, DataKind::Random, 5, true},
        {"MSZIP text", 1, DataKind::Text, 0, true},
        {"MSZIP incompressible", 1, DataKind::Random, 0, false}, // 32775-byte frames
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CabWritePlan plan;
        plan.folders.resize(2);
        plan.folders[0].typeCompress = c.method;
        plan.dataReserveSize = c.reserve;
        std::vector<uint8_t> data = MakeData(c.kind, 3 * 32768 + 1000, 11);
        plan.files.push_back(MakeFile("a", std::vector<uint8_t>(data.begin(), data.begin() + 40000)));
        plan.files.push_back(MakeFile("b", std::vector<uint8_t>(data.begin() + 40000, data.end())));
        plan.files.push_back(MakeFile("c", MakeData(DataKind::Random, 500, 12), 1));
        Build(plan);
        CabDestroy(ex); // the reserve sizes are the context's: a new one per case
        Create();
        fs.reads.clear();
        ASSERT_EQ(Copy("cab1.cab"), 1) << CabErrorName(err.code);
        for (const CabWriteFile &f : plan.files) EXPECT_EQ(fs.Output(f.name), f.data) << f.name;
        const std::vector<uint8_t> &cab = File("cab1.cab");
        size_t folders = FolderTableOffset(cab); // entries of 8 bytes: no folder reserve
        uint32_t start = Get32(cab, folders), end = Get32(cab, folders + 8);
        uint16_t blocks = Get16(cab, folders + 4);
        ASSERT_EQ(blocks, 4);
        int dataHandle = -1;
        for (const MemRead &r : fs.reads)
            if (r.position == start) dataHandle = r.handle;
        int blockReads = 0;
        for (const MemRead &r : fs.reads) {
            if (r.handle != dataHandle || r.position < start || r.position >= end) continue;
            blockReads++;
            EXPECT_LE(r.position + r.count, end) << "a read at " << r.position;
        }
        EXPECT_EQ(blockReads, c.room ? blocks + 1 : 2 * blocks);
    }
}

// A folder that claims more blocks than the cabinet holds: the last block
// present reads ahead into the end of the file and gets less than a
// header. That is no failure while no file needs the missing block.
TEST_F(EngineTest, FolderClaimingMoreBlocksThanTheCabinetHolds)
{
    struct Case {
        size_t trailing;   // bytes behind the last block, fewer than a header
        uint32_t sizeMore; // added to the file's size: 1 needs the missing block
        int result;
    };
    const Case cases[] = {{0, 0, 1}, {3, 0, 1}, {7, 0, 1}, {0, 1, 0}, {3, 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.trailing << " trailing, size +" << c.sizeMore);
        CabWritePlan plan = Stored(MakeData(DataKind::Random, 40000, 13));
        Build(plan);
        std::vector<uint8_t> &cab = File("cab1.cab");
        size_t folder = FolderTableOffset(cab);
        Set16(cab, folder + 4, (uint16_t)(Get16(cab, folder + 4) + 1));
        cab.insert(cab.end(), c.trailing, 0xA5);
        size_t entry = FileEntryOffset(cab, 0);
        Set32(cab, entry, Get32(cab, entry) + c.sizeMore);
        err = {0, 0, 0};
        EXPECT_EQ(Copy("cab1.cab"), c.result);
        if (c.result) {
            EXPECT_EQ(fs.Output("f.bin"), plan.files[0].data);
        } else {
            EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);
        }
    }
}

} // namespace
