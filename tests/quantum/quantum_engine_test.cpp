// Quantum folders through the cabinet engine: cabinets from the writer with
// the encoder's frames at every window size, a folder split across a set,
// the disk-backed window over the caller's "*" temporary file, and the
// independent samples extracted whole.
#include <gtest/gtest.h>

#include <string.h>

#include <map>

#include "cab.h"
#include "cabwrite.h"
#include "mem_io.h"
#include "quantum_test_util.h"
#include "require.h"
#include "sample_manifest.h"

namespace {

// The engine's files in memory: the kit's CabIo over this MemFs, cabinets
// by name, each extracted file an output, and the "*" temporary file of the
// disk-backed window.
MemFs state;
std::map<std::string, int> begins;  // FILE_BEGIN notifications by name

int Notify(int kind, CabNotification *n)
{
    switch (kind) {
    case CAB_NOTIFY_FILE_BEGIN: begins[n->text1]++; return state.OpenOutput(n->text1);
    case CAB_NOTIFY_FILE_END: kMemIo.close(n->output); return 1;
    case CAB_NOTIFY_CABINET_NEEDED: return n->error == 0 ? 0 : -1;
    default: return 0;
    }
}

class QuantumEngineTest : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }
    void TearDown() override { g_fs = nullptr; }
    // Forgets the files, counts and faults of the last case.
    void Fresh()
    {
        state = MemFs();
        begins.clear();
        g_fs = &state;
    }
    // Extracts a set as a user's tool does, one CabCopy per cabinet with
    // one extractor; false with the error.
    bool Extract(const std::vector<std::string> &cabinets, CabError *error)
    {
        *error = {0, 0, 0};
        CabExtractor *ex = CabCreate(&kMemIo, 0, error);
        if (!ex) return false;
        int ok = 1;
        for (size_t i = 0; i < cabinets.size() && ok; i++)
            ok = CabCopy(ex, cabinets[i].c_str(), "", 0, Notify, nullptr, nullptr);
        CabDestroy(ex);
        for (auto &b : begins) EXPECT_EQ(b.second, 1) << b.first << " begun more than once";
        EXPECT_EQ(state.LiveBlocks(), 0) << "blocks left allocated";
        EXPECT_EQ(state.OpenHandles(), 0) << "files left open";
        return ok == 1;
    }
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
            Fresh();
            state.files["q.cab"] = cabs[0];
            if (onDisk) state.failAllocOfSize = 1u << bits;
            CabError err;
            ASSERT_TRUE(Extract({"q.cab"}, &err)) << CabErrorName(err.code) << " w" << bits;
            for (const CabWriteFile &f : files) EXPECT_TRUE(state.outputs[f.name] == f.data) << f.name;
            if (onDisk) {
                EXPECT_EQ(state.Opens("*"), 1) << bits;
                EXPECT_EQ(state.Closes("*"), 1) << bits;
                // Asked for with the flags 0x8102, the window size after the name.
                ASSERT_EQ(state.temporaryRequest.size(), 6u) << bits;
                uint32_t asked;
                memcpy(&asked, state.temporaryRequest.data() + 2, 4);
                EXPECT_EQ(asked, 1u << bits);
            } else {
                EXPECT_EQ(state.Opens("*"), 0);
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
        state.files[names.back()] = cabs[i];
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
        Fresh();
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
        state.files["bad.cab"] = cabs[0];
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
        Fresh();
        for (auto &name : c.cabinets) {
            state.files[name] = ReadWholeFile(dir + "/" + name);
            ASSERT_FALSE(state.files[name].empty()) << name;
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
