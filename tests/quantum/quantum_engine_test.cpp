// Quantum folders through the cabinet engine: cabinets from the writer with
// the encoder's frames at every window size, a folder split across a set,
// the disk-backed window over the caller's "*" temporary file, and the
// independent samples extracted whole.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "cab.h"
#include "cabwrite.h"
#include "quantum_test_util.h"
#include "require.h"
#include "sample_manifest.h"

namespace {

// A small in-memory CabIo: cabinets by name, outputs by file name, and the
// temporary file that the name "*" asks for, dropped when it is closed.
struct EngineIo {
    std::map<std::string, std::vector<uint8_t>> cabinets, outputs;
    std::map<std::string, int> begins;
    struct Handle {
        std::vector<uint8_t> *data;
        std::vector<uint8_t> temp;
        int32_t pos;
        bool open, isTemp;
    };
    std::vector<Handle> handles;
    uint32_t refuseSize = 0; // allocations of exactly this size fail
    int tempOpens = 0, tempCloses = 0, tempFlags = 0;
    uint32_t tempSizeAsked = 0;
    size_t tempBytesWritten = 0;
    int liveBlocks = 0;
};
EngineIo *io;

void *EAlloc(uint32_t size)
{
    if (io->refuseSize && size == io->refuseSize) return nullptr;
    io->liveBlocks++;
    return malloc(size ? size : 1);
}
void EFree(void *p)
{
    if (p) io->liveBlocks--;
    free(p);
}
int EOpen(const char *name, int flags, int mode)
{
    EngineIo::Handle h = {nullptr, {}, 0, true, false};
    if (strcmp(name, "*") == 0) {
        io->tempOpens++;
        io->tempFlags = flags;
        memcpy(&io->tempSizeAsked, name + 2, 4);
        h.isTemp = true;
    } else {
        auto it = io->cabinets.find(name);
        if (it == io->cabinets.end()) return -1;
        h.data = &it->second;
    }
    io->handles.push_back(h);
    int n = (int)io->handles.size() - 1;
    if (h.isTemp) io->handles[n].data = &io->handles[n].temp;
    return n;
}
int32_t ERead(int h, void *b, uint32_t n)
{
    EngineIo::Handle &x = io->handles.at(h);
    uint32_t k = 0;
    for (; k < n && (size_t)x.pos + k < x.data->size(); k++) ((uint8_t *)b)[k] = (*x.data)[x.pos + k];
    x.pos += k;
    return (int32_t)k;
}
int32_t EWrite(int h, const void *b, uint32_t n)
{
    EngineIo::Handle &x = io->handles.at(h);
    if (x.data->size() < (size_t)x.pos + n) x.data->resize(x.pos + n);
    memcpy(x.data->data() + x.pos, b, n);
    x.pos += n;
    if (x.isTemp) io->tempBytesWritten += n;
    return (int32_t)n;
}
int EClose(int h)
{
    EngineIo::Handle &x = io->handles.at(h);
    if (!x.open) return -1;
    x.open = false;
    if (x.isTemp) {
        io->tempCloses++;
        std::vector<uint8_t>().swap(x.temp);
    }
    return 0;
}
int32_t ESeek(int h, int32_t offset, int origin)
{
    EngineIo::Handle &x = io->handles.at(h);
    int64_t base = origin == 0 ? 0 : origin == 1 ? x.pos : (int64_t)x.data->size();
    x.pos = (int32_t)(base + offset);
    return x.pos;
}
const CabIo kIo = {EAlloc, EFree, EOpen, ERead, EWrite, EClose, ESeek};

int Notify(int kind, CabNotification *n)
{
    switch (kind) {
    case CAB_NOTIFY_FILE_BEGIN: {
        io->begins[n->text1]++;
        EngineIo::Handle h = {&io->outputs[n->text1], {}, 0, true, false};
        io->handles.push_back(h);
        return (int)io->handles.size() - 1;
    }
    case CAB_NOTIFY_FILE_END: EClose(n->output); return 1;
    case CAB_NOTIFY_CABINET_NEEDED: return n->error == 0 ? 0 : -1;
    default: return 0;
    }
}

class QuantumEngineTest : public ::testing::Test {
protected:
    void SetUp() override { io = &state; }
    void TearDown() override { io = nullptr; }
    // Extracts a set as a user's tool does, one CabCopy per cabinet with
    // one extractor; false with the error.
    bool Extract(const std::vector<std::string> &cabinets, CabError *error)
    {
        *error = {0, 0, 0};
        CabExtractor *ex = CabCreate(&kIo, 0, error);
        if (!ex) return false;
        int ok = 1;
        for (size_t i = 0; i < cabinets.size() && ok; i++)
            ok = CabCopy(ex, cabinets[i].c_str(), "", 0, Notify, nullptr, nullptr);
        CabDestroy(ex);
        for (auto &b : state.begins) EXPECT_EQ(b.second, 1) << b.first << " begun more than once";
        EXPECT_EQ(state.liveBlocks, 0);
        for (auto &h : state.handles) EXPECT_FALSE(h.open && h.isTemp) << "temporary file left open";
        return ok == 1;
    }
    EngineIo state;
};

// One folder per window size, 10 to 21 (one with stray bits 4-7 set),
// each of a few files; every folder change recreates the decoder.
CabWritePlan FoldersAtEveryWindow(std::vector<CabWriteFile> &files)
{
    CabWritePlan plan;
    for (int bits = 10; bits <= 21; bits++) {
        std::vector<uint8_t> folderData;
        for (int k = 0; k < 3; k++) {
            CabWriteFile f;
            f.name = "w" + std::to_string(bits) + "_" + std::to_string(k) + ".bin";
            size_t size = k == 1 ? 0 : 20000 + 9000 * (size_t)k + (bits == 16 ? 70000 : 0);
            f.data = MakeMixedData(bits + k, size, 1u << bits, bits * 3 + k);
            f.folder = bits - 10;
            folderData.insert(folderData.end(), f.data.begin(), f.data.end());
            files.push_back(f);
        }
        CabWriteFolder folder;
        folder.typeCompress = (uint16_t)(2 | (bits << 8) | (bits == 12 ? 0x40 : 0));
        folder.frames = QuantumEncodeFolder(folderData, bits);
        plan.folders.push_back(folder);
    }
    plan.files = files;
    return plan;
}

TEST_F(QuantumEngineTest, FoldersAtEveryWindowSizeInMemoryAndOnDisk)
{
    std::vector<CabWriteFile> files;
    CabWritePlan plan = FoldersAtEveryWindow(files);
    std::vector<std::vector<uint8_t>> cabs;
    std::string error;
    ASSERT_TRUE(CabWriteBuild(plan, cabs, &error)) << error;
    ASSERT_EQ(cabs.size(), 1u);

    // In memory, then with every window refused in one piece so that the
    // decoder keeps it on the caller's temporary file.
    for (bool onDisk : {false, true}) {
        for (int bits = onDisk ? 10 : 21; bits <= 21; bits++) {
            // A 2^15 window has the size of the engine's output buffer,
            // which must not be refused; the direct tests cover it.
            if (onDisk && bits == 15) continue;
            state = EngineIo();
            state.cabinets["q.cab"] = cabs[0];
            if (onDisk) state.refuseSize = 1u << bits;
            CabError err;
            ASSERT_TRUE(Extract({"q.cab"}, &err)) << CabErrorName(err.code) << " w" << bits;
            for (const CabWriteFile &f : files) EXPECT_TRUE(state.outputs[f.name] == f.data) << f.name;
            if (onDisk) {
                EXPECT_EQ(state.tempOpens, 1) << bits;
                EXPECT_EQ(state.tempCloses, 1) << bits;
                EXPECT_EQ(state.tempFlags, 0x8102);
                EXPECT_EQ(state.tempSizeAsked, 1u << bits);
            } else {
                EXPECT_EQ(state.tempOpens, 0);
            }
            if (!onDisk) break;
        }
    }
}

// A Quantum folder continued over a set of cabinets, blocks split between
// them: the decoder's history carries over from cabinet to cabinet.
TEST_F(QuantumEngineTest, FolderAcrossASet)
{
    CabWritePlan plan;
    std::vector<uint8_t> folderData;
    for (int k = 0; k < 4; k++) {
        CabWriteFile f;
        f.name = "s" + std::to_string(k);
        f.data = k == 2 ? MakeFarData(60000, 1u << 15, 40 + k) : MakeData(DataKind::Words, 60000, 40 + k);
        folderData.insert(folderData.end(), f.data.begin(), f.data.end());
        plan.files.push_back(f);
    }
    CabWriteFolder folder;
    folder.typeCompress = 2 | (15 << 8);
    folder.frames = QuantumEncodeFolder(folderData, 15);
    plan.folders.push_back(folder);
    plan.maxCabinetSize = 30000;
    std::vector<std::vector<uint8_t>> cabs;
    std::string error;
    ASSERT_TRUE(CabWriteBuild(plan, cabs, &error)) << error;
    ASSERT_GE(cabs.size(), 3u);
    std::vector<std::string> names;
    for (size_t i = 0; i < cabs.size(); i++) {
        names.push_back("cab" + std::to_string(i + 1) + ".cab");
        state.cabinets[names.back()] = cabs[i];
    }
    CabError err;
    ASSERT_TRUE(Extract(names, &err)) << CabErrorName(err.code);
    for (const CabWriteFile &f : plan.files) EXPECT_TRUE(state.outputs[f.name] == f.data) << f.name;
}

// A corrupt frame, and window bits outside 10 to 21, surface as the
// engine's decoder error.
TEST_F(QuantumEngineTest, DecoderErrors)
{
    struct {
        uint32_t bits;
        size_t cut; // frame bytes kept, 0: all
    } cases[] = {{10, 2}, {9, 0}, {22, 0}};
    for (auto c : cases) {
        state = EngineIo();
        CabWritePlan plan;
        CabWriteFile f;
        f.name = "a";
        f.data = MakeData(DataKind::Words, 5000, 1);
        plan.files.push_back(f);
        CabWriteFolder folder;
        folder.typeCompress = (uint16_t)(2 | (c.bits << 8));
        folder.frames = QuantumEncodeFolder(f.data, 10);
        if (c.cut) folder.frames[0].data.resize(c.cut); // the coder runs dry long before 5000 bytes
        plan.folders.push_back(folder);
        std::vector<std::vector<uint8_t>> cabs;
        std::string error;
        ASSERT_TRUE(CabWriteBuild(plan, cabs, &error)) << error;
        state.cabinets["bad.cab"] = cabs[0];
        CabError err;
        EXPECT_FALSE(Extract({"bad.cab"}, &err)) << c.bits;
        EXPECT_EQ(err.code, CAB_ERROR_DECODER) << c.bits;
    }
}

// The independent samples with Quantum folders, whole, through the engine.
TEST_F(QuantumEngineTest, IndependentSamples)
{
    std::string dir = SCRIVLET_SAMPLES;
    SampleManifest manifest;
    SCRIVLET_REQUIRE_INPUT(LoadSampleManifest(dir, &manifest), "the sample cabinets at " << dir);
    struct {
        const char *id;
        std::vector<std::string> cabinets;
    } cases[] = {{"quantum_w10", {"quantum_w10.cab"}},
                 {"quantum_w21", {"quantum_w21.cab"}},
                 {"multi_method", {"multi_method.cab"}},
                 {"set3_quantum", {"set3_quantum_1.cab", "set3_quantum_2.cab", "set3_quantum_3.cab"}}};
    for (auto &c : cases) {
        state = EngineIo();
        for (auto &name : c.cabinets) {
            std::ifstream f(dir + "/" + name, std::ios::binary);
            state.cabinets[name].assign(std::istreambuf_iterator<char>(f), {});
        }
        CabError err;
        ASSERT_TRUE(Extract(c.cabinets, &err)) << c.id << " " << CabErrorName(err.code);
        // Every file of the case, in the manifest's order.
        int files = 0;
        const SampleCase *sample = manifest.Case(c.id);
        ASSERT_NE(sample, nullptr) << c.id;
        for (auto &file : sample->files) {
            ASSERT_EQ(state.outputs.count(file.name), 1u) << c.id << " " << file.name;
            auto &out = state.outputs[file.name];
            EXPECT_EQ(Sha256Hex(out.data(), out.size()), file.sha256) << c.id << " " << file.name;
            files++;
        }
        EXPECT_EQ((size_t)files, state.outputs.size()) << c.id;
        EXPECT_GT(files, 3) << c.id;
    }
}

} // namespace
