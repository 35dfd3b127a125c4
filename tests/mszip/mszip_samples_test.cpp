// The MSZIP folders of the independent sample cabinets: every data block
// decodes to its cbUncomp bytes and every file to the SHA-256 of the
// manifest. The kit's ReadCabinetSet keeps this apart from the engine.
// Skips when the samples folder is absent.
#include "require.h"
#include "sha256.h"
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "cab_set.h"
#include "decoder.h"
#include "sample_manifest.h"
#include "test_data.h"
#include "test_heap.h"

namespace {

void CheckCabinet(const char *cabinetName, int expectFiles)
{
    SampleManifest manifest;
    bool present = LoadSampleManifest(SCRIVLET_SAMPLES, &manifest);
    SCRIVLET_REQUIRE_INPUT(present, "the sample cabinets in " << SCRIVLET_SAMPLES);
    const SampleCase *sample = manifest.Opening(cabinetName);
    ASSERT_NE(sample, nullptr) << cabinetName << " not in the manifest";
    std::vector<CabSetFolder> folders;
    std::vector<CabSetFile> files;
    std::string error;
    ASSERT_TRUE(ReadCabinetSet({manifest.dir + "/" + cabinetName}, &folders, &files, &error)) << error;

    uint32_t maxOutput = 32768, inputSize;
    void *handle;
    ASSERT_EQ(MszipCreate(&maxOutput, TestHeap::Alloc, TestHeap::Free, &inputSize, &handle), DEC_OK);
    Bytes window(32768);
    std::vector<Bytes> folderData(folders.size());
    for (size_t f = 0; f < folders.size(); f++) {
        if ((folders[f].typeCompress & 15) != 1) continue;
        ASSERT_EQ(MszipReset(handle), DEC_OK);
        for (size_t k = 0; k < folders[f].blocks.size(); k++) {
            // The block alone, in a vector of its size: a read past it shows under ASan.
            const CabSetBlock &block = folders[f].blocks[k];
            uint32_t length = 32768;
            ASSERT_EQ(MszipDecompress(handle, block.data.data(), (uint32_t)block.data.size(), window.data(), &length),
                      DEC_OK)
                << cabinetName << " folder " << f << " block " << k;
            ASSERT_EQ(length, block.uncompressedSize) << cabinetName << " folder " << f << " block " << k;
            folderData[f].insert(folderData[f].end(), window.begin(), window.begin() + length);
        }
    }
    EXPECT_EQ(MszipDestroy(handle), DEC_OK);

    int checked = 0;
    for (const CabSetFile &file : files) {
        if (file.folder >= folders.size() || (folders[file.folder].typeCompress & 15) != 1) continue;
        ASSERT_LE((size_t)file.offset + file.size, folderData[file.folder].size()) << file.name;
        const SampleFileEntry *want = sample->File(file.name);
        ASSERT_NE(want, nullptr) << file.name << " not in the manifest";
        EXPECT_EQ(file.size, want->size) << file.name;
        EXPECT_EQ(Sha256Hex(folderData[file.folder].data() + file.offset, file.size), want->sha256) << file.name;
        checked++;
    }
    EXPECT_EQ(checked, expectFiles);
}

TEST(Samples, Sha256OfNothing)
{
    EXPECT_EQ(Sha256Hex(0, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex((const uint8_t *)"abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Samples, MszipSync) { CheckCabinet("mszip_sync.cab", 5); }

TEST(Samples, MszipFoldersOfMultiMethod) { CheckCabinet("multi_method.cab", 2); }

}  // namespace
