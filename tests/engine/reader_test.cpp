// Context, error record, cabinet header and directory reader.
#include "engine_support.h"

#include <cstring>

namespace {

CabWritePlan OneFile(const std::string &name = "a.txt", const std::string &text = "hello")
{
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.files.push_back(MakeFile(name, TextBytes(text)));
    return plan;
}

TEST(CabContext, CreateWithoutMemoryRecordsNoMemory)
{
    MemFs fs;
    g_fs = &fs;
    fs.failAllocAt = 0;
    CabError err = {77, 77, 0};
    EXPECT_EQ(CabCreate(&kMemIo, 1, &err), nullptr);
    EXPECT_EQ(err.code, CAB_ERROR_NO_MEMORY);
    EXPECT_EQ(err.detail, 0);
    EXPECT_EQ(err.hasError, 1);
    g_fs = nullptr;
}

TEST(CabContext, DestroyRightAfterCreateFreesOnlyTheContext)
{
    MemFs fs;
    g_fs = &fs;
    CabError err = {0, 0, 0};
    CabExtractor *ex = CabCreate(&kMemIo, 1, &err);
    ASSERT_NE(ex, nullptr);
    EXPECT_EQ(fs.allocCalls, 1);
    EXPECT_EQ(CabDestroy(ex), 1);
    EXPECT_EQ(fs.freeCalls, 1);
    EXPECT_EQ(fs.closeCalls, 0);
    EXPECT_TRUE(fs.live.empty());
    EXPECT_EQ(err.hasError, 0);
    g_fs = nullptr;
}

TEST(CabContext, ErrorNames)
{
    EXPECT_STREQ(CabErrorName(0), "CAB_ERROR_NONE");
    EXPECT_STREQ(CabErrorName(CAB_ERROR_OPEN_FAILED), "CAB_ERROR_OPEN_FAILED");
    EXPECT_STREQ(CabErrorName(CAB_ERROR_CORRUPT), "CAB_ERROR_CORRUPT");
    EXPECT_STREQ(CabErrorName(CAB_ERROR_ABORTED), "CAB_ERROR_ABORTED");
    EXPECT_STREQ(CabErrorName(12), "CAB_ERROR_UNKNOWN");
    EXPECT_STREQ(CabErrorName(-1), "CAB_ERROR_UNKNOWN");
}

TEST_F(EngineTest, SuccessLeavesTheErrorRecordAsItWas)
{
    Build(OneFile());
    err = {42, 43, 44};
    EXPECT_EQ(CabCopy(ex, "cab1.cab", "", 0, RecordingNotify, nullptr, &rec), 1);
    EXPECT_EQ(err.code, 42);
    EXPECT_EQ(err.detail, 43);
    EXPECT_EQ(err.hasError, 44);
    EXPECT_EQ(fs.Output("a.txt"), TextBytes("hello"));
    // The cabinet was opened twice, both handles closed at the end.
    EXPECT_EQ(fs.openNames, (std::vector<std::string>{"cab1.cab", "cab1.cab"}));
    EXPECT_EQ(fs.OpenHandles(), 0);
}

// Malformed headers, each giving the error its check names.
struct HeaderCase {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> damage;
    int code;
    int detail;
};

TEST_F(EngineTest, MalformedHeaders)
{
    CabWritePlan reserved = OneFile();
    reserved.headerReserve = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> plain, withReserve;
    {
        std::vector<std::vector<uint8_t>> cabs;
        ASSERT_TRUE(CabWriteBuild(OneFile(), cabs, nullptr));
        plain = cabs[0];
        ASSERT_TRUE(CabWriteBuild(reserved, cabs, nullptr));
        withReserve = cabs[0];
    }
    const HeaderCase cases[] = {
        {"35 bytes", [](std::vector<uint8_t> &b) { b.resize(35); }, CAB_ERROR_NOT_CABINET, 0},
        {"empty file", [](std::vector<uint8_t> &b) { b.clear(); }, CAB_ERROR_NOT_CABINET, 0},
        {"signature", [](std::vector<uint8_t> &b) { b[3] = 'G'; }, CAB_ERROR_NOT_CABINET, 0},
        {"version 1.2", [](std::vector<uint8_t> &b) { Set16(b, 24, 0x0102); }, CAB_ERROR_VERSION, 0x0102},
        {"version 2.3", [](std::vector<uint8_t> &b) { Set16(b, 24, 0x0203); }, CAB_ERROR_VERSION, 0x0203},
        {"coffFiles beyond 2 GiB", [](std::vector<uint8_t> &b) { Set32(b, 16, 0xFFFFFFF0u); }, CAB_ERROR_CORRUPT, 0},
        {"file entry cut", [](std::vector<uint8_t> &b) { b.resize(Get32(b, 16) + 10); }, CAB_ERROR_CORRUPT, 0},
        {"name cut before its end", [](std::vector<uint8_t> &b) { b.resize(Get32(b, 16) + 18); }, CAB_ERROR_CORRUPT, 0},
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> cab = plain;
        c.damage(cab);
        fs.files["bad.cab"] = cab;
        err = {0, 0, 0};
        EXPECT_EQ(Copy("bad.cab"), 0);
        EXPECT_EQ(err.code, c.code);
        EXPECT_EQ(err.detail, c.detail);
        EXPECT_EQ(err.hasError, 1);
        EXPECT_EQ(fs.OpenHandles(), 0);
    }
    // A header reserve beyond the format's 60000 bytes is refused, twice
    // on one context (0xFFFF once passed for "not yet known").
    for (uint16_t size : {60001, 65535, 65535}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> cab = withReserve;
        Set16(cab, 36, size);
        fs.files["bad.cab"] = cab;
        EXPECT_EQ(Copy("bad.cab"), 0);
        EXPECT_EQ(err.code, CAB_ERROR_NOT_CABINET);
    }
    // The reserve fields and the header reserve area must be read whole.
    for (size_t cut : {38, 40, 42}) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> cab = withReserve;
        cab.resize(cut);
        fs.files["bad.cab"] = cab;
        CabDestroy(ex);
        Create();
        EXPECT_EQ(Copy("bad.cab"), 0);
        EXPECT_EQ(err.code, CAB_ERROR_NOT_CABINET);
    }
}

TEST_F(EngineTest, OpenFailures)
{
    EXPECT_EQ(Copy("missing.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_OPEN_FAILED);
    Build(OneFile());
    fs.failOpenAt = fs.openCalls + 1; // the second open of the cabinet
    EXPECT_EQ(Copy("cab1.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_OPEN_FAILED);
    EXPECT_EQ(fs.OpenHandles(), 0); // the first handle was closed at the end
    EXPECT_TRUE(rec.log.empty());
}

// cabinetPath and the name are joined in a 258-byte buffer: 257 characters
// fit, one more fails the open before anything is opened.
TEST_F(EngineTest, FullNameLimit)
{
    std::string path(200, 'p');
    path += "/";
    std::string fits(257 - path.size(), 'n');
    Build(OneFile());
    fs.files[path + fits] = fs.files["cab1.cab"];
    EXPECT_EQ(Copy(fits, path), 1);
    int opens = fs.openCalls;
    EXPECT_EQ(Copy(fits + "n", path), 0);
    EXPECT_EQ(err.code, CAB_ERROR_OPEN_FAILED);
    EXPECT_EQ(fs.openCalls, opens);
    // A path of more than 256 characters cannot be held at all.
    EXPECT_EQ(Copy("a.cab", std::string(257, 'p')), 0);
    EXPECT_EQ(err.code, CAB_ERROR_OPEN_FAILED);
    EXPECT_EQ(fs.openCalls, opens);
}

TEST_F(EngineTest, FirstCabinetAcceptedWhateverItsSetAndIndex)
{
    CabWritePlan plan = OneFile();
    plan.setId = 0x9999;
    auto names = Build(plan);
    Set16(File(names[0]), 34, 7); // iCabinet
    EXPECT_EQ(Copy(names[0]), 1);
    EXPECT_EQ(rec.log[0], "opened next= disk= index=7");
}

TEST_F(EngineTest, ReservePresentWithAllSizesZero)
{
    CabWritePlan plan = OneFile();
    plan.forceReserveFlag = true;
    Build(plan);
    ASSERT_EQ(Copy("cab1.cab"), 1);
    EXPECT_EQ(fs.Output("a.txt"), TextBytes("hello"));
    EXPECT_EQ(ex->folderEntrySize, 8);
    EXPECT_EQ(ex->dataHeaderSize, 8);
    EXPECT_EQ(ex->headerReserve, nullptr);
    ASSERT_EQ(rec.hooks.size(), 3u);
    for (const CabHookInfo &h : rec.hooks) {
        EXPECT_EQ(h.reserveSize, 0);
        EXPECT_EQ(h.reserve, nullptr);
    }
}

TEST_F(EngineTest, ReserveAreasReachTheHook)
{
    CabWritePlan plan = OneFile();
    plan.headerReserve = {9, 8, 7, 6, 5};
    plan.folderReserveSize = 4;
    plan.folders[0].reserve = {0xF0, 0xF1, 0xF2, 0xF3};
    plan.dataReserveSize = 3;
    plan.dataReserveByte = 0xDD;
    plan.setId = 0x4321;
    Build(plan);
    ASSERT_EQ(Copy("cab1.cab"), 1);
    EXPECT_EQ(fs.Output("a.txt"), TextBytes("hello"));
    ASSERT_EQ(rec.hooks.size(), 3u);
    EXPECT_EQ(rec.hooks[0].kind, CAB_HOOK_CABINET);
    EXPECT_EQ(rec.hooks[0].setId, 0x4321);
    EXPECT_EQ(rec.hooks[0].cabinetIndex, 0u);
    EXPECT_EQ(rec.reserves[0], plan.headerReserve);
    EXPECT_EQ(rec.hooks[1].kind, CAB_HOOK_FOLDER);
    EXPECT_EQ(rec.hooks[1].folderIndex, 0);
    EXPECT_EQ(rec.reserves[1], plan.folders[0].reserve);
    EXPECT_EQ(rec.hooks[2].kind, CAB_HOOK_BLOCK);
    EXPECT_EQ(rec.reserves[2], std::vector<uint8_t>(3, 0xDD));
}

TEST_F(EngineTest, HookAbortAtCabinetComesBeforeAnyFileNotification)
{
    Build(OneFile());
    rec.hookAnswer = [](CabHookInfo *h) { return h->kind == CAB_HOOK_CABINET ? -1 : 0; };
    EXPECT_EQ(Copy("cab1.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_ABORTED);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"opened next= disk= index=0", "hook0"}));
}

// Reserve sizes are fixed by the first cabinet a context reads.
TEST_F(EngineTest, ReserveSizesMustAgreeAcrossCabinets)
{
    CabWritePlan first = OneFile();
    first.folderReserveSize = 4;
    first.headerReserve = {1, 2};
    first.cabinetNames = {"first.cab"};
    Build(first);
    CabWritePlan none = OneFile();
    none.cabinetNames = {"none.cab"};
    Build(none);
    CabWritePlan data = first;
    data.dataReserveSize = 1;
    data.cabinetNames = {"data.cab"};
    Build(data);
    CabWritePlan header = first;
    header.headerReserve = {1, 2, 3};
    header.cabinetNames = {"header.cab"};
    Build(header);

    ASSERT_EQ(Copy("first.cab"), 1);
    for (const char *name : {"none.cab", "data.cab", "header.cab"}) {
        SCOPED_TRACE(name);
        err = {0, 0, 0};
        EXPECT_EQ(Copy(name), 0);
        EXPECT_EQ(err.code, CAB_ERROR_RESERVE_SIZE);
    }
    EXPECT_EQ(Copy("first.cab"), 1);
}

// Names: 255 characters are read whole, 256 without a terminator are not.
TEST_F(EngineTest, NameLengthLimit)
{
    std::string longest(255, 'n');
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.files.push_back(MakeFile(longest, TextBytes("x")));
    plan.files.push_back(MakeFile("b.txt", TextBytes("yz")));
    Build(plan);
    ASSERT_EQ(Copy("cab1.cab"), 1);
    EXPECT_EQ(fs.Output(longest), TextBytes("x"));
    EXPECT_EQ(fs.Output("b.txt"), TextBytes("yz"));

    CabWritePlan bad = plan;
    bad.faults.unterminatedName = true;
    bad.cabinetNames = {"bad.cab"};
    Build(bad);
    EXPECT_EQ(Copy("bad.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);
}

// A name at the end of the file without its terminator: the short read
// must not let the bytes a longer earlier name left in the buffer pass for
// the rest of this one.
TEST_F(EngineTest, ShortNameReadDoesNotUseStaleBytes)
{
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.files.push_back(MakeFile(std::string(200, 'a'), {}));
    plan.files.push_back(MakeFile("b", {}));
    Build(plan);
    std::vector<uint8_t> &cab = File("cab1.cab");
    size_t second = FileEntryOffset(cab, 1);
    cab.resize(second + 16 + 1); // "b" without its NUL, then the end of the file
    EXPECT_EQ(Copy("cab1.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);
    EXPECT_EQ(fs.outputs.count(std::string("b") + std::string(199, 'a')), 0u);
}

TEST_F(EngineTest, SetNamesAndEmptyNames)
{
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.files.push_back(MakeFile("big.bin", MakeData(DataKind::Random, 50000, 1)));
    plan.maxCabinetSize = 30000;
    plan.cabinetNames = {"one.cab", "two.cab"};
    plan.diskNames = {"Disk One", "Disk Two"};
    Build(plan);
    ASSERT_EQ(Copy("one.cab"), 1);
    EXPECT_EQ(rec.log[0], "opened next=two.cab disk=Disk Two index=0");
    EXPECT_EQ(fs.Output("big.bin"), plan.files[0].data);
}

// A file entry naming a folder the cabinet does not have is refused rather
// than read from whatever lies where that folder entry would be: an index
// past the table, or "the last folder" of a cabinet without folders.
TEST_F(EngineTest, FolderIndexBeyondTheFolderTable)
{
    struct Case {
        uint16_t folders, iFolder;
    } cases[] = {{1, 1}, {1, 3}, {0, 0}, {0, 0xFFFE}};
    Build(OneFile());
    const std::vector<uint8_t> cab = File("cab1.cab");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.folders) + " folders, iFolder " + std::to_string(c.iFolder));
        fs.files["bad.cab"] = cab;
        Set16(File("bad.cab"), 26, c.folders);
        Set16(File("bad.cab"), FileEntryOffset(cab, 0) + 8, c.iFolder);
        rec = Recorder();
        err = {0, 0, 0};
        EXPECT_EQ(Copy("bad.cab"), 0);
        EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);
        EXPECT_EQ(rec.hookCalls[CAB_HOOK_FOLDER], 0);
    }
}

// A folder's blocks lie between its first block and the next folder's:
// two folders whose data blocks are the same bytes (both beginning there,
// or one beginning inside the other's blocks) are refused when a file's
// data reaches the shared bytes, in whatever order the folders are taken
// up; folders in their own bytes extract in any order.
TEST_F(EngineTest, FoldersMayNotShareDataBlocks)
{
    CabWritePlan plan;
    plan.folders.resize(3);
    for (int f = 0; f < 3; f++) {
        std::vector<uint8_t> data = MakeData(DataKind::Random, 3000, f);
        for (size_t at = 0; at < data.size(); at += 1000)
            plan.folders[f].frames.push_back({std::vector<uint8_t>(data.begin() + at, data.begin() + at + 1000), 1000});
        plan.files.push_back(MakeFile("f" + std::to_string(f), data, f));
    }
    Build(plan);
    const std::vector<uint8_t> cab = File("cab1.cab");
    size_t table = FolderTableOffset(cab);
    uint32_t start0 = Get32(cab, table), second0 = start0 + 8 + 1000;
    struct Case {
        const char *what;
        uint32_t start1; // folder 1's coffCabStart
        bool reversed;   // the entries listed last folder first
        bool fails;
    } cases[] = {
        {"in their own bytes", Get32(cab, table + 8), false, false},
        {"in their own bytes, taken up last first", Get32(cab, table + 8), true, false},
        {"both at one block", start0, false, true},
        {"both at one block, taken up last first", start0, true, true},
        {"one inside the other's blocks", second0, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs.files["x.cab"] = cab;
        std::vector<uint8_t> &x = File("x.cab");
        Set32(x, table + 8, c.start1);
        if (c.reversed) {
            size_t at = FileEntryOffset(cab, 0);
            for (int i = 2; i >= 0; i--) {
                std::copy(cab.begin() + FileEntryOffset(cab, i), cab.begin() + FileEntryOffset(cab, i + 1), x.begin() + at);
                at += FileEntryOffset(cab, i + 1) - FileEntryOffset(cab, i);
            }
        }
        rec = Recorder();
        fs.outputs.clear();
        err = {0, 0, 0};
        EXPECT_EQ(Copy("x.cab"), c.fails ? 0 : 1);
        if (c.fails) {
            EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);
        } else {
            for (int f = 0; f < 3; f++) EXPECT_EQ(fs.Output("f" + std::to_string(f)), plan.files[f].data) << f;
        }
    }
}

} // namespace
