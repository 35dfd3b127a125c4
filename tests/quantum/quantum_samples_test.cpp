// The independent sample cabinets: their Quantum folders decoded block by
// block (the cabinet read here by a small parser of its own) and every file
// compared with the manifest's sha256, with the window in memory and on
// disk. Skips when the samples are not present.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "quantum/quantum_internal.h"
#include "quantum_test_util.h"

namespace {

struct Block {
    std::vector<uint8_t> data;
    uint16_t uncompressed;
};
struct Folder {
    uint16_t typeCompress;
    std::vector<Block> blocks;
};
struct File {
    std::string name;
    uint32_t size, offset;
    size_t folder; // index into the set's folders
};

std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
uint16_t U16(const std::vector<uint8_t> &b, size_t at) { return (uint16_t)(b.at(at) | b.at(at + 1) << 8); }
uint32_t U32(const std::vector<uint8_t> &b, size_t at) { return U16(b, at) | (uint32_t)U16(b, at + 2) << 16; }

// Reads the cabinets of a set in order. A cabinet with a next one continues
// its last folder in the next cabinet's first folder; a block split across
// them has cbUncomp 0 in its first part.
void ReadSet(const std::vector<std::string> &paths, std::vector<Folder> &folders, std::vector<File> &files)
{
    bool continued = false;
    for (const std::string &path : paths) {
        std::vector<uint8_t> c = ReadFile(path);
        ASSERT_GE(c.size(), 36u) << path;
        ASSERT_EQ(memcmp(c.data(), "MSCF", 4), 0);
        uint32_t coffFiles = U32(c, 16);
        uint16_t nFolders = U16(c, 26), nFiles = U16(c, 28), flags = U16(c, 30);
        size_t at = 36;
        uint32_t folderReserve = 0, dataReserve = 0;
        if (flags & 4) {
            uint16_t headerReserve = U16(c, 36);
            folderReserve = c[38];
            dataReserve = c[39];
            at = 40 + headerReserve;
        }
        for (int k = 0; k < ((flags & 1) ? 2 : 0) + ((flags & 2) ? 2 : 0); k++)
            while (c.at(at++) != 0) {}
        size_t first = continued ? folders.size() - 1 : folders.size();
        for (uint16_t i = 0; i < nFolders; i++, at += 8 + folderReserve) {
            uint32_t start = U32(c, at);
            uint16_t blocks = U16(c, at + 4);
            if (!(i == 0 && continued)) folders.push_back({U16(c, at + 6), {}});
            Folder &f = folders[first + i];
            for (size_t b = start, n = 0; n < blocks; n++) {
                uint16_t cb = U16(c, b + 4), un = U16(c, b + 6);
                const uint8_t *d = &c.at(b + 8 + dataReserve);
                if (n == 0 && i == 0 && continued && !f.blocks.empty() && f.blocks.back().uncompressed == 0) {
                    f.blocks.back().data.insert(f.blocks.back().data.end(), d, d + cb);
                    f.blocks.back().uncompressed = un;
                } else {
                    f.blocks.push_back({std::vector<uint8_t>(d, d + cb), un});
                }
                b += 8 + dataReserve + cb;
            }
        }
        at = coffFiles;
        for (uint16_t i = 0; i < nFiles; i++) {
            File file;
            file.size = U32(c, at);
            file.offset = U32(c, at + 4);
            uint16_t iFolder = U16(c, at + 8);
            at += 16;
            while (c.at(at) != 0) file.name += (char)c[at++];
            at++;
            file.folder = first + (iFolder == 0xFFFD || iFolder == 0xFFFF ? 0
                                   : iFolder == 0xFFFE                   ? nFolders - 1u
                                                                         : iFolder);
            bool known = false;
            for (const File &g : files) known |= g.name == file.name;
            if (!known) files.push_back(file);
        }
        continued = (flags & 2) != 0;
    }
}

// The manifest's sha256 of a file of one case.
std::string ManifestSha(const std::string &manifest, const std::string &caseId, const std::string &name)
{
    for (auto &f : ManifestFiles(manifest, caseId))
        if (f.first == name) return f.second;
    return "";
}

enum WindowKind { IN_MEMORY, ON_DISK, ON_DISK_4_BUFFERS };

// Decodes every Quantum folder; returns the number of files checked.
int CheckCase(const std::string &caseId, const std::vector<std::string> &cabinets, WindowKind kind)
{
    std::string dir = SCRIVLET_SAMPLES;
    std::vector<uint8_t> m = ReadFile(dir + "/manifest.json");
    std::string manifest(m.begin(), m.end());
    std::vector<std::string> paths;
    for (auto &c : cabinets) paths.push_back(dir + "/" + c);
    std::vector<Folder> folders;
    std::vector<File> files;
    ReadSet(paths, folders, files);

    int checked = 0;
    for (size_t fi = 0; fi < folders.size(); fi++) {
        const Folder &folder = folders[fi];
        if ((folder.typeCompress & 15) != 2) continue;
        uint32_t bits = (folder.typeCompress >> 8) & 31;
        testIo = TestIo();
        if (kind != IN_MEMORY) testIo.refuseSizes = {1u << bits};
        if (kind == ON_DISK_4_BUFFERS) {
            testIo.pageSize = sizeof(QuantumPage);
            testIo.pagesLeft = 4;
        }
        void *handle = nullptr;
        EXPECT_EQ(TestCreate(bits, &handle), DEC_OK);
        if (!handle) return -1;
        EXPECT_EQ(quantum.window == nullptr, kind != IN_MEMORY);
        std::vector<CabWriteFrame> frames;
        for (const Block &b : folder.blocks) frames.push_back({b.data, b.uncompressed});
        std::vector<uint8_t> data;
        EXPECT_TRUE(DecodeFrames(handle, frames, data)) << caseId << " folder " << fi;
        EXPECT_EQ(QuantumDestroy(handle), DEC_OK);
        EXPECT_TRUE(testIo.live.empty());
        EXPECT_EQ(testIo.opens, testIo.closes);
        // Windows of more than 4 pages go through the file.
        if (kind == ON_DISK_4_BUFFERS && bits > 14 && data.size() > (1u << bits)) {
            EXPECT_GT(testIo.reads, 0) << caseId;
        }
        for (const File &f : files) {
            if (f.folder != fi) continue;
            std::string want = ManifestSha(manifest, caseId, f.name);
            EXPECT_EQ(want.size(), 64u) << f.name;
            if (f.offset + (size_t)f.size > data.size()) {
                ADD_FAILURE() << f.name << " lies beyond the folder's data";
                continue;
            }
            EXPECT_EQ(Sha256Hex(data.data() + f.offset, f.size), want) << caseId << " " << f.name;
            checked++;
        }
    }
    return checked;
}

class QuantumSamples : public ::testing::TestWithParam<WindowKind> {
protected:
    void SetUp() override
    {
        std::ifstream probe(std::string(SCRIVLET_SAMPLES) + "/manifest.json");
        if (!probe) GTEST_SKIP() << "no sample cabinets at " << SCRIVLET_SAMPLES;
    }
};

TEST_P(QuantumSamples, MatchTheManifest)
{
    EXPECT_EQ(Sha256Hex((const uint8_t *)"abc", 3),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(CheckCase("quantum_w10", {"quantum_w10.cab"}, GetParam()), 4);
    EXPECT_EQ(CheckCase("quantum_w21", {"quantum_w21.cab"}, GetParam()), 4);
    EXPECT_EQ(CheckCase("multi_method", {"multi_method.cab"}, GetParam()), 2);
    EXPECT_EQ(CheckCase("set3_quantum", {"set3_quantum_1.cab", "set3_quantum_2.cab", "set3_quantum_3.cab"},
                        GetParam()),
              4);
}

INSTANTIATE_TEST_SUITE_P(Windows, QuantumSamples, ::testing::Values(IN_MEMORY, ON_DISK, ON_DISK_4_BUFFERS),
                         [](const ::testing::TestParamInfo<WindowKind> &i) {
                             return std::string(i.param == IN_MEMORY ? "InMemory"
                                                : i.param == ON_DISK ? "OnDisk"
                                                                     : "OnDisk4Buffers");
                         });

} // namespace
