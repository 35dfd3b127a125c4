// Cabinet sets: switching cabinets in the middle of a file, continuation
// mode, the requests for the next cabinet and their failures.
#include "engine_support.h"

#include <algorithm>
#include <cstring>

namespace {

using Log = std::vector<std::string>;

// Folder 0 spans three cabinets; folder 1 lies in the last one.
CabWritePlan ThreeCabinets()
{
    CabWritePlan plan;
    plan.folders.resize(2);
    plan.files.push_back(MakeFile("q0.bin", MakeData(DataKind::Random, 30000, 1)));
    plan.files.push_back(MakeFile("q1.txt", MakeData(DataKind::Random, 20000, 2)));
    plan.files.push_back(MakeFile("q2.txt", {}));
    plan.files.push_back(MakeFile("q3.bin", MakeData(DataKind::Random, 25000, 3)));
    plan.files.push_back(MakeFile("q4.bin", MakeData(DataKind::Random, 300, 4)));
    plan.files.push_back(MakeFile("m0.txt", MakeData(DataKind::Random, 5000, 5), 1));
    plan.maxCabinetSize = 28000;
    plan.cabinetNames = {"set1.cab", "set2.cab", "set3.cab", "set4.cab"};
    return plan;
}

// Two cabinets, and one block split between them that holds files a and b.
CabWritePlan TwoFilesInTheSplitBlock()
{
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.files.push_back(MakeFile("a", MakeData(DataKind::Random, 3000, 7)));
    plan.files.push_back(MakeFile("b", MakeData(DataKind::Random, 3000, 8)));
    plan.maxCabinetSize = 4000;
    return plan;
}

// Extracts a set the way a user's tool does: one CabCopy per cabinet.
class SetTest : public EngineTest {
protected:
    std::map<std::string, int> begins;
    bool CopyAll(const std::vector<std::string> &names)
    {
        rec.answer = [this](int kind, CabNotification *n) {
            if (kind == CAB_NOTIFY_FILE_BEGIN) begins[n->text1]++;
            return DefaultAnswer(kind, n);
        };
        for (const std::string &name : names)
            if (!Copy(name)) return false;
        return true;
    }
};

// A block's data is read with the next block's header only where the
// folder goes on in the same cabinet: no read asks for bytes past the end
// of a cabinet, so no header is held across a switch.
TEST_F(SetTest, NoReadPastTheEndOfACabinet)
{
    CabWritePlan plan = ThreeCabinets();
    auto names = Build(plan);
    ASSERT_TRUE(CopyAll(names)) << CabErrorName(err.code);
    for (const CabWriteFile &f : plan.files) EXPECT_EQ(fs.Output(f.name), f.data) << f.name;
    int cabinetReads = 0;
    for (const MemRead &r : fs.reads) {
        const std::string &name = fs.handles[r.handle - 3].name; // handles are index + 3
        if (!fs.files.count(name)) continue;
        cabinetReads++;
        EXPECT_LE(r.position + r.count, (int64_t)fs.files[name].size()) << name << " at " << r.position;
    }
    EXPECT_GT(cabinetReads, 0);
}

TEST_F(SetTest, WholeSetExtractsEveryFileOnce)
{
    CabWritePlan plan = ThreeCabinets();
    auto names = Build(plan);
    ASSERT_GE(names.size(), 3u);
    ASSERT_TRUE(CopyAll(names)) << CabErrorName(err.code);
    for (const CabWriteFile &f : plan.files) {
        EXPECT_EQ(fs.Output(f.name), f.data) << f.name;
        EXPECT_EQ(begins[f.name], 1) << f.name;
    }
}

// The fake decoder shows that the folder's decoder carries on across the
// switch: created once, never reset or recreated for the next cabinet.
TEST_F(SetTest, DecoderCarriesOnAcrossCabinets)
{
    InstallFake(1);
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.folders[0].typeCompress = 1;
    plan.files.push_back(MakeFile("big.bin", MakeData(DataKind::Random, 100000, 6)));
    plan.folders[0].frames = CabWriteStoredFrames(plan.files[0].data);
    plan.maxCabinetSize = 40000;
    auto names = Build(plan);
    ASSERT_EQ(names.size(), 3u);
    ASSERT_EQ(Copy(names[0]), 1) << CabErrorName(err.code);
    EXPECT_EQ(fs.Output("big.bin"), plan.files[0].data);
    EXPECT_EQ(g_fake.creates, 1);
    EXPECT_EQ(g_fake.resets, 0);
    EXPECT_EQ(g_fake.decompresses, 4);
    // Each block decoded whole, the parts of split blocks joined.
    uint32_t total = 0;
    for (uint32_t n : g_fake.inputLengths) total += n;
    EXPECT_EQ(total, 100000u);
}

TEST_F(SetTest, NotificationOrderAcrossASwitch)
{
    CabWritePlan plan = TwoFilesInTheSplitBlock();
    auto names = Build(plan);
    ASSERT_EQ(names.size(), 2u);
    ASSERT_EQ(Copy(names[0]), 1);
    // a and b share the split block, so both continue into cabinet 2: a
    // switches, its entry there is skipped and b comes from cabinet 2's list.
    EXPECT_EQ(rec.log, (Log{
                           "opened next=cab2.cab disk= index=0",
                           "hook0",
                           "directory left=2",
                           "begin a size=3000 folder=65534",
                           "hook1",
                           "hook2 size=3902 carried=0 split=1",
                           "needed cab2.cab index=1 error=0",
                           "opened next= disk= index=1",
                           "hook0",
                           "hook1",
                           "hook2 size=6000 carried=3902 split=1",
                           "end a run=0 attribs=32",
                           "begin b size=3000 folder=65533",
                           "end b run=0 attribs=32",
                           "directory left=0",
                       }));
    EXPECT_EQ(fs.Output("b"), plan.files[1].data);
}

// With CAB_COPY_HANDLER_ORDER the handler is asked before every entry,
// also right after a switch, where it chooses the entry of the new cabinet
// to go on with. Other bits of the flags change nothing.
TEST_F(SetTest, TheHandlerOrdersEveryEntry)
{
    CabWritePlan plan = TwoFilesInTheSplitBlock();
    auto names = Build(plan);
    ASSERT_EQ(names.size(), 2u);
    rec.logHooks = false;
    copyFlags = ~CAB_COPY_HANDLER_ORDER;
    ASSERT_EQ(Copy(names[0]), 1);
    Log plain = rec.log;
    EXPECT_EQ(std::count(plain.begin(), plain.end(), "directory left=0"), 1);

    int32_t b = (int32_t)FileEntryOffset(File(names[1]), 1);
    int directories = 0;
    rec = Recorder();
    rec.logHooks = false;
    rec.answer = [&](int kind, CabNotification *n) {
        if (kind == CAB_NOTIFY_DIRECTORY) {
            directories++;
            if (directories == 2) n->size = b;
            n->folderIndex = directories <= 2 ? 1 : 0;
        }
        return DefaultAnswer(kind, n);
    };
    copyFlags = CAB_COPY_HANDLER_ORDER;
    fs.outputs.clear();
    ASSERT_EQ(Copy(names[0]), 1) << CabErrorName(err.code);
    EXPECT_EQ(rec.log, (Log{
                           "opened next=cab2.cab disk= index=0",
                           "directory left=2",
                           "begin a size=3000 folder=65534",
                           "needed cab2.cab index=1 error=0",
                           "opened next= disk= index=1",
                           "end a run=0 attribs=32",
                           "directory left=1",
                           "begin b size=3000 folder=65533",
                           "end b run=0 attribs=32",
                           "directory left=0",
                       }));
    EXPECT_EQ(fs.Output("a"), plan.files[0].data);
    EXPECT_EQ(fs.Output("b"), plan.files[1].data);
}

TEST_F(SetTest, StartingOnALaterCabinet)
{
    CabWritePlan plan = ThreeCabinets();
    auto names = Build(plan);
    ASSERT_TRUE(CopyAll({names.back()}));
    // Continued entries are reported, the last folder's own files extracted.
    int continued = 0;
    for (const std::string &line : rec.log) continued += line.rfind("continued", 0) == 0;
    EXPECT_GE(continued, 1);
    EXPECT_EQ(fs.Output("m0.txt"), plan.files[5].data);
    EXPECT_EQ(begins.size(), 1u);
}

// After the switch, the first entry of another folder ends the pass.
TEST_F(SetTest, AnotherFolderEndsContinuation)
{
    CabWritePlan plan = ThreeCabinets();
    auto names = Build(plan);
    ASSERT_EQ(Copy(names[0]), 1);
    EXPECT_EQ(fs.outputs.count("m0.txt"), 0u);
    EXPECT_EQ(rec.log.back(), "directory left=0");
}

TEST_F(SetTest, NextCabinetRequests)
{
    CabWritePlan plan = ThreeCabinets();
    auto names = Build(plan);
    std::vector<uint8_t> second = File(names[1]);

    // Missing: asked again with the error of each attempt until -1.
    fs.files.erase(names[1]);
    std::vector<int32_t> errors;
    rec.answer = [&](int kind, CabNotification *n) {
        if (kind == CAB_NOTIFY_CABINET_NEEDED) {
            errors.push_back(n->error);
            return errors.size() < 3 ? 0 : -1;
        }
        return DefaultAnswer(kind, n);
    };
    EXPECT_EQ(Copy(names[0]), 0);
    EXPECT_EQ(err.code, CAB_ERROR_ABORTED);
    EXPECT_EQ(errors, (std::vector<int32_t>{0, CAB_ERROR_OPEN_FAILED, CAB_ERROR_OPEN_FAILED}));
    EXPECT_EQ(fs.OpenHandles(), 0);

    // Another set, another index.
    for (size_t field : {32, 34}) {
        SCOPED_TRACE(field);
        fs.files[names[1]] = second;
        Set16(fs.files[names[1]], field, Get16(second, field) + 1);
        errors.clear();
        EXPECT_EQ(Copy(names[0]), 0);
        EXPECT_EQ(errors, (std::vector<int32_t>{0, CAB_ERROR_SET_MISMATCH, CAB_ERROR_SET_MISMATCH}));
    }

    // The handler may rename the cabinet in place.
    fs.files.erase(names[1]);
    fs.files["elsewhere/renamed.cab"] = second;
    rec.answer = [&](int kind, CabNotification *n) {
        if (kind == CAB_NOTIFY_CABINET_NEEDED && std::string(n->text1) == names[1]) {
            strcpy(n->text1, "renamed.cab");
            strcpy(n->text3, "elsewhere/");
            return 0;
        }
        if (kind == CAB_NOTIFY_CABINET_NEEDED) {
            strcpy(n->text3, ""); // back to where the others are
            return n->error == 0 ? 0 : -1;
        }
        return DefaultAnswer(kind, n);
    };
    EXPECT_EQ(Copy(names[0]), 1) << CabErrorName(err.code);
    EXPECT_EQ(fs.Output("q0.bin"), plan.files[0].data);
    EXPECT_NE(std::find(fs.openNames.begin(), fs.openNames.end(), "elsewhere/renamed.cab"), fs.openNames.end());
    EXPECT_EQ(fs.openNames.back(), names[2]); // later cabinets from the path set again
}

TEST_F(SetTest, FailingCloseBeforeTheSwitch)
{
    auto names = Build(ThreeCabinets());
    fs.closeResult = 1;
    EXPECT_EQ(Copy(names[0]), 0);
    EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);
    EXPECT_EQ(rec.neededCalls, 0);
}

// Before every attempt at the next cabinet both handles are closed, the
// data stream first, and a close that fails ends the copy, also on a retry
// after an attempt that had opened the wrong cabinet.
TEST_F(SetTest, ClosesBeforeEachAttempt)
{
    auto names = Build(ThreeCabinets());
    std::vector<uint8_t> second = File(names[1]);
    Set16(File(names[1]), 32, Get16(second, 32) + 1); // another set
    std::vector<std::vector<int>> closedAtRequest;
    rec.answer = [&](int kind, CabNotification *n) {
        if (kind != CAB_NOTIFY_CABINET_NEEDED) return DefaultAnswer(kind, n);
        closedAtRequest.push_back(fs.closed);
        fs.closed.clear();
        if (n->error == CAB_ERROR_SET_MISMATCH) fs.closeResult = 1;
        return 0;
    };
    EXPECT_EQ(Copy(names[0]), 0);
    EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);
    // Handles are their index in fs.handles + 3; each cabinet is opened
    // as the directory stream, then the data stream.
    std::vector<int> first, wrong;
    for (size_t i = 0; i < fs.handles.size(); i++) {
        if (fs.handles[i].name == names[0]) first.push_back((int)i + 3);
        if (fs.handles[i].name == names[1]) wrong.push_back((int)i + 3);
    }
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(wrong.size(), 4u); // two attempts
    ASSERT_EQ(closedAtRequest.size(), 2u);
    ASSERT_GE(closedAtRequest[0].size(), 2u);
    EXPECT_EQ(std::vector<int>(closedAtRequest[0].end() - 2, closedAtRequest[0].end()),
              (std::vector<int>{first[1], first[0]}));
    EXPECT_EQ(closedAtRequest[1], (std::vector<int>{wrong[1], wrong[0]}));
    // The second attempt's closes failed: no third request.
    ASSERT_GE(fs.closed.size(), 2u);
    EXPECT_EQ(std::vector<int>(fs.closed.begin(), fs.closed.begin() + 2), (std::vector<int>{wrong[3], wrong[2]}));
    EXPECT_EQ(rec.neededCalls, 2);
    fs.closeResult = 0;
}

// A folder that runs out in a cabinet naming no successor is damaged: no
// request for a cabinet that cannot exist (a handler that always answers
// 0 would otherwise be asked for ever).
TEST_F(SetTest, FolderRunsOutWithoutANextCabinet)
{
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.files.push_back(MakeFile("f", MakeData(DataKind::Random, 1000, 9)));
    Build(plan);
    Set32(File("cab1.cab"), FileEntryOffset(File("cab1.cab"), 0), 2000); // cbFile
    rec.answer = [](int kind, CabNotification *n) { return kind == CAB_NOTIFY_CABINET_NEEDED ? 0 : DefaultAnswer(kind, n); };
    EXPECT_EQ(Copy("cab1.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);
    EXPECT_EQ(rec.neededCalls, 0);
}

// Damaged next cabinets.
TEST_F(SetTest, DamagedContinuation)
{
    CabWritePlan plan = ThreeCabinets();
    auto names = Build(plan);
    const std::vector<uint8_t> second = File(names[1]);
    ASSERT_GE(Get16(second, 28), 2);

    // Fewer entries than the ones to skip.
    Set16(File(names[1]), 28, 0);
    EXPECT_EQ(Copy(names[0]), 0);
    EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);

    // A continued entry whose data lies before the block in hand cannot be
    // served in continuation mode.
    fs.files[names[1]] = second;
    Set32(File(names[1]), FileEntryOffset(second, 1) + 4, 0); // uoffFolderStart
    fs.outputs.clear();
    err = {0, 0, 0};
    EXPECT_EQ(Copy(names[0]), 0);
    EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);

    // The second part of a split block missing: the continued folder has no
    // blocks in the next cabinet.
    fs.files[names[1]] = second;
    Set16(File(names[1]), FolderTableOffset(second) + 4, 0); // cCFData
    err = {0, 0, 0};
    EXPECT_EQ(Copy(names[0]), 0);
    EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);
}

} // namespace

namespace {

// The real MSZIP decoder on zlib's frames across a set: the history of the
// folder carries across cabinets and through split blocks.
TEST_F(SetTest, MszipHistoryAcrossCabinets)
{
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.folders[0].typeCompress = 1;
    std::vector<uint8_t> words;
    for (int i = 0; i < 30000; i++) {
        std::string w = "word" + std::to_string((i * 7919) % 613) + (i % 11 ? " " : "\n");
        words.insert(words.end(), w.begin(), w.end());
    }
    size_t cut[] = {0, 70000, 70001, 150000, words.size()};
    for (int i = 0; i < 4; i++)
        plan.files.push_back(MakeFile("w" + std::to_string(i), std::vector<uint8_t>(words.begin() + cut[i], words.begin() + cut[i + 1])));
    plan.maxCabinetSize = 9000;
    auto names = Build(plan);
    ASSERT_GE(names.size(), 3u);
    ASSERT_TRUE(CopyAll(names)) << CabErrorName(err.code);
    for (const CabWriteFile &f : plan.files) EXPECT_EQ(fs.Output(f.name), f.data) << f.name;
    int split = 0;
    for (const CabHookInfo &h : rec.hooks) split += h.kind == CAB_HOOK_BLOCK && h.carried > 0;
    EXPECT_GE(split, 2);
}

// With the real decoders, a method change frees MSZIP's buffers and takes
// LZX's (38912 and 32768 bytes); a frame far too short for its bytes is a
// decoder error, not a read past the input buffer.
TEST_F(EngineTest, RealDecoderBufferSizes)
{
    CabWritePlan plan;
    plan.folders.resize(2);
    plan.folders[0].typeCompress = 1;
    plan.folders[1].typeCompress = 0x1003;
    plan.folders[1].frames.push_back({{0x00}, 100});
    plan.files.push_back(MakeFile("m", MakeData(DataKind::Random, 1000, 1)));
    plan.files.push_back(MakeFile("l", MakeData(DataKind::Random, 100, 2), 1));
    Build(plan);
    EXPECT_EQ(Copy("cab1.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_DECODER);
    EXPECT_EQ(fs.Output("m"), plan.files[0].data);
    std::vector<uint32_t> buffers;
    for (uint32_t size : fs.allocSizes)
        if (size == 32768 || size == 32780 || size == 38912) buffers.push_back(size);
    EXPECT_EQ(buffers, (std::vector<uint32_t>{32780, 32768, 38912, 32768}));
}

} // namespace

namespace {

// Sets of every shape the writer makes, from a fixed seed: any mix of file
// sizes (empty ones too), folders, methods, reserve areas and cabinet
// sizes. One CabCopy per cabinet must give every file once, byte for byte.
TEST_F(SetTest, RandomSetsExtractWhole)
{
    uint32_t out = 32768, in = 0;
    bool mszip = MszipCreate(&out, nullptr, nullptr, &in, nullptr) == DEC_OK;
    uint32_t x = 12345;
    auto next = [&](uint32_t n) {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % n;
    };
    int written = 0, sets = 0;
    for (int round = 0; round < 150; round++) {
        SCOPED_TRACE(round);
        CabWritePlan plan;
        int folders = 1 + (int)next(3);
        plan.folders.resize(folders);
        for (CabWriteFolder &f : plan.folders) f.typeCompress = mszip && next(2) ? 1 : 0;
        int files = 1 + (int)next(12);
        for (int i = 0; i < files; i++) {
            size_t size = next(4) == 0 ? 0 : next(3) == 0 ? next(100000) : next(3000);
            plan.files.push_back(MakeFile("r" + std::to_string(i), MakeData(DataKind::Random, size, round * 100 + i), (int)next(folders)));
        }
        plan.dataReserveSize = (uint8_t)(next(3) == 0 ? next(20) : 0);
        plan.folderReserveSize = (uint8_t)(next(3) == 0 ? next(20) : 0);
        plan.maxCabinetSize = 600 + next(40000);
        std::vector<std::vector<uint8_t>> cabs;
        std::string error;
        // A size too small for the entries, or for a block in two parts.
        if (!CabWriteBuild(plan, cabs, &error)) continue;
        written++;
        sets += cabs.size() > 1;
        for (const auto &cab : cabs) EXPECT_LE(cab.size(), plan.maxCabinetSize);
        auto names = Build(plan);
        CabDestroy(ex);
        Create();
        begins.clear();
        fs.outputs.clear();
        ASSERT_TRUE(CopyAll(names)) << CabErrorName(err.code) << " in " << names.size() << " cabinets";
        for (const CabWriteFile &f : plan.files) {
            EXPECT_EQ(fs.Output(f.name), f.data) << f.name;
            EXPECT_EQ(begins[f.name], 1) << f.name;
        }
    }
    // How many of the rounds made cabinets, and sets, with this seed.
    EXPECT_GE(written, 80) << sets;
    EXPECT_GE(sets, 40) << written;
}

} // namespace

namespace {

// The counts of a cabinet are 16-bit and unsigned: a next cabinet that lists
// more than 32767 file entries, or a continued folder with more than 32767
// blocks in it, is switched to like any other.
TEST_F(SetTest, LargeCountsInTheNextCabinet)
{
    CabWritePlan plan;
    plan.folders.resize(2);
    plan.files.push_back(MakeFile("a", MakeData(DataKind::Random, 3000, 7)));
    plan.files.push_back(MakeFile("b", MakeData(DataKind::Random, 3000, 8)));
    plan.files.push_back(MakeFile("c", MakeData(DataKind::Random, 10, 9), 1)); // ends the pass in cabinet 2
    plan.maxCabinetSize = 4000;
    auto names = Build(plan);
    ASSERT_EQ(names.size(), 2u);
    const std::vector<uint8_t> second = File(names[1]);
    ASSERT_EQ(Get16(second, 28), 3);
    struct Case {
        const char *what;
        size_t at;
    } cases[] = {
        {"cFiles", 28},
        {"cCFData of the continued folder", FolderTableOffset(second) + 4},
    };
    for (const Case &c : cases) {
        for (uint16_t count : {32768, 65535}) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(count));
            fs.files[names[1]] = second;
            Set16(File(names[1]), c.at, count);
            fs.outputs.clear();
            err = {0, 0, 0};
            EXPECT_EQ(Copy(names[0]), 1) << CabErrorName(err.code);
            EXPECT_EQ(fs.Output("a"), plan.files[0].data);
            EXPECT_EQ(fs.Output("b"), plan.files[1].data);
        }
    }
}

} // namespace

namespace {

// The first part of a split block lies in the input buffer of the folder's
// method. A next cabinet whose entry for the continued folder names another
// method would take that buffer away with the old decoder, and the second
// part would be joined to the bytes of a fresh allocation: such a cabinet
// is a failed attempt, asked for again, and leaves the decoder as it was,
// so that the right cabinet offered next still completes the block.
TEST_F(SetTest, SplitBlockWhoseFolderChangesMethod)
{
    InstallFake(1);
    fs.allocFill = 0xA5; // what a fresh allocation may hold
    const uint16_t changes[][2] = {{1, 0}, {0, 1}, {1, 5}};
    for (const uint16_t *types : changes) {
        SCOPED_TRACE(std::to_string(types[0]) + " to " + std::to_string(types[1]));
        CabWritePlan plan;
        plan.folders.resize(1);
        plan.folders[0].typeCompress = types[0];
        plan.files.push_back(MakeFile("a", MakeData(DataKind::Random, 3000, 7)));
        plan.folders[0].frames = CabWriteStoredFrames(plan.files[0].data);
        plan.maxCabinetSize = 2000;
        auto names = Build(plan);
        ASSERT_EQ(names.size(), 2u);
        fs.files["good.cab"] = File(names[1]);
        Set16(File(names[1]), FolderTableOffset(File(names[1])) + 6, types[1]);
        CabDestroy(ex);
        Create();
        rec = Recorder();
        err = {0, 0, 0};
        std::vector<int32_t> errors;
        rec.answer = [&](int kind, CabNotification *n) {
            if (kind != CAB_NOTIFY_CABINET_NEEDED) return DefaultAnswer(kind, n);
            errors.push_back(n->error);
            if (n->error) strcpy(n->text1, "good.cab");
            return errors.size() < 3 ? 0 : -1;
        };
        EXPECT_EQ(Copy(names[0]), 1) << CabErrorName(err.code);
        EXPECT_EQ(errors, (std::vector<int32_t>{0, CAB_ERROR_CORRUPT}));
        EXPECT_EQ(fs.Output("a"), plan.files[0].data);
    }
}

} // namespace

namespace {

// a and b share the block split across the two cabinets, so both entries
// continue into cabinet 2.
CabWritePlan TwoSharingASplitBlock()
{
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.files.push_back(MakeFile("a", MakeData(DataKind::Random, 3000, 7)));
    plan.files.push_back(MakeFile("b", MakeData(DataKind::Random, 3000, 8)));
    plan.maxCabinetSize = 4000;
    plan.diskNames = {"Disk 1", "Disk 2"};
    return plan;
}

// A continuing file the handler skips still has its entry at the head of
// the next cabinet's list: the switch made for the next file skips both.
// The next cabinet's own pass then reports both as continued, naming the
// previous cabinet and disk.
TEST_F(SetTest, SkippedSpanningFileAndTheNextPass)
{
    CabWritePlan plan = TwoSharingASplitBlock();
    auto names = Build(plan);
    ASSERT_EQ(names.size(), 2u);
    std::vector<std::string> continued;
    rec.answer = [&](int kind, CabNotification *n) {
        if (kind == CAB_NOTIFY_FILE_BEGIN) {
            begins[n->text1]++;
            if (std::string(n->text1) == "a") return 0;
        }
        if (kind == CAB_NOTIFY_FILE_CONTINUED)
            continued.push_back(std::string(n->text1) + " " + n->text2 + " " + n->text3);
        return DefaultAnswer(kind, n);
    };
    ASSERT_EQ(Copy(names[0]), 1) << CabErrorName(err.code);
    EXPECT_EQ(fs.outputs.count("a"), 0u);
    EXPECT_EQ(fs.Output("b"), plan.files[1].data);
    EXPECT_EQ(begins["b"], 1);
    ASSERT_EQ(Copy(names[1]), 1) << CabErrorName(err.code);
    EXPECT_EQ(continued, (std::vector<std::string>{"a cab1.cab Disk 1", "b cab1.cab Disk 1"}));
    EXPECT_EQ(begins["b"], 1);
    // -1 to a continued entry aborts.
    rec.answer = [](int kind, CabNotification *n) { return kind == CAB_NOTIFY_FILE_CONTINUED ? -1 : DefaultAnswer(kind, n); };
    EXPECT_EQ(Copy(names[1]), 0);
    EXPECT_EQ(err.code, CAB_ERROR_ABORTED);
}

// A path the handler rewrites in the first cabinet's notification does not
// last: the next cabinet is looked for under the path CabCopy was given.
TEST_F(SetTest, PathChangedAtTheFirstCabinetDoesNotLast)
{
    CabWritePlan plan = TwoSharingASplitBlock();
    auto names = Build(plan);
    for (const std::string &name : names) {
        fs.files["dir/" + name] = fs.files[name];
        fs.files.erase(name);
    }
    rec.answer = [](int kind, CabNotification *n) {
        if (kind == CAB_NOTIFY_CABINET_OPENED && n->cabinetIndex == 0) strcpy(n->text3, "elsewhere/");
        return DefaultAnswer(kind, n);
    };
    ASSERT_EQ(Copy(names[0], "dir/"), 1) << CabErrorName(err.code);
    EXPECT_EQ(fs.openNames.back(), "dir/" + names[1]);
    EXPECT_EQ(fs.Output("b"), plan.files[1].data);
}

// The data hook sees each part of a split block where it lies in the input
// buffer, before it is decoded: a hook that rewrites the bytes in place
// (here undoing an XOR the cabinet was made with) changes what is written.
TEST_F(SetTest, HookRewritesBlockBytesInPlace)
{
    CabWritePlan plan = TwoSharingASplitBlock();
    std::vector<uint8_t> all;
    for (const CabWriteFile &f : plan.files) all.insert(all.end(), f.data.begin(), f.data.end());
    for (uint8_t &byte : all) byte ^= 0x5A;
    plan.folders[0].frames = CabWriteStoredFrames(all);
    auto names = Build(plan);
    ASSERT_EQ(names.size(), 2u);
    rec.hookAnswer = [](CabHookInfo *h) {
        if (h->kind == CAB_HOOK_BLOCK)
            for (uint8_t *p = h->data; p < h->data + (h->dataSize - h->carried); p++) *p ^= 0x5A;
        return 0;
    };
    ASSERT_EQ(Copy(names[0]), 1) << CabErrorName(err.code);
    EXPECT_EQ(rec.hookCalls[CAB_HOOK_BLOCK], 2);
    EXPECT_EQ(fs.Output("a"), plan.files[0].data);
    EXPECT_EQ(fs.Output("b"), plan.files[1].data);
}

} // namespace
