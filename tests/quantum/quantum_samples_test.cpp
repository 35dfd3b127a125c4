// The independent sample cabinets: their Quantum folders decoded block by
// block (the cabinet read by the kit's ReadCabinetSet) and every file
// compared with the manifest's sha256, with the window in memory and on
// disk. Skips when the samples are not present.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "quantum/quantum_state.h"
#include "cab_set.h"
#include "quantum_test_util.h"
#include "require.h"
#include "sample_manifest.h"

namespace {

// The manifest's sha256 of a file of one case.
std::string ManifestSha(const SampleManifest &manifest, const std::string &caseId, const std::string &name)
{
    // Either lookup may come back null; the file is looked up only once the case is found.
    const SampleCase *c = manifest.Case(caseId);
    const SampleFileEntry *f = c ? c->File(name) : nullptr;
    return f ? f->sha256 : "";
}

// ON_DISK leaves the page buffers unlimited, while ON_DISK_4_BUFFERS makes larger windows replace
// pages.
enum WindowKind { IN_MEMORY, ON_DISK, ON_DISK_4_BUFFERS };

// Decodes every Quantum folder; returns the number of files checked.
int CheckCase(const std::string &caseId, const std::vector<std::string> &cabinets, WindowKind kind)
{
    std::string dir = SCRIVLET_SAMPLES;
    SampleManifest manifest;
    EXPECT_TRUE(LoadSampleManifest(dir, &manifest)) << dir;
    std::vector<std::string> paths;
    for (auto &c : cabinets) paths.push_back(dir + "/" + c);
    std::vector<CabSetFolder> folders;
    std::vector<CabSetFile> files;
    EXPECT_TRUE(ReadCabinetSet(paths, &folders, &files)) << caseId;

    int checked = 0;
    for (size_t fi = 0; fi < folders.size(); fi++) {
        const CabSetFolder &folder = folders[fi];
        // The low four bits hold the method, 2 being Quantum, and bits 8 to 12 the window bits:
        // 0x1572 is Quantum with a window of 2^21. Files in other folders are not counted.
        if ((folder.typeCompress & 15) != 2) continue;
        uint32_t bits = (folder.typeCompress >> 8) & 31;
        ResetTestIo();
        // These limits must be set after ResetTestIo and before TestCreate, which allocates under
        // them.
        if (kind != IN_MEMORY) TestHeap::refuseSize = 1u << bits;
        if (kind == ON_DISK_4_BUFFERS) {
            TestHeap::quotaSize = sizeof(QuantumPage);
            TestHeap::quotaLeft = 4;
        }
        void *handle = nullptr;
        EXPECT_EQ(TestCreate(bits, &handle), DEC_OK);
        if (!handle) return -1;
        EXPECT_EQ(quantum.window == nullptr, kind != IN_MEMORY);
        std::vector<CabWriteFrame> frames;
        // One decoder takes all blocks of the folder in order, since window and models carry on
        // from block to block.
        for (const CabSetBlock &b : folder.blocks) frames.push_back({b.data, b.uncompressedSize});
        std::vector<uint8_t> data;
        EXPECT_TRUE(DecodeFrames(handle, frames, data)) << caseId << " folder " << fi;
        EXPECT_EQ(QuantumDestroy(handle), DEC_OK);
        EXPECT_TRUE(TestHeap::live == 0);
        EXPECT_EQ(quantumFs.openCalls, quantumFs.closeCalls);
        // Windows of more than 4 pages go through the file.
        if (kind == ON_DISK_4_BUFFERS && bits > 14 && data.size() > (1u << bits)) {
            // Four pages of 4096 bytes hold a window of 2^14. A folder no longer than its window
            // never wraps round it and need not read a page back, hence the size condition.
            EXPECT_GT((int)quantumFs.reads.size(), 0) << caseId;
        }
        for (const CabSetFile &f : files) {
            if (f.folder != fi) continue;
            std::string want = ManifestSha(manifest, caseId, f.name);
            // A sha256 is 32 bytes, so 64 hex digits; this tells a bad manifest entry from a wrong
            // decode.
            EXPECT_EQ(want.size(), 64u) << f.name;
            // A failed decode does not end the loop, so data may be short here, and hashing would
            // read past its end.
            if (f.offset + (size_t)f.size > data.size()) {
                ADD_FAILURE() << f.name << " lies beyond the folder's data";
                continue;
            }
            EXPECT_EQ(Sha256Hex(data.data() + f.offset, f.size), want) << caseId << " " << f.name;
            // Counts files compared, whether or not the hash matched; the caller's expected number
            // catches folders or files that were passed over.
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
        SCRIVLET_REQUIRE_INPUT(probe, "the sample cabinets at " << SCRIVLET_SAMPLES);
    }
};

TEST_P(QuantumSamples, MatchTheManifest)
{
    // The standard test vector for "abc" checks the hash helper before its results are relied on.
    EXPECT_EQ(Sha256Hex((const uint8_t *)"abc", 3),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(CheckCase("quantum_w10", {"quantum_w10.cab"}, GetParam()), 4);
    EXPECT_EQ(CheckCase("quantum_w21", {"quantum_w21.cab"}, GetParam()), 4);
    // The count covers the files in this cabinet's Quantum folders alone.
    EXPECT_EQ(CheckCase("multi_method", {"multi_method.cab"}, GetParam()), 2);
    // The three cabinets are read as one set, and the count is for the whole set.
    EXPECT_EQ(CheckCase("set3_quantum", {"set3_quantum_1.cab", "set3_quantum_2.cab", "set3_quantum_3.cab"},
                        GetParam()),
              4);
}

// The names become part of the test names, where googletest wants letters and digits and no
// duplicates.
INSTANTIATE_TEST_SUITE_P(Windows, QuantumSamples, ::testing::Values(IN_MEMORY, ON_DISK, ON_DISK_4_BUFFERS),
                         [](const ::testing::TestParamInfo<WindowKind> &i) {
                             return std::string(i.param == IN_MEMORY ? "InMemory"
                                                : i.param == ON_DISK ? "OnDisk"
                                                                     : "OnDisk4Buffers");
                         });

} // namespace
