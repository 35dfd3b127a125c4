// Files listed out of folder order: every file exact, the notifications in
// directory order, the work of a stored or MSZIP restart limited to the
// blocks near the file, and a bound on the work LZX and Quantum folders
// (and folders taking turns) can cost.
#include "engine_support.h"
#include "lzxenc.h"
#include "quantumenc.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

// Lists the file entries of a cabinet made by the writer in a new order:
// order[i] is the entry that comes i-th.
void ReorderEntries(std::vector<uint8_t> &cab, const std::vector<int> &order)
{
    std::vector<std::vector<uint8_t>> entries;
    for (size_t i = 0; i < order.size(); i++)
        entries.emplace_back(cab.begin() + FileEntryOffset(cab, (int)i), cab.begin() + FileEntryOffset(cab, (int)i + 1));
    size_t at = FileEntryOffset(cab, 0);
    for (int i : order) {
        std::copy(entries[i].begin(), entries[i].end(), cab.begin() + at);
        at += entries[i].size();
    }
}

void ReverseEntries(std::vector<uint8_t> &cab)
{
    std::vector<int> order;
    for (int i = Get16(cab, 28); i-- > 0;) order.push_back(i);
    ReorderEntries(cab, order);
}

// Files of the given sizes, one after another in folder 0.
CabWritePlan Files(const std::vector<size_t> &sizes, uint32_t seed)
{
    CabWritePlan plan;
    plan.folders.resize(1);
    for (size_t i = 0; i < sizes.size(); i++)
        plan.files.push_back(MakeFile("f" + std::to_string(i), MakeData(DataKind::Random, sizes[i], seed + (uint32_t)i)));
    return plan;
}

std::vector<uint8_t> FolderData(const CabWritePlan &plan)
{
    std::vector<uint8_t> all;
    for (const CabWriteFile &f : plan.files) all.insert(all.end(), f.data.begin(), f.data.end());
    return all;
}

// Text whose frames copy from the frames before them, as any writer's do.
std::vector<uint8_t> Words(size_t size)
{
    std::vector<uint8_t> out;
    for (int i = 0; out.size() < size; i++) {
        std::string w = "word" + std::to_string((i * 7919) % 613) + (i % 11 ? " " : "\n");
        out.insert(out.end(), w.begin(), w.end());
    }
    out.resize(size);
    return out;
}

// Frames of the given sizes, each compressed on its own by zlib.
std::vector<CabWriteFrame> SelfContainedFrames(const std::vector<uint8_t> &data, const std::vector<size_t> &cuts)
{
    std::vector<CabWriteFrame> frames;
    size_t at = 0;
    for (size_t i = 0; at < data.size(); i++) {
        size_t n = std::min(cuts[i % cuts.size()], data.size() - at);
        auto one = CabWriteMszipFrames(std::vector<uint8_t>(data.begin() + at, data.begin() + at + n), 6, 0, true);
        frames.insert(frames.end(), one.begin(), one.end());
        at += n;
    }
    return frames;
}

class RestartTest : public EngineTest {
protected:
    // Builds plan with its entries reversed and extracts it; true when the
    // copy succeeded with every file exact and begin/end notifications in
    // directory order.
    bool ExtractReversed(CabWritePlan plan)
    {
        Build(plan);
        ReverseEntries(File("cab1.cab"));
        rec.logHooks = false;
        if (!Copy("cab1.cab")) return false;
        Log expected, seen;
        for (auto it = plan.files.rbegin(); it != plan.files.rend(); ++it) {
            expected.push_back("begin " + it->name);
            expected.push_back("end " + it->name);
            EXPECT_EQ(fs.Output(it->name), it->data) << it->name;
        }
        for (const std::string &line : rec.log)
            if (line.rfind("begin", 0) == 0 || line.rfind("end", 0) == 0) seen.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
        EXPECT_EQ(seen, expected);
        return true;
    }
    int BlocksRead() const { return rec.hookCalls[CAB_HOOK_BLOCK]; }
    using Log = std::vector<std::string>;
};

// One-byte files in one-byte stored blocks, listed last block first: the
// first restart decodes the folder once more, every later one reads the
// file's own block.
TEST_F(RestartTest, StoredFolderResumesAtTheFilesBlock)
{
    const int n = 3000;
    CabWritePlan plan = Files(std::vector<size_t>(n, 1), 1);
    std::vector<uint8_t> all = FolderData(plan);
    for (size_t i = 0; i < all.size(); i++) plan.folders[0].frames.push_back({{all[i]}, 1});
    ASSERT_TRUE(ExtractReversed(plan)) << CabErrorName(err.code);
    EXPECT_LE(BlocksRead(), 3 * n);
    EXPECT_EQ(rec.hookCalls[CAB_HOOK_FOLDER], n); // the folder taken up again for each file
}

// Blocks and files of mixed sizes, files spanning blocks and sharing them,
// with stored blocks and with MSZIP frames that are each compressed alone.
TEST_F(RestartTest, MixedSizesResumeExactly)
{
    std::vector<size_t> sizes;
    for (int i = 0; i < 200; i++) sizes.push_back(i % 7 == 0 ? 9000 : i % 3 == 0 ? 0 : 1 + (i * 37) % 700);
    for (int method : {0, 1}) {
        SCOPED_TRACE(method);
        CabWritePlan plan = Files(sizes, 2);
        plan.folders[0].typeCompress = (uint16_t)method;
        std::vector<uint8_t> all = FolderData(plan);
        std::vector<size_t> cuts = {1, 4000, 700, 32768, 12345};
        if (method == 0) {
            for (size_t at = 0, i = 0; at < all.size(); i++) {
                size_t k = std::min(cuts[i % cuts.size()], all.size() - at);
                plan.folders[0].frames.push_back({std::vector<uint8_t>(all.begin() + at, all.begin() + at + k), (uint16_t)k});
                at += k;
            }
        } else {
            plan.folders[0].frames = SelfContainedFrames(all, cuts);
        }
        rec = Recorder();
        fs.outputs.clear();
        ASSERT_TRUE(ExtractReversed(plan)) << CabErrorName(err.code);
        // One pass forwards, one to mark the blocks, then at most the two
        // blocks of a proof per file beyond the file's own.
        EXPECT_LE(BlocksRead(), 2 * (int)plan.folders[0].frames.size() + 3 * (int)sizes.size());
    }
}

// MSZIP frames chained as writers make them: each copies from the one
// before it, which copies from the one before that. Resuming at the frame
// before a file's would copy bytes made from a wrong history; the folder is
// decoded again from its first frame instead, and every file is exact.
TEST_F(RestartTest, ChainedMszipFramesStayExact)
{
    std::vector<uint8_t> text = Words(5 * 32768 + 999);
    size_t sizes[] = {20000, 30000, 1, 40000, 25000, 20000, 0};
    sizes[6] = text.size() - 135001;
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.folders[0].typeCompress = 1;
    size_t at = 0;
    for (size_t i = 0; i < 7; i++) {
        plan.files.push_back(MakeFile("f" + std::to_string(i), std::vector<uint8_t>(text.begin() + at, text.begin() + at + sizes[i])));
        at += sizes[i];
    }
    ASSERT_EQ(at, text.size());
    ASSERT_TRUE(ExtractReversed(plan)) << CabErrorName(err.code);
}

// The frame before the file's is enough when it is self-contained, as the
// folder's first frame is. f0 fills the first frame, f1 begins the second,
// f2 runs into the third. Listed f3, f0, f2, f1: f0 starts the folder again
// and marks its frames, f2 goes forwards, and f1 lies behind f2's data in
// a frame that copies from the first.
TEST_F(RestartTest, FrameBeforeWhenItIsSelfContained)
{
    std::vector<uint8_t> text = Words(3 * 32768);
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.folders[0].typeCompress = 1;
    size_t sizes[] = {32768, 100, 37132, 28304};
    size_t at = 0;
    for (int i = 0; i < 4; i++) {
        plan.files.push_back(MakeFile("f" + std::to_string(i), std::vector<uint8_t>(text.begin() + at, text.begin() + at + sizes[i])));
        at += sizes[i];
    }
    Build(plan);
    ReorderEntries(File("cab1.cab"), {3, 0, 2, 1});
    ASSERT_EQ(Copy("cab1.cab"), 1) << CabErrorName(err.code);
    for (const CabWriteFile &f : plan.files) EXPECT_EQ(fs.Output(f.name), f.data) << f.name;
    // f3: frames 0-2; f0: 0; f2: 1, 2; f1: 1 (not self-contained), 0, 1.
    // From the first frame instead it would be 1, 0, 1, then 0, 1.
    EXPECT_EQ(BlocksRead(), 9);
}

// Without the memory for the marks a restart decodes from the first block,
// as it always may: slower, never wrong.
TEST_F(RestartTest, WithoutMarksStillExact)
{
    CabWritePlan plan = Files(std::vector<size_t>(50, 300), 3);
    fs.failAllocOfSize = CAB_MAX_BLOCKS * sizeof(CabBlockMark);
    std::vector<uint8_t> all = FolderData(plan);
    for (size_t at = 0; at < all.size(); at += 1000)
        plan.folders[0].frames.push_back({std::vector<uint8_t>(all.begin() + at, all.begin() + std::min(all.size(), at + 1000)), (uint16_t)std::min<size_t>(1000, all.size() - at)});
    ASSERT_TRUE(ExtractReversed(plan)) << CabErrorName(err.code);
}

// LZX and Quantum folders start again from their first block. Reversed
// small folders of the real decoders extract within the bound; one-byte
// blocks listed last first, and files of two folders taking turns, each
// costing a pass over a folder per file, end with CAB_ERROR_CORRUPT once
// the blocks decoded exceed CAB_WORK_PASSES times the blocks read.
TEST_F(RestartTest, WholeHistoryMethodsAreBounded)
{
    std::vector<uint8_t> text = Words(4 * 32768 - 5000);
    for (int method : {2, 3}) {
        SCOPED_TRACE(method);
        CabWritePlan plan = Files({20000, 30000, 1, 20000, 30000, text.size() - 100001}, 4);
        size_t at = 0;
        for (CabWriteFile &f : plan.files) {
            f.data.assign(text.begin() + at, text.begin() + at + f.data.size());
            at += f.data.size();
        }
        ASSERT_EQ(at, text.size());
        plan.folders[0].typeCompress = (uint16_t)(method | 16 << 8);
        plan.folders[0].frames = method == 3 ? LzxEncodeFolder(text, 16, LzxEncodeOptions()) : QuantumEncodeFolder(text, 16);
        rec = Recorder();
        fs.outputs.clear();
        ASSERT_TRUE(ExtractReversed(plan)) << CabErrorName(err.code);
    }

    CabDestroy(ex); // the real decoder goes before the fake takes its place
    Create();
    InstallFake(3); // copies its input: stored frames serve as LZX data
    const int n = 1000;
    for (bool turns : {false, true}) {
        SCOPED_TRACE(turns ? "two folders taking turns" : "one folder listed last block first");
        CabWritePlan plan;
        plan.folders.resize(turns ? 2 : 1);
        for (int folder = 0; folder < (int)plan.folders.size(); folder++)
            for (int i = 0; i < n; i++)
                plan.files.push_back(MakeFile("f" + std::to_string(folder) + "_" + std::to_string(i), {(uint8_t)i}, folder));
        for (CabWriteFolder &folder : plan.folders) {
            folder.typeCompress = 0x0F03;
            for (int i = 0; i < n; i++) folder.frames.push_back({{(uint8_t)i}, 1});
        }
        Build(plan);
        std::vector<int> order;
        for (int i = 0; i < n; i++) {
            if (turns) order.insert(order.end(), {i, n + i});
            else order.push_back(n - 1 - i);
        }
        ReorderEntries(File("cab1.cab"), order);
        std::set<std::string> ended;
        rec = Recorder();
        rec.answer = [&](int kind, CabNotification *cn) {
            if (kind == CAB_NOTIFY_FILE_END) ended.insert(cn->text1);
            return DefaultAnswer(kind, cn);
        };
        rec.logHooks = false;
        fs.outputs.clear();
        err = {0, 0, 0};
        EXPECT_EQ(Copy("cab1.cab"), 0);
        EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);
        // The work done is the bound over the blocks read so far: all of
        // them at once when the first file is the folder's last one, one
        // more for each file when the folders take turns.
        if (turns) {
            EXPECT_LT(BlocksRead(), CAB_WORK_PASSES * 2 * n);
            EXPECT_GT(BlocksRead(), CAB_WORK_FLOOR);
        } else {
            EXPECT_EQ(BlocksRead(), CAB_WORK_PASSES * n + CAB_WORK_FLOOR + 1);
        }
        EXPECT_GE(ended.size(), 10u);
        for (const std::string &name : ended)
            EXPECT_EQ(fs.Output(name), std::vector<uint8_t>{(uint8_t)std::stoi(name.substr(name.find('_') + 1))}) << name;
    }
}

// The work is bounded by the blocks the cabinet really holds, not by the
// blocks its folder entry declares: a folder of 100 one-byte LZX blocks
// that declares 65535, its files listed last first so that each starts the
// folder again, ends with CAB_ERROR_CORRUPT within CAB_WORK_PASSES
// decodings of its 100 blocks and the floor.
TEST_F(RestartTest, TheBoundIsTheDataTheCabinetHolds)
{
    CabDestroy(ex);
    Create();
    InstallFake(3); // copies its input: stored frames serve as LZX data
    const int blocks = 100;
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.folders[0].typeCompress = 0x0F03;
    for (int i = 0; i < blocks; i++) {
        plan.folders[0].frames.push_back({{(uint8_t)i}, 1});
        plan.files.push_back(MakeFile("f" + std::to_string(i), {(uint8_t)i}));
    }
    Build(plan);
    ReverseEntries(File("cab1.cab"));
    Set16(File("cab1.cab"), FolderTableOffset(File("cab1.cab")) + 4, 0xFFFF);
    rec.logHooks = false;
    EXPECT_EQ(Copy("cab1.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);
    EXPECT_EQ(BlocksRead(), CAB_WORK_PASSES * blocks + CAB_WORK_FLOOR + 1);
    EXPECT_EQ(fs.Output("f99"), std::vector<uint8_t>{99});
}

} // namespace
