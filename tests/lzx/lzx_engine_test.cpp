// LZX folders through the engine: cabinets from the cabinet writer with
// frames from the LZX encoder at every window size, and the independent
// sample cabinets, extracted by CabCopy over an in-memory CabIo.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "cab.h"
#include "cabwrite.h"
#include "lzx_test_util.h"
#include "mem_io.h"
#include "require.h"
#include "sample_manifest.h"
#include "sha256.h"

namespace {

// The engine's files, in memory (the kit's CabIo works on g_fs).
MemFs g_mem;

int Notify(int kind, CabNotification *n)
{
    if (kind == CAB_NOTIFY_FILE_BEGIN) {
        return g_mem.OpenOutput(n->text1);
    }
    if (kind == CAB_NOTIFY_FILE_END) return 1;
    if (kind == CAB_NOTIFY_CABINET_NEEDED) return -1;
    return 0;
}

// Extracts cabinet `name` from g_mem.files; the error code, 0 on success.
int Extract(const std::string &name)
{
    g_mem.outputs.clear();
    g_mem.handles.clear();
    g_fs = &g_mem;
    CabError err = {0, 0, 0};
    CabExtractor *ex = CabCreate(&kMemIo, 0, &err);
    if (!ex) return err.code;
    int ok = CabCopy(ex, name.c_str(), "", 0, Notify, nullptr, nullptr);
    CabDestroy(ex);
    EXPECT_EQ(g_mem.LiveBlocks(), 0) << "blocks left allocated";
    return ok ? 0 : err.code;
}

std::string ReadText(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

// One cabinet per window size, each folder holding several files (empty,
// small, multi-frame) of every kind of data, with varied block plans.
TEST(LzxEngine, WriterCabinetsAtEveryWindowSize)
{
    for (int bits = 15; bits <= 21; bits++) {
        CabWritePlan plan;
        std::vector<uint8_t> folderData;
        const std::vector<std::vector<uint8_t>> contents = {
            MakeData(DataKind::Words, 70000, bits), {}, MakeData(DataKind::Records, 45000, bits), MakeData(DataKind::X86, 90001, bits),
            MakeData(DataKind::Random, 33000, bits), MakeData(DataKind::LongRuns, 100000, bits), MakeData(DataKind::Words, 1, bits),
            bits == 21 ? MakeData(DataKind::Records, 2500000, 7) : std::vector<uint8_t>()};
        for (size_t i = 0; i < contents.size(); i++) {
            CabWriteFile f;
            f.name = "w" + std::to_string(bits) + "_" + std::to_string(i) + ".bin";
            f.data = contents[i];
            plan.files.push_back(f);
            folderData.insert(folderData.end(), contents[i].begin(), contents[i].end());
        }
        LzxEncodeOptions o;
        o.translate = bits % 2 == 1;
        o.blockTypes = {LZXENC_ALIGNED, LZXENC_VERBATIM, LZXENC_UNCOMPRESSED};
        o.blockSizes = {40000, 12345, 3001, 0};
        CabWriteFolder folder;
        folder.typeCompress = (uint16_t)(3 | (bits << 8));
        folder.frames = LzxEncodeFolder(folderData, bits, o);
        plan.folders.push_back(folder);
        std::vector<std::vector<uint8_t>> cabs;
        std::string error;
        ASSERT_TRUE(CabWriteBuild(plan, cabs, &error)) << error;
        ASSERT_EQ(cabs.size(), 1u);
        g_mem.files["lzx.cab"] = cabs[0];
        ASSERT_EQ(Extract("lzx.cab"), 0) << "window 2^" << bits;
        for (const CabWriteFile &f : plan.files) EXPECT_EQ(g_mem.outputs[f.name], f.data) << f.name;
    }
}

// Two LZX folders with the same window share the decoder (reset between
// them); a different window replaces it; an MSZIP folder in between.
TEST(LzxEngine, FoldersChangingWindowAndMethod)
{
    CabWritePlan plan;
    const int windows[] = {16, 16, 0, 18, 21};
    for (int i = 0; i < 5; i++) {
        CabWriteFile f;
        f.name = "f" + std::to_string(i);
        f.data = i % 2 ? MakeData(DataKind::Records, 50000 + 1000 * i, i) : MakeData(DataKind::Words, 60000 + 1000 * i, i);
        f.folder = i;
        plan.files.push_back(f);
        CabWriteFolder folder;
        if (windows[i] == 0) {
            folder.typeCompress = 1;
        } else {
            LzxEncodeOptions o;
            o.translate = i == 1;
            folder.typeCompress = (uint16_t)(3 | (windows[i] << 8));
            folder.frames = LzxEncodeFolder(f.data, windows[i], o);
        }
        plan.folders.push_back(folder);
    }
    std::vector<std::vector<uint8_t>> cabs;
    std::string error;
    ASSERT_TRUE(CabWriteBuild(plan, cabs, &error)) << error;
    g_mem.files["mixed.cab"] = cabs[0];
    ASSERT_EQ(Extract("mixed.cab"), 0);
    for (const CabWriteFile &f : plan.files) EXPECT_EQ(g_mem.outputs[f.name], f.data) << f.name;
}

// Windows outside 2^15..2^21 are refused when the decoder is created, and a
// corrupt frame is a decoder error; both leave nothing allocated.
TEST(LzxEngine, RefusedWindowsAndCorruptFrames)
{
    std::vector<uint8_t> data = MakeData(DataKind::Words, 50000, 1);
    struct Case {
        int bits;
        bool corrupt;
    } cases[] = {{14, false}, {22, false}, {31, false}, {17, true}};
    for (const Case &c : cases) {
        CabWritePlan plan;
        CabWriteFile f;
        f.name = "t.txt";
        f.data = data;
        plan.files.push_back(f);
        CabWriteFolder folder;
        folder.typeCompress = (uint16_t)(3 | (c.bits << 8));
        folder.frames = LzxEncodeFolder(data, 17, LzxEncodeOptions());
        if (c.corrupt) folder.frames[1].data.resize(folder.frames[1].data.size() / 3);
        plan.folders.push_back(folder);
        std::vector<std::vector<uint8_t>> cabs;
        std::string error;
        ASSERT_TRUE(CabWriteBuild(plan, cabs, &error)) << error;
        g_mem.files["bad.cab"] = cabs[0];
        EXPECT_EQ(Extract("bad.cab"), CAB_ERROR_DECODER) << c.bits;
    }
}

// The independent writer's cabinets through the whole engine.
class LzxEngineSamples : public ::testing::TestWithParam<const char *> {};

TEST_P(LzxEngineSamples, ExtractToTheManifest)
{
    SampleManifest manifest;
    bool present = LoadSampleManifest(SCRIVLET_SAMPLES, &manifest);
    SCRIVLET_REQUIRE_INPUT(present, "the sample cabinets at " << SCRIVLET_SAMPLES);
    const std::string id = GetParam();
    const SampleCase *sample = manifest.Case(id);
    ASSERT_NE(sample, nullptr) << id;
    std::vector<uint8_t> cab = ReadWholeFile(manifest.dir + "/" + id + ".cab");
    ASSERT_FALSE(cab.empty());
    g_mem.files[id + ".cab"] = cab;
    ASSERT_EQ(Extract(id + ".cab"), 0);

    for (const SampleFileEntry &want : sample->files) {
        const std::vector<uint8_t> &out = g_mem.outputs[want.name];
        EXPECT_EQ(out.size(), want.size) << want.name;
        EXPECT_EQ(Sha256Hex(out.data(), out.size()), want.sha256) << want.name;
    }
    EXPECT_GT(sample->files.size(), 0u);
    EXPECT_EQ(sample->files.size(), g_mem.outputs.size());
}

INSTANTIATE_TEST_SUITE_P(Independent, LzxEngineSamples,
                         ::testing::Values("lzx_w15", "lzx_w21", "lzx_e8", "lzx_block_mix",
                                           "multi_method"));

// cabx on files: LZX cabinets from the writer at every window size, and an
// LZX folder split over a set of cabinets (blocks split between cabinets,
// the decoder's history carried on), extracted by the tool and read back.
TEST(LzxCabx, ExtractsWriterCabinetsAndASet)
{
    const std::string tmp = std::string(LZX_TEST_TMP) + "/cabx_" + std::to_string(getpid());
    ASSERT_EQ(system(("rm -rf '" + tmp + "' && mkdir -p '" + tmp + "'").c_str()), 0);
    for (int bits = 15; bits <= 22; bits++) {  // 22: the set
        const bool set = bits == 22;
        const int w = set ? 17 : bits;
        CabWritePlan plan;
        std::vector<uint8_t> all;
        for (int i = 0; i < 3; i++) {
            CabWriteFile f;
            f.name = "x" + std::to_string(bits) + "_" + std::to_string(i);
            f.data = i == 1 ? MakeData(DataKind::X86, 70000, bits) : MakeData(DataKind::Words, 60000 + 9000 * i, bits + i);
            all.insert(all.end(), f.data.begin(), f.data.end());
            plan.files.push_back(f);
        }
        LzxEncodeOptions o;
        o.translate = true;
        o.blockTypes = {LZXENC_VERBATIM, LZXENC_UNCOMPRESSED, LZXENC_ALIGNED};
        o.blockSizes = {50000, 1999, 40000};
        CabWriteFolder folder;
        folder.typeCompress = (uint16_t)(3 | (w << 8));
        folder.frames = LzxEncodeFolder(all, w, o);
        plan.folders.push_back(folder);
        if (set) plan.maxCabinetSize = 30000;
        const std::string dir = tmp + "/w" + std::to_string(bits);
        ASSERT_EQ(system(("mkdir -p '" + dir + "/out'").c_str()), 0);
        std::vector<std::string> paths;
        std::string error;
        ASSERT_TRUE(CabWriteFiles(plan, dir, paths, &error)) << error;
        if (set) {
            EXPECT_GE(paths.size(), 3u);
        }
        std::string cmd = std::string("'") + CABX_PATH + "' extract '" + paths[0] + "' '" + dir +
                          "/out' > '" + dir + "/log' 2>&1";
        ASSERT_EQ(system(cmd.c_str()), 0) << ReadText(dir + "/log");
        for (const CabWriteFile &f : plan.files) {
            std::string got = ReadText(dir + "/out/" + f.name);
            EXPECT_TRUE(got == std::string(f.data.begin(), f.data.end())) << f.name;
        }
    }
    ASSERT_EQ(system(("rm -rf '" + tmp + "'").c_str()), 0);
}
