// The copy loop on single cabinets: notification order, answers, output
// failures, enumeration control, and the cost of a pass.
#include "engine_support.h"

#include <algorithm>
#include <set>

namespace {

using Log = std::vector<std::string>;

CabWritePlan ThreeFiles()
{
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.files.push_back(MakeFile("a.txt", MakeData(DataKind::Random, 40000, 1)));
    plan.files.push_back(MakeFile("b.txt", {}));
    plan.files.push_back(MakeFile("c.txt", MakeData(DataKind::Random, 30000, 2)));
    plan.files[2].attribs = 0x61;
    return plan;
}

TEST_F(EngineTest, NotificationOrderForOneCabinet)
{
    CabWritePlan plan = ThreeFiles();
    Build(plan);
    ASSERT_EQ(Copy("cab1.cab"), 1);
    EXPECT_EQ(rec.log, (Log{
                           "opened next= disk= index=0",
                           "hook0",
                           "directory left=3",
                           "begin a.txt size=40000 folder=0",
                           "hook1",
                           "hook2 size=32768 carried=0 split=0",
                           "hook2 size=32768 carried=0 split=0",
                           "end a.txt run=0 attribs=32",
                           "begin b.txt size=0 folder=0",
                           "end b.txt run=0 attribs=32",
                           "begin c.txt size=30000 folder=0",
                           "hook2 size=4464 carried=0 split=0",
                           "end c.txt run=1 attribs=33",
                           "directory left=0",
                       }));
    EXPECT_EQ(fs.Output("a.txt"), plan.files[0].data);
    EXPECT_TRUE(fs.Output("b.txt").empty());
    EXPECT_EQ(fs.Output("c.txt"), plan.files[2].data);
}

TEST_F(EngineTest, EmptyCabinet)
{
    CabWritePlan plan;
    Build(plan);
    ASSERT_EQ(Copy("cab1.cab"), 1);
    EXPECT_EQ(rec.log, (Log{"opened next= disk= index=0", "hook0", "directory left=0"}));
}

TEST_F(EngineTest, SkippingEveryFileReadsNoFolder)
{
    Build(ThreeFiles());
    rec.answer = [](int kind, CabNotification *n) { return kind == CAB_NOTIFY_FILE_BEGIN ? 0 : DefaultAnswer(kind, n); };
    ASSERT_EQ(Copy("cab1.cab"), 1);
    EXPECT_EQ(rec.hookCalls[CAB_HOOK_FOLDER], 0);
    EXPECT_EQ(rec.hookCalls[CAB_HOOK_BLOCK], 0);
    EXPECT_EQ(ex->method, 15);
    EXPECT_EQ(fs.writeCalls, 0);
}

TEST_F(EngineTest, ZeroLengthFileGetsNoWrite)
{
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.files.push_back(MakeFile("empty", {}));
    Build(plan);
    ASSERT_EQ(Copy("cab1.cab"), 1);
    EXPECT_EQ(fs.writeCalls, 0);
    EXPECT_EQ(fs.outputs.count("empty"), 1u);
    EXPECT_EQ(rec.hookCalls[CAB_HOOK_FOLDER], 0);
}

TEST_F(EngineTest, RunFlagAndAttributes)
{
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.files.push_back(MakeFile("plain", TextBytes("1")));
    plan.files[0].attribs = 0x21;
    plan.files.push_back(MakeFile("run", TextBytes("2")));
    plan.files[1].attribs = 0x61;
    plan.files[1].date = 0x3456;
    plan.files[1].time = 0x789A;
    Build(plan);
    uint16_t date = 0, time = 0;
    rec.answer = [&](int kind, CabNotification *n) {
        if (kind == CAB_NOTIFY_FILE_END) date = n->date, time = n->time;
        return DefaultAnswer(kind, n);
    };
    ASSERT_EQ(Copy("cab1.cab"), 1);
    auto has = [&](const std::string &line) { return std::find(rec.log.begin(), rec.log.end(), line) != rec.log.end(); };
    EXPECT_TRUE(has("end plain run=0 attribs=33"));
    EXPECT_TRUE(has("end run run=1 attribs=33"));
    EXPECT_EQ(date, 0x3456);
    EXPECT_EQ(time, 0x789A);
}

TEST_F(EngineTest, AnswersToFileEnd)
{
    Build(ThreeFiles());
    // -1: aborted, the engine closes the output itself.
    rec.answer = [](int kind, CabNotification *n) { return kind == CAB_NOTIFY_FILE_END ? -1 : DefaultAnswer(kind, n); };
    EXPECT_EQ(Copy("cab1.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_ABORTED);
    EXPECT_EQ(fs.OpenHandles(), 0);
    // 0: an output error, and the handle is the handler's: left open.
    rec.answer = [](int kind, CabNotification *n) { return kind == CAB_NOTIFY_FILE_END ? 0 : DefaultAnswer(kind, n); };
    EXPECT_EQ(Copy("cab1.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_OUTPUT);
    EXPECT_EQ(fs.OpenHandles(), 1);
}

TEST_F(EngineTest, ShortWriteClosesTheOutput)
{
    Build(ThreeFiles());
    fs.shortWriteAt = 1;
    EXPECT_EQ(Copy("cab1.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_OUTPUT);
    EXPECT_EQ(fs.OpenHandles(), 0);
    EXPECT_EQ(rec.log.back(), "hook2 size=32768 carried=0 split=0"); // no end notification
}

TEST_F(EngineTest, AbortAnswers)
{
    for (int abortAt : {CAB_NOTIFY_CABINET_OPENED, CAB_NOTIFY_DIRECTORY, CAB_NOTIFY_FILE_BEGIN}) {
        SCOPED_TRACE(abortAt);
        Build(ThreeFiles());
        rec = Recorder();
        rec.answer = [abortAt](int kind, CabNotification *n) { return kind == abortAt ? -1 : DefaultAnswer(kind, n); };
        err = {0, 0, 0};
        EXPECT_EQ(Copy("cab1.cab"), 0);
        EXPECT_EQ(err.code, CAB_ERROR_ABORTED);
        EXPECT_EQ(fs.OpenHandles(), 0);
    }
    for (int abortAt : {CAB_HOOK_FOLDER, CAB_HOOK_BLOCK}) {
        SCOPED_TRACE(abortAt);
        rec = Recorder();
        rec.hookAnswer = [abortAt](CabHookInfo *h) { return h->kind == abortAt ? -1 : 0; };
        err = {0, 0, 0};
        EXPECT_EQ(Copy("cab1.cab"), 0);
        EXPECT_EQ(err.code, CAB_ERROR_ABORTED);
        EXPECT_EQ(fs.OpenHandles(), 0); // the output handle too
        EXPECT_EQ(rec.hookCalls[CAB_HOOK_BLOCK], abortAt == CAB_HOOK_BLOCK ? 1 : 0);
    }
}

// CAB_NOTIFY_DIRECTORY: the count and the position the handler leaves.
TEST_F(EngineTest, DirectoryControl)
{
    Build(ThreeFiles());
    rec.answer = [](int kind, CabNotification *n) {
        if (kind == CAB_NOTIFY_DIRECTORY) n->folderIndex = 0;
        return DefaultAnswer(kind, n);
    };
    ASSERT_EQ(Copy("cab1.cab"), 1);
    EXPECT_TRUE(fs.outputs.empty());

    // Read only the third entry, from its position, then stop.
    int32_t third = (int32_t)FileEntryOffset(File("cab1.cab"), 2);
    int round = 0;
    rec = Recorder();
    rec.answer = [&](int kind, CabNotification *n) {
        if (kind == CAB_NOTIFY_DIRECTORY) {
            EXPECT_EQ(n->setId, 0x1234);
            if (round++ == 0) {
                EXPECT_EQ(n->size, (int32_t)Get32(File("cab1.cab"), 16));
                n->size = third;
                n->folderIndex = 1;
            }
        }
        return DefaultAnswer(kind, n);
    };
    ASSERT_EQ(Copy("cab1.cab"), 1);
    EXPECT_EQ(fs.outputs.size(), 1u);
    EXPECT_EQ(fs.Output("c.txt"), ThreeFiles().files[2].data);

    // A position that cannot be reached aborts.
    rec = Recorder();
    rec.answer = [](int kind, CabNotification *n) {
        if (kind == CAB_NOTIFY_DIRECTORY) n->size = -5;
        return DefaultAnswer(kind, n);
    };
    EXPECT_EQ(Copy("cab1.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_ABORTED);
}

// Two files in one block come from one decoded block; an entry whose data
// lies before the block in hand starts the folder again with a reset.
TEST_F(EngineTest, FolderOrderAndRestart)
{
    InstallFake(1);
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.folders[0].typeCompress = 1;
    plan.files.push_back(MakeFile("p1", MakeData(DataKind::Random, 1000, 3)));
    plan.files.push_back(MakeFile("p2", MakeData(DataKind::Random, 1000, 4)));
    plan.files.push_back(MakeFile("p3", MakeData(DataKind::Random, 40000, 5)));
    std::vector<uint8_t> all;
    for (auto &f : plan.files) all.insert(all.end(), f.data.begin(), f.data.end());
    plan.folders[0].frames = CabWriteStoredFrames(all);
    Build(plan);
    ASSERT_EQ(Copy("cab1.cab"), 1);
    EXPECT_EQ(g_fake.decompresses, 2);
    EXPECT_EQ(g_fake.resets, 0);

    // Swap the entries of p2 and p3: p3 (40000 bytes
    // from 2000) is extracted first, then p2 lies before the block in hand.
    std::vector<uint8_t> &cab = File("cab1.cab");
    size_t e1 = FileEntryOffset(cab, 1), e2 = FileEntryOffset(cab, 2);
    std::vector<uint8_t> p2(cab.begin() + e1, cab.begin() + e2), p3(cab.begin() + e2, cab.begin() + e2 + 16 + 3);
    std::copy(p3.begin(), p3.end(), cab.begin() + e1);
    std::copy(p2.begin(), p2.end(), cab.begin() + e1 + p3.size());
    g_fake = FakeDecoder();
    fs.outputs.clear();
    ASSERT_EQ(Copy("cab1.cab"), 1) << CabErrorName(err.code);
    for (int i = 0; i < 3; i++) EXPECT_EQ(fs.Output(plan.files[i].name), plan.files[i].data) << i;
    // p1: block 1; p3: block 2; p2: restart (reset) and block 1 again.
    EXPECT_EQ(g_fake.calls, (Log{"reset", "decompress", "decompress", "reset", "decompress"}));
}

// The cost of a pass: nothing allocated per file or per block, the
// directory read once and forwards, each block of the folder decoded once
// when the files come in folder order.
TEST_F(EngineTest, NoAllocationPerFileOrBlockAndOneForwardPass)
{
    auto run = [&](int files, size_t size) {
        CabWritePlan plan;
        plan.folders.resize(1);
        for (int i = 0; i < files; i++) plan.files.push_back(MakeFile("file" + std::to_string(i), MakeData(DataKind::Random, size, i)));
        Build(plan);
        CabDestroy(ex);
        fs.allocCalls = 0;
        fs.reads.clear();
        rec = Recorder();
        Create();
        EXPECT_EQ(Copy("cab1.cab"), 1);
        for (auto &f : plan.files) EXPECT_EQ(fs.Output(f.name), f.data);
        return fs.allocCalls;
    };
    int few = run(1, 1000);
    int many = run(300, 3000); // 900000 bytes: 28 blocks
    EXPECT_EQ(few, many);
    // context, folder entry, data header, and one buffer that a stored folder
    // reads into and copies out of
    EXPECT_EQ(many, 4);
    EXPECT_EQ(rec.hookCalls[CAB_HOOK_BLOCK], 28);
    EXPECT_EQ(rec.hookCalls[CAB_HOOK_FOLDER], 1);
    // Reads on the directory handle start ever further on.
    int dir = fs.reads.front().handle;
    int64_t last = -1;
    for (const MemRead &r : fs.reads) {
        if (r.handle != dir) continue;
        EXPECT_GT(r.position, last);
        last = r.position;
    }
}

} // namespace

namespace {

// Every allocation of a pass failing in turn: each gives CAB_ERROR_NO_MEMORY
// and leaves nothing behind (the fixture checks blocks and handles), and
// the same context then succeeds. With the real MSZIP decoder when built,
// so that its own allocations are part of the sweep.
TEST_F(EngineTest, EveryAllocationFailureIsClean)
{
    uint32_t out = 32768, in = 0;
    bool mszip = MszipCreate(&out, nullptr, nullptr, &in, nullptr) == DEC_OK;
    CabWritePlan plan;
    plan.folders.resize(2);
    plan.folders[1].typeCompress = mszip ? 1 : 0;
    plan.headerReserve = {1, 2, 3};
    plan.files.push_back(MakeFile("a", MakeData(DataKind::Random, 5000, 1)));
    plan.files.push_back(MakeFile("b", MakeData(DataKind::Random, 5000, 2), 1));
    Build(plan);
    int failures = 0;
    for (int n = 0;; n++) {
        SCOPED_TRACE(n);
        CabDestroy(ex);
        fs.failAllocAt = -1;
        Create();
        fs.allocCalls = 0;
        fs.failAllocAt = n;
        err = {0, 0, 0};
        if (Copy("cab1.cab")) break;
        EXPECT_EQ(err.code, CAB_ERROR_NO_MEMORY);
        failures++;
        fs.failAllocAt = -1;
        fs.outputs.clear();
        ASSERT_EQ(Copy("cab1.cab"), 1) << CabErrorName(err.code);
        EXPECT_EQ(fs.Output("b"), plan.files[1].data);
    }
    EXPECT_GE(failures, mszip ? 8 : 7);
}

} // namespace

namespace {

// Every record the handler and the hook are given holds the fields of its
// kind and zeros elsewhere, also on a context whose memory came filled with
// another byte: a file spanning two cabinets, a pass from the second
// cabinet (a continued entry), and every hook kind.
TEST_F(EngineTest, RecordsHoldTheirKindsFieldsAndZeros)
{
    enum { SIZE = 1, TEXT1 = 2, TEXT2 = 4, TEXT3 = 8, OUTPUT = 16, DATE = 32, TIME = 64, ATTRIBUTES = 128,
           SET_ID = 256, CABINET_INDEX = 512, FOLDER_INDEX = 1024, ERROR = 2048 };
    const int file = SIZE | TEXT1 | TEXT2 | TEXT3 | DATE | TIME | ATTRIBUTES | FOLDER_INDEX;
    const int cabinet = TEXT1 | TEXT2 | TEXT3 | SET_ID | CABINET_INDEX;
    const int allowed[6] = {cabinet, file, file, SIZE | TEXT1 | OUTPUT | DATE | TIME | ATTRIBUTES | FOLDER_INDEX,
                            cabinet | ERROR, SIZE | SET_ID | FOLDER_INDEX};
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.files.push_back(MakeFile("spans", MakeData(DataKind::Random, 50000, 1)));
    plan.files.push_back(MakeFile("later", MakeData(DataKind::Random, 100, 2)));
    plan.files[0].attribs = 0x61;
    plan.maxCabinetSize = 30000;
    plan.dataReserveSize = 2;
    plan.folderReserveSize = 3;
    plan.headerReserve = {7};
    ASSERT_EQ(Build(plan).size(), 2u);
    CabDestroy(ex);
    fs.allocFill = 0xA5;
    Create();
    std::set<int> kinds;
    rec.answer = [&](int kind, CabNotification *n) {
        kinds.insert(kind);
        const int set[] = {n->size != 0, n->text1 != nullptr, n->text2 != nullptr, n->text3 != nullptr,
                           n->output != 0, n->date != 0, n->time != 0, n->attributes != 0, n->setId != 0,
                           n->cabinetIndex != 0, n->folderIndex != 0, n->error != 0};
        for (int field = 0; field < 12; field++)
            EXPECT_FALSE(set[field] && !(allowed[kind] & (1 << field))) << "kind " << kind << ", field " << field;
        EXPECT_EQ(n->userData, &rec);
        return DefaultAnswer(kind, n);
    };
    rec.hookAnswer = [](CabHookInfo *h) {
        EXPECT_EQ(h->reserve == nullptr, h->reserveSize == 0);
        if (h->kind != CAB_HOOK_BLOCK) {
            EXPECT_EQ(h->dataSize, 0) << h->kind;
            EXPECT_EQ(h->split, 0) << h->kind;
            EXPECT_EQ(h->carried, 0) << h->kind;
        }
        if (h->kind == CAB_HOOK_FOLDER) {
            EXPECT_EQ(h->data, nullptr);
        }
        if (h->kind == CAB_HOOK_BLOCK) {
            EXPECT_EQ(h->folderIndex, 0);
        }
        return 0;
    };
    ASSERT_EQ(Copy("cab1.cab"), 1) << CabErrorName(err.code);
    ASSERT_EQ(Copy("cab2.cab"), 1) << CabErrorName(err.code);
    EXPECT_EQ(kinds, (std::set<int>{0, 1, 2, 3, 4, 5}));
    for (int kind : {CAB_HOOK_CABINET, CAB_HOOK_FOLDER, CAB_HOOK_BLOCK}) EXPECT_GT(rec.hookCalls[kind], 0) << kind;
}

} // namespace
