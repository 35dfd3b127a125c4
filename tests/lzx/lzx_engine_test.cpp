// LZX folders through the engine: cabinets from the cabinet writer with
// frames from the LZX encoder at every window size, and the independent
// sample cabinets, extracted by CabCopy over an in-memory CabIo.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "cab.h"
#include "require.h"
#include "cabwrite.h"
#include "lzx_test_util.h"
#include "sha256.h"

namespace {

// One global file system: the engine's caller functions carry no context.
struct MemFiles {
    std::map<std::string, std::vector<uint8_t>> inputs, outputs;
    struct Handle {
        std::vector<uint8_t> *data;
        size_t pos;
    };
    std::vector<Handle> handles;
    int live = 0;
} g_mem;

void *MemAlloc(uint32_t n)
{
    g_mem.live++;
    return malloc(n ? n : 1);
}
void MemFree(void *p)
{
    if (p) g_mem.live--;
    free(p);
}
int MemOpen(const char *name, int, int)
{
    auto it = g_mem.inputs.find(name);
    if (it == g_mem.inputs.end()) return -1;
    g_mem.handles.push_back({&it->second, 0});
    return (int)g_mem.handles.size() - 1;
}
int32_t MemRead(int h, void *buffer, uint32_t count)
{
    MemFiles::Handle &f = g_mem.handles[h];
    size_t n = std::min<size_t>(count, f.data->size() - std::min(f.pos, f.data->size()));
    if (n) memcpy(buffer, f.data->data() + f.pos, n);
    f.pos += n;
    return (int32_t)n;
}
int32_t MemWrite(int h, const void *buffer, uint32_t count)
{
    MemFiles::Handle &f = g_mem.handles[h];
    const uint8_t *b = (const uint8_t *)buffer;
    f.data->insert(f.data->end(), b, b + count);
    return (int32_t)count;
}
int MemClose(int) { return 0; }
int32_t MemSeek(int h, int32_t offset, int origin)
{
    MemFiles::Handle &f = g_mem.handles[h];
    int64_t base = origin == CAB_SEEK_SET ? 0 : origin == CAB_SEEK_CUR ? (int64_t)f.pos
                                                                        : (int64_t)f.data->size();
    f.pos = (size_t)(base + offset);
    return (int32_t)f.pos;
}
const CabIo kIo = {MemAlloc, MemFree, MemOpen, MemRead, MemWrite, MemClose, MemSeek};

int Notify(int kind, CabNotification *n)
{
    if (kind == CAB_NOTIFY_FILE_BEGIN) {
        std::vector<uint8_t> &out = g_mem.outputs[n->text1];
        out.clear();
        g_mem.handles.push_back({&out, 0});
        return (int)g_mem.handles.size() - 1;
    }
    if (kind == CAB_NOTIFY_FILE_END) return 1;
    if (kind == CAB_NOTIFY_CABINET_NEEDED) return -1;
    return 0;
}

// Extracts cabinet `name` from g_mem.inputs; the error code, 0 on success.
int Extract(const std::string &name)
{
    g_mem.outputs.clear();
    g_mem.handles.clear();
    g_mem.live = 0;
    CabError err = {0, 0, 0};
    CabExtractor *ex = CabCreate(&kIo, 0, &err);
    if (!ex) return err.code;
    int ok = CabCopy(ex, name.c_str(), "", 0, Notify, nullptr, nullptr);
    CabDestroy(ex);
    EXPECT_EQ(g_mem.live, 0) << "blocks left allocated";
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
        CabWriteSpec spec;
        std::vector<uint8_t> folderData;
        const std::vector<std::vector<uint8_t>> contents = {
            TestText(70000, bits), {}, TestBinary(45000, bits), TestX86(90001, bits),
            TestRandom(33000, bits), TestRuns(100000, bits), TestText(1, bits),
            bits == 21 ? TestBinary(2500000, 7) : std::vector<uint8_t>()};
        for (size_t i = 0; i < contents.size(); i++) {
            CabWriteFile f;
            f.name = "w" + std::to_string(bits) + "_" + std::to_string(i) + ".bin";
            f.data = contents[i];
            spec.files.push_back(f);
            folderData.insert(folderData.end(), contents[i].begin(), contents[i].end());
        }
        LzxEncodeOptions o;
        o.translate = bits % 2 == 1;
        o.blockTypes = {LZXENC_ALIGNED, LZXENC_VERBATIM, LZXENC_UNCOMPRESSED};
        o.blockSizes = {40000, 12345, 3001, 0};
        CabWriteFolder folder;
        folder.typeCompress = (uint16_t)(3 | (bits << 8));
        folder.frames = LzxEncodeFolder(folderData, bits, o);
        spec.folders.push_back(folder);
        std::vector<std::vector<uint8_t>> cabs;
        std::string error;
        ASSERT_TRUE(CabWriteBuild(spec, cabs, &error)) << error;
        ASSERT_EQ(cabs.size(), 1u);
        g_mem.inputs["lzx.cab"] = cabs[0];
        ASSERT_EQ(Extract("lzx.cab"), 0) << "window 2^" << bits;
        for (const CabWriteFile &f : spec.files) EXPECT_EQ(g_mem.outputs[f.name], f.data) << f.name;
    }
}

// Two LZX folders with the same window share the decoder (reset between
// them); a different window replaces it; an MSZIP folder in between.
TEST(LzxEngine, FoldersChangingWindowAndMethod)
{
    CabWriteSpec spec;
    const int windows[] = {16, 16, 0, 18, 21};
    for (int i = 0; i < 5; i++) {
        CabWriteFile f;
        f.name = "f" + std::to_string(i);
        f.data = i % 2 ? TestBinary(50000 + 1000 * i, i) : TestText(60000 + 1000 * i, i);
        f.folder = i;
        spec.files.push_back(f);
        CabWriteFolder folder;
        if (windows[i] == 0) {
            folder.typeCompress = 1;
        } else {
            LzxEncodeOptions o;
            o.translate = i == 1;
            folder.typeCompress = (uint16_t)(3 | (windows[i] << 8));
            folder.frames = LzxEncodeFolder(f.data, windows[i], o);
        }
        spec.folders.push_back(folder);
    }
    std::vector<std::vector<uint8_t>> cabs;
    std::string error;
    ASSERT_TRUE(CabWriteBuild(spec, cabs, &error)) << error;
    g_mem.inputs["mixed.cab"] = cabs[0];
    ASSERT_EQ(Extract("mixed.cab"), 0);
    for (const CabWriteFile &f : spec.files) EXPECT_EQ(g_mem.outputs[f.name], f.data) << f.name;
}

// Windows outside 2^15..2^21 are refused when the decoder is created, and a
// corrupt frame is a decoder error; both leave nothing allocated.
TEST(LzxEngine, RefusedWindowsAndCorruptFrames)
{
    std::vector<uint8_t> data = TestText(50000, 1);
    struct Case {
        int bits;
        bool corrupt;
    } cases[] = {{14, false}, {22, false}, {31, false}, {17, true}};
    for (const Case &c : cases) {
        CabWriteSpec spec;
        CabWriteFile f;
        f.name = "t.txt";
        f.data = data;
        spec.files.push_back(f);
        CabWriteFolder folder;
        folder.typeCompress = (uint16_t)(3 | (c.bits << 8));
        folder.frames = LzxEncodeFolder(data, 17, LzxEncodeOptions());
        if (c.corrupt) folder.frames[1].data.resize(folder.frames[1].data.size() / 3);
        spec.folders.push_back(folder);
        std::vector<std::vector<uint8_t>> cabs;
        std::string error;
        ASSERT_TRUE(CabWriteBuild(spec, cabs, &error)) << error;
        g_mem.inputs["bad.cab"] = cabs[0];
        EXPECT_EQ(Extract("bad.cab"), CAB_ERROR_DECODER) << c.bits;
    }
}

// The independent writer's cabinets through the whole engine.
class LzxEngineSamples : public ::testing::TestWithParam<const char *> {};

TEST_P(LzxEngineSamples, ExtractToTheManifest)
{
    const std::string dir = SCRIVLET_SAMPLES;
    const std::string manifest = ReadText(dir + "/manifest.json");
    SCRIVLET_REQUIRE_INPUT(!manifest.empty(), "the sample cabinets at " << dir);
    const std::string id = GetParam();
    std::string cab = ReadText(dir + "/" + id + ".cab");
    ASSERT_FALSE(cab.empty());
    g_mem.inputs[id + ".cab"] = std::vector<uint8_t>(cab.begin(), cab.end());
    ASSERT_EQ(Extract(id + ".cab"), 0);

    size_t start = manifest.find("\"id\": \"" + id + "\"");
    size_t end = manifest.find("\"id\": \"", start + 1);
    std::string section = manifest.substr(start, end == std::string::npos ? end : end - start);
    std::regex entry("\"name\":\\s*\"([^\"]+)\",\\s*\"size\":\\s*(\\d+),\\s*\"sha256\":\\s*\"([0-9a-f]{64})\"");
    int files = 0;
    for (std::sregex_iterator it(section.begin(), section.end(), entry), last; it != last; ++it) {
        const std::vector<uint8_t> &out = g_mem.outputs[(*it)[1]];
        EXPECT_EQ(out.size(), std::stoul((*it)[2])) << (*it)[1];
        EXPECT_EQ(Sha256Hex(out.data(), out.size()), (*it)[3]) << (*it)[1];
        files++;
    }
    EXPECT_GT(files, 0);
    EXPECT_EQ((size_t)files, g_mem.outputs.size());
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
        CabWriteSpec spec;
        std::vector<uint8_t> all;
        for (int i = 0; i < 3; i++) {
            CabWriteFile f;
            f.name = "x" + std::to_string(bits) + "_" + std::to_string(i);
            f.data = i == 1 ? TestX86(70000, bits) : TestText(60000 + 9000 * i, bits + i);
            all.insert(all.end(), f.data.begin(), f.data.end());
            spec.files.push_back(f);
        }
        LzxEncodeOptions o;
        o.translate = true;
        o.blockTypes = {LZXENC_VERBATIM, LZXENC_UNCOMPRESSED, LZXENC_ALIGNED};
        o.blockSizes = {50000, 1999, 40000};
        CabWriteFolder folder;
        folder.typeCompress = (uint16_t)(3 | (w << 8));
        folder.frames = LzxEncodeFolder(all, w, o);
        spec.folders.push_back(folder);
        if (set) spec.maxCabinetSize = 30000;
        const std::string dir = tmp + "/w" + std::to_string(bits);
        ASSERT_EQ(system(("mkdir -p '" + dir + "/out'").c_str()), 0);
        std::vector<std::string> paths;
        std::string error;
        ASSERT_TRUE(CabWriteFiles(spec, dir, paths, &error)) << error;
        if (set) {
            EXPECT_GE(paths.size(), 3u);
        }
        std::string cmd = std::string("'") + CABX_PATH + "' extract '" + paths[0] + "' '" + dir +
                          "/out' > '" + dir + "/log' 2>&1";
        ASSERT_EQ(system(cmd.c_str()), 0) << ReadText(dir + "/log");
        for (const CabWriteFile &f : spec.files) {
            std::string got = ReadText(dir + "/out/" + f.name);
            EXPECT_TRUE(got == std::string(f.data.begin(), f.data.end())) << f.name;
        }
    }
    ASSERT_EQ(system(("rm -rf '" + tmp + "'").c_str()), 0);
}
