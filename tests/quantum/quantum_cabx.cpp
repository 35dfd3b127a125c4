// The Quantum decoder with cabx's CabIo over real files: the disk-backed
// window on a real temporary file, and cabx extracting cabinets written by
// the writer with the encoder's frames, read back from disk.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "cabx.h"
#include "quantum/quantum_state.h"
#include "quantum_test_util.h"

namespace {

// The count includes the dot entries and the descriptor of the directory being read, so only the
// difference between two calls means anything; -1 when the directory cannot be opened.
int OpenDescriptors()
{
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (readdir(d)) n++;
    closedir(d);
    return n;
}

// A file that cannot be opened gives an empty vector, which fails the comparison with the data
// expected.
std::vector<uint8_t> ReadAll(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(QuantumCabx, DiskWindowOnARealTemporaryFile)
{
    for (int bits : {13, 16, 21}) {
        ResetTestIo();
        TestHeap::refuseSize = 1u << bits;
        TestHeap::quotaSize = sizeof(QuantumPage);
        TestHeap::quotaLeft = 4;
        int before = OpenDescriptors();
        std::vector<uint32_t> sizes;
        // Whole frames until the output passes the window size by at least 40000 bytes, so the
        // window wraps: 2 frames for 13 bits, 4 for 16, 66 for 21.
        for (uint32_t total = 0; total < (1u << bits) + 40000; total += 32768) sizes.push_back(32768);
        auto tokens = MakeTokens(bits, sizes, 70 + (uint64_t)bits);
        auto frames = EncodeTokens(bits, tokens);

        uint32_t maxOut = 32768, inSize = 0;
        DecoderConfig config = {(uint32_t)bits, 0};
        void *handle = nullptr;
        ASSERT_EQ(QuantumCreate(&maxOut, &config, TestHeap::Alloc, TestHeap::Free, &inSize, &handle, kHostIo.open,
                                kHostIo.read, kHostIo.write, kHostIo.close, kHostIo.seek),
                  DEC_OK);
        // No window in memory and one more open descriptor show that the decoder took the
        // disk-backed path; without this check the test could pass on the ordinary one.
        ASSERT_EQ(quantum.window, nullptr);
        EXPECT_EQ(OpenDescriptors(), before + 1);
        std::vector<uint8_t> out;
        EXPECT_TRUE(DecodeFrames(handle, frames, out)) << bits;
        EXPECT_TRUE(out == ApplyTokens(tokens)) << bits;
        EXPECT_EQ(QuantumDestroy(handle), DEC_OK);
        EXPECT_EQ(OpenDescriptors(), before) << "temporary file left open";
        EXPECT_TRUE(TestHeap::live == 0);
    }
}

// cabx extract on a cabinet with a Quantum folder at each window size and
// on a set whose Quantum folder spans the cabinets.
TEST(QuantumCabx, ExtractsTheWritersCabinets)
{
    std::string work = std::string(QUANTUM_TEST_WORK) + "/cabx";
    // Output left by an earlier run would otherwise satisfy the comparison at the end.
    ASSERT_EQ(std::system(("rm -rf '" + work + "' && mkdir -p '" + work + "'").c_str()), 0);
    for (bool set : {false, true}) {
        CabWritePlan plan;
        for (int bits = 10; bits <= 21; bits++) {
            if (set && bits != 17) continue;
            std::vector<uint8_t> folderData;
            for (int k = 0; k < 2; k++) {
                CabWriteFile f;
                f.name = "dir" + std::to_string(bits) + "/f" + std::to_string(k) + ".bin";
                f.data = MakeMixedData(bits + k, set ? 90000 : 25000, 1u << bits, 500 + bits * 2 + k);
                // The index the folder will get when it is pushed after this loop; both files
                // share it, and their bytes are joined in the same order for the encoder.
                f.folder = (int)plan.folders.size();
                folderData.insert(folderData.end(), f.data.begin(), f.data.end());
                plan.files.push_back(f);
            }
            CabWriteFolder folder;
            // Method 2 in the low byte, window bits above it: 17 bits give 0x1102.
            folder.typeCompress = (uint16_t)(2 | (bits << 8));
            folder.frames = QuantumEncodeFolder(folderData, bits);
            plan.folders.push_back(folder);
        }
        // The set's one folder holds 180000 bytes before compression; the limit is there to split
        // it.
        if (set) plan.maxCabinetSize = 40000;
        std::string dir = work + (set ? "/set" : "/one");
        ASSERT_EQ(std::system(("mkdir -p '" + dir + "/out'").c_str()), 0);
        std::vector<std::string> paths;
        std::string error;
        ASSERT_TRUE(CabWriteFiles(plan, dir, paths, &error)) << error;
        // Makes sure the set case really spans cabinets and the other stays in one.
        ASSERT_EQ(paths.size() > 1, set);
        // Only the first cabinet is named, so cabx has to find the rest of the set itself.
        std::string command = std::string(CABX_PATH) + " extract '" + paths[0] + "' '" + dir + "/out' > '" +
                              dir + "/cabx.log' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        for (const CabWriteFile &f : plan.files)
            EXPECT_TRUE(ReadAll(dir + "/out/" + f.name) == f.data) << f.name;
    }
}

} // namespace
