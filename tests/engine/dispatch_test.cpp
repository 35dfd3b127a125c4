// Decoder dispatch, through the test double decoder and the real decoders.
#include "engine_support.h"

namespace {

// One folder per entry of types, each holding one small file whose frame
// the fake decoder (or the stored method) reproduces.
CabWritePlan Folders(const std::vector<uint16_t> &types)
{
    CabWritePlan plan;
    for (size_t i = 0; i < types.size(); i++) {
        CabWriteFolder folder;
        folder.typeCompress = types[i];
        std::vector<uint8_t> data = MakeData(DataKind::Random, 100 + i, (uint32_t)i);
        folder.frames = CabWriteStoredFrames(data);
        plan.folders.push_back(folder);
        plan.files.push_back(MakeFile("f" + std::to_string(i), data, (int)i));
    }
    return plan;
}

TEST_F(EngineTest, SameMethodTwiceCreatesOnceAndResets)
{
    InstallFake(1);
    CabWritePlan plan = Folders({1, 1});
    Build(plan);
    ASSERT_EQ(Copy("cab1.cab"), 1) << CabErrorName(err.code);
    EXPECT_EQ(fs.Output("f0"), plan.files[0].data);
    EXPECT_EQ(fs.Output("f1"), plan.files[1].data);
    EXPECT_EQ(g_fake.calls, (std::vector<std::string>{"query", "create", "decompress", "reset", "decompress"}));
    EXPECT_FALSE(g_fake.lastCreateHadFileFunctions);
    // The decoder outlives the CabCopy and goes with CabDestroy.
    CabDestroy(ex);
    ex = nullptr;
    EXPECT_EQ(g_fake.destroys, 1);
}

TEST_F(EngineTest, MethodChangeDestroysAndAllocatesTheNewSizes)
{
    InstallFake(0);
    CabWritePlan plan = Folders({1, 0x1003, 0x1003, 0x1103, 0x0F02});
    Build(plan);
    ASSERT_EQ(Copy("cab1.cab"), 1) << CabErrorName(err.code);
    for (int i = 0; i < 5; i++) EXPECT_EQ(fs.Output("f" + std::to_string(i)), plan.files[i].data);
    EXPECT_EQ(g_fake.creates, 4); // MSZIP, LZX 2^16, LZX 2^17, Quantum 15
    EXPECT_EQ(g_fake.destroys, 3);
    EXPECT_EQ(g_fake.lastConfig.word0, 15u);
    EXPECT_EQ(g_fake.lastConfig.word1, 1u); // decoderOption
    EXPECT_TRUE(g_fake.lastCreateHadFileFunctions);
    // Buffer sizes in the order allocated: MSZIP, LZX, LZX, Quantum.
    std::vector<uint32_t> buffers;
    for (uint32_t size : fs.allocSizes)
        if (size >= 32768) buffers.push_back(size);
    EXPECT_EQ(buffers, (std::vector<uint32_t>{32780, 32768, 38912, 32768, 38912, 32768, 43008, 32768}));
}

// A stored folder reads its blocks straight into the one buffer it has, a
// block long with room for the next block's header behind it; the changes
// to and from another method free it once (ASan sees the rest).
TEST_F(EngineTest, StoredFolderHasOneBufferAcrossMethodChanges)
{
    InstallFake(1);
    CabWritePlan plan = Folders({0, 1, 0});
    Build(plan);
    ASSERT_EQ(Copy("cab1.cab"), 1) << CabErrorName(err.code);
    for (int i = 0; i < 3; i++) EXPECT_EQ(fs.Output("f" + std::to_string(i)), plan.files[i].data);
    std::vector<uint32_t> buffers;
    for (uint32_t size : fs.allocSizes)
        if (size >= 32768) buffers.push_back(size);
    EXPECT_EQ(buffers, (std::vector<uint32_t>{32768 + 263, 32780, 32768, 32768 + 263}));
    EXPECT_EQ(ex->inputBuffer, ex->outputBuffer);
}

TEST_F(EngineTest, LzxWindowSizeInTheConfiguration)
{
    InstallFake(3);
    Build(Folders({0x1503}));
    ASSERT_EQ(Copy("cab1.cab"), 1);
    EXPECT_EQ(g_fake.lastConfig.word0, 1u << 21);
}

TEST_F(EngineTest, UnknownMethodsAfterADecoder)
{
    InstallFake(1);
    for (uint16_t type : {4, 5, 14, 15, 0x120F}) {
        SCOPED_TRACE(type);
        g_fake = FakeDecoder();
        Build(Folders({1, type}));
        err = {0, 0, 0};
        EXPECT_EQ(Copy("cab1.cab"), 0);
        EXPECT_EQ(err.code, CAB_ERROR_METHOD);
        // Methods 4 to 14 tear the MSZIP decoder down and leave none; 15 is
        // refused before anything changes.
        bool refusedFirst = (type & 15) == 15;
        EXPECT_EQ(ex->method, refusedFirst ? 1 : 15);
        EXPECT_EQ(ex->inputBuffer == nullptr, !refusedFirst);
        EXPECT_EQ(g_fake.destroys, refusedFirst ? 0 : 1);
        CabDestroy(ex);
        Create();
    }
}

TEST_F(EngineTest, Method15RightAfterCreate)
{
    Build(Folders({15}));
    EXPECT_EQ(Copy("cab1.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_METHOD);
}

// A decoder that refuses even the size query (a window it cannot take)
// gives a clear error, no crash.
TEST_F(EngineTest, FailedSizeQueryAllocatesNothing)
{
    InstallFake(2);
    g_fake.queryStatus = DEC_BAD_WINDOW;
    Build(Folders({0x0902}));
    int allocs = fs.allocCalls;
    EXPECT_EQ(Copy("cab1.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_DECODER);
    EXPECT_EQ(g_fake.creates, 0);
    // Only the folder entry and data header records were allocated.
    EXPECT_EQ(fs.allocCalls - allocs, 2);
    EXPECT_EQ(ex->method, 15);
}

// The real Quantum decoder refuses windows outside 10 to 21 at the size
// query: a decoder error, nothing allocated for the method.
TEST_F(EngineTest, QuantumWindowOutsideItsRange)
{
    for (uint16_t type : {0x0902, 0x1602}) {
        SCOPED_TRACE(type);
        CabDestroy(ex);
        Create();
        Build(Folders({type}));
        fs.allocSizes.clear();
        err = {0, 0, 0};
        EXPECT_EQ(Copy("cab1.cab"), 0);
        EXPECT_EQ(err.code, CAB_ERROR_DECODER);
        EXPECT_EQ(ex->method, 15);
        for (uint32_t size : fs.allocSizes) EXPECT_LT(size, 32768u);
    }
}

TEST_F(EngineTest, CreationFailures)
{
    struct Case {
        int status;
        uint32_t failSize;
        int code;
    } cases[] = {
        {DEC_NO_MEMORY, 0, CAB_ERROR_NO_MEMORY},
        {DEC_DATA_ERROR, 0, CAB_ERROR_DECODER},
        {DEC_OK, 32780, CAB_ERROR_NO_MEMORY}, // input buffer
        {DEC_OK, 32768, CAB_ERROR_NO_MEMORY}, // output buffer
    };
    InstallFake(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failSize);
        CabDestroy(ex);
        Create();
        g_fake = FakeDecoder();
        g_fake.createStatus = c.status;
        fs.failAllocOfSize = c.failSize;
        Build(Folders({1}));
        err = {0, 0, 0};
        EXPECT_EQ(Copy("cab1.cab"), 0);
        EXPECT_EQ(err.code, c.code);
        EXPECT_EQ(ex->method, 15);
        EXPECT_EQ(ex->inputBuffer, nullptr);
        EXPECT_EQ(ex->outputBuffer, nullptr);
        fs.failAllocOfSize = 0;
        // The next folder that needs the method tries again.
        g_fake.createStatus = DEC_OK;
        EXPECT_EQ(Copy("cab1.cab"), 1);
    }
}

TEST_F(EngineTest, ResetAndDecompressFailures)
{
    InstallFake(1);
    Build(Folders({1}));
    g_fake.resetStatus = DEC_BAD_HANDLE;
    ASSERT_EQ(Copy("cab1.cab"), 1); // no reset before the first creation
    EXPECT_EQ(Copy("cab1.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_DECODER);
    g_fake.resetStatus = DEC_OK;
    g_fake.decompressStatus = DEC_DATA_ERROR;
    err = {0, 0, 0};
    EXPECT_EQ(Copy("cab1.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_DECODER);
}

TEST_F(EngineTest, FailingDestroyOnMethodChangeKeepsTheDecoder)
{
    InstallFake(1);
    Build(Folders({1, 0}));
    g_fake.destroyStatus = DEC_BAD_HANDLE;
    EXPECT_EQ(Copy("cab1.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_DECODER);
    EXPECT_EQ(ex->method, 1);
    EXPECT_NE(ex->inputBuffer, nullptr);
    EXPECT_NE(ex->decoder, nullptr);
    g_fake.destroyStatus = DEC_OK;
}

TEST_F(EngineTest, DestroyWithADecoderCurrent)
{
    InstallFake(1);
    Build(Folders({1}));
    ASSERT_EQ(Copy("cab1.cab"), 1);
    void *decoder = ex->decoder;
    g_fake.destroyStatus = DEC_BAD_HANDLE;
    err = {0, 0, 0};
    EXPECT_EQ(CabDestroy(ex), 1);
    ex = nullptr;
    EXPECT_EQ(err.code, CAB_ERROR_DECODER);
    // The context and the engine's buffers are gone all the same; only the
    // decoder's own record, which it refused to free, is left.
    ASSERT_EQ(fs.live.size(), 1u);
    EXPECT_EQ(fs.live.begin()->first, decoder);
    kMemIo.free(decoder);
}

// What the dispatch hands each decoder: the whole block as input; as
// output length the room of the buffer for MSZIP, the block's cbUncomp for
// Quantum and LZX.
TEST_F(EngineTest, DecompressArguments)
{
    InstallFake(0);
    for (uint16_t type : {0x0001, 0x0F02, 0x1003}) {
        SCOPED_TRACE(type);
        g_fake = FakeDecoder();
        CabWritePlan plan;
        plan.folders.resize(1);
        plan.folders[0].typeCompress = type;
        plan.files.push_back(MakeFile("f", MakeData(DataKind::Random, 40000, 1)));
        plan.folders[0].frames = CabWriteStoredFrames(plan.files[0].data);
        Build(plan);
        ASSERT_EQ(Copy("cab1.cab"), 1) << CabErrorName(err.code);
        EXPECT_EQ(fs.Output("f"), plan.files[0].data);
        EXPECT_EQ(g_fake.inputLengths, (std::vector<uint32_t>{32768, 7232}));
        bool mszip = type == 1;
        EXPECT_EQ(g_fake.outputRooms, (std::vector<uint32_t>{32768, mszip ? 32768u : 7232u}));
    }
}

// Sizes a decoder may answer that the engine cannot serve: more output
// room than a block holds, an input buffer beyond a 16-bit block size, a
// block decoded to more than the output buffer (even when that is the
// block's cbUncomp).
TEST_F(EngineTest, DecoderSizesOutsideWhatTheEngineServes)
{
    struct Case {
        const char *what;
        uint32_t queryOutput, extraInput, reportLength;
        uint16_t uncompressed;
        int code;
    } cases[] = {
        {"input 65535", 0, 32767, 0, 100, 0},
        {"input 72768", 0, 40000, 0, 100, CAB_ERROR_DECODER},
        {"output 32769", 32769, 0, 0, 100, CAB_ERROR_DECODER},
        {"40000 bytes produced", 0, 0, 40000, 40000, CAB_ERROR_DECODER},
    };
    InstallFake(3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CabDestroy(ex);
        Create();
        g_fake = FakeDecoder();
        g_fake.queryOutput = c.queryOutput;
        g_fake.extraInput = c.extraInput;
        g_fake.reportLength = c.reportLength;
        CabWritePlan plan;
        plan.folders.resize(1);
        plan.folders[0].typeCompress = 0x1003;
        plan.files.push_back(MakeFile("f", MakeData(DataKind::Random, c.uncompressed, 2)));
        plan.folders[0].frames.push_back({MakeData(DataKind::Random, 100, 2), c.uncompressed});
        Build(plan);
        err = {0, 0, 0};
        EXPECT_EQ(Copy("cab1.cab"), c.code ? 0 : 1);
        EXPECT_EQ(err.code, c.code);
    }
}

} // namespace

#include <zlib.h>

namespace {

// An MSZIP frame's matches may reach into the previous frame, which the
// decoder finds in the output buffer. A folder's first frame that does so
// (damaged, or made against a history it does not have) must never copy
// what a fresh allocation held into the file: zlib makes such a frame
// against a history of zeros, and the engine either decodes it to the
// bytes zlib was given or refuses it.
TEST_F(EngineTest, FirstMszipFrameSeesNoStaleBytes)
{
    std::vector<uint8_t> data(3000, 0);
    std::vector<uint8_t> tail = MakeData(DataKind::Random, 500, 11);
    data.insert(data.end(), tail.begin(), tail.end());
    std::vector<uint8_t> zeros(32768, 0);
    z_stream z = {};
    ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    ASSERT_EQ(deflateSetDictionary(&z, zeros.data(), (uInt)zeros.size()), Z_OK);
    std::vector<uint8_t> frame = {'C', 'K'};
    frame.resize(2 + deflateBound(&z, (uLong)data.size()));
    z.next_in = data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = frame.data() + 2;
    z.avail_out = (uInt)(frame.size() - 2);
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    frame.resize(frame.size() - z.avail_out);
    deflateEnd(&z);

    CabWritePlan plan;
    plan.folders.resize(1);
    plan.folders[0].typeCompress = 1;
    plan.folders[0].frames.push_back({frame, (uint16_t)data.size()});
    plan.files.push_back(MakeFile("f", data));
    Build(plan);
    fs.allocFill = 0xA5;
    CabDestroy(ex);
    Create();
    if (Copy("cab1.cab")) {
        EXPECT_EQ(fs.Output("f"), data);
    } else {
        EXPECT_EQ(err.code, CAB_ERROR_DECODER);
    }
}

} // namespace
