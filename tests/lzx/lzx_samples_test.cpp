// The independent writer's LZX sample cabinets: each LZX folder is decoded
// from its CFDATA blocks as the kit's ReadCabinetSet finds them (no engine
// involved) and every file is compared with the manifest's sha256, with
// the run loop the host's processor picks and with the one built for any
// x86-64 (plainLoop). Skips when the samples are absent.
#include <gtest/gtest.h>

#include <tuple>

#include "cab/lzx/lzx_internal.h"
#include "cab_set.h"
#include "lzx_test_util.h"
#include "require.h"
#include "sample_manifest.h"
#include "sha256.h"

class LzxSamples : public ::testing::TestWithParam<std::tuple<const char *, bool>> {};

TEST_P(LzxSamples, DecodesToTheManifest)
{
    SampleManifest manifest;
    bool present = LoadSampleManifest(SCRIVLET_SAMPLES, &manifest);
    SCRIVLET_REQUIRE_INPUT(present, "the sample cabinets at " << SCRIVLET_SAMPLES);
    const std::string id = std::get<0>(GetParam());
    const bool plainLoop = std::get<1>(GetParam());
    const SampleCase *sample = manifest.Case(id);
    ASSERT_NE(sample, nullptr) << id;
    ASSERT_FALSE(sample->files.empty());
    std::vector<CabSetFolder> folders;
    std::vector<CabSetFile> files;
    std::string error;
    ASSERT_TRUE(ReadCabinetSet({manifest.dir + "/" + id + ".cab"}, &folders, &files, &error)) << error;
    int checked = 0;
    for (size_t fi = 0; fi < folders.size(); fi++) {
        const CabSetFolder &folder = folders[fi];
        if ((folder.typeCompress & 15) != 3) continue;
        void *handle = LzxTestCreate(1u << ((folder.typeCompress >> 8) & 31));
        ASSERT_NE(handle, nullptr);
        ((LzxHandle *)handle)->decoderState->plainLoop = plainLoop;
        std::vector<CabWriteFrame> frames;
        for (const CabSetBlock &block : folder.blocks) frames.push_back({block.data, block.uncompressedSize});
        std::vector<uint8_t> out;
        size_t failed = 0;
        EXPECT_TRUE(LzxTestDecode(handle, frames, out, &failed))
            << id << " folder " << fi << ": frame " << failed << " of " << frames.size();
        EXPECT_EQ(LzxDestroy(handle), DEC_OK);
        for (const CabSetFile &f : files) {
            if (f.folder != fi) continue;
            ASSERT_LE((size_t)f.offset + f.size, out.size()) << f.name;
            const SampleFileEntry *want = sample->File(f.name);
            ASSERT_NE(want, nullptr) << id << ": " << f.name << " not in the manifest";
            EXPECT_EQ(Sha256Hex(out.data() + f.offset, f.size), want->sha256) << id << ": " << f.name;
            checked++;
        }
    }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Independent, LzxSamples,
                         ::testing::Combine(::testing::Values("lzx_w15", "lzx_w21", "lzx_e8",
                                                              "lzx_block_mix", "multi_method"),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<LzxSamples::ParamType> &info) {
                             return std::string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_plain" : "_host");
                         });
