// The independent writer's LZX sample cabinets: each LZX folder is decoded
// by reading its CFDATA blocks here (no engine involved) and every file is
// compared with the manifest's sha256. Skips when the samples are absent.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "lzx_test_util.h"
#include "require.h"
#include "sha256.h"

namespace {

std::string ReadText(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct SampleFile {
    std::string name;
    uint32_t size, offset;
    uint16_t folder;
};

struct SampleFolder {
    uint32_t dataOffset;
    uint16_t blocks, typeCompress;
};

uint32_t Get16(const std::string &b, size_t at) { return (uint8_t)b[at] | ((uint8_t)b[at + 1] << 8); }
uint32_t Get32(const std::string &b, size_t at) { return Get16(b, at) | (Get16(b, at + 2) << 16); }

// A single cabinet's folders and files (no sets among the LZX samples).
bool ParseCabinet(const std::string &cab, std::vector<SampleFolder> &folders,
                  std::vector<SampleFile> &files, uint8_t &dataReserve)
{
    if (cab.size() < 36 || cab.compare(0, 4, "MSCF") != 0) return false;
    uint32_t coffFiles = Get32(cab, 16);
    uint32_t cFolders = Get16(cab, 26), cFiles = Get16(cab, 28), flags = Get16(cab, 30);
    size_t p = 36;
    uint8_t folderReserve = 0;
    dataReserve = 0;
    if (flags & 4) {
        uint32_t headerReserve = Get16(cab, 36);
        folderReserve = (uint8_t)cab[38];
        dataReserve = (uint8_t)cab[39];
        p = 40 + headerReserve;
    }
    for (int strings = ((flags & 1) ? 2 : 0) + ((flags & 2) ? 2 : 0); strings > 0; strings--)
        p = cab.find('\0', p) + 1;
    for (uint32_t i = 0; i < cFolders; i++, p += 8 + folderReserve)
        folders.push_back({Get32(cab, p), (uint16_t)Get16(cab, p + 4), (uint16_t)Get16(cab, p + 6)});
    p = coffFiles;
    for (uint32_t i = 0; i < cFiles; i++) {
        SampleFile f;
        f.size = Get32(cab, p);
        f.offset = Get32(cab, p + 4);
        f.folder = (uint16_t)Get16(cab, p + 8);
        size_t end = cab.find('\0', p + 16);
        f.name = cab.substr(p + 16, end - (p + 16));
        files.push_back(f);
        p = end + 1;
    }
    return true;
}

std::map<std::string, std::string> ManifestSums(const std::string &manifest, const std::string &id)
{
    std::map<std::string, std::string> sums;
    size_t start = manifest.find("\"id\": \"" + id + "\"");
    if (start == std::string::npos) return sums;
    size_t end = manifest.find("\"id\": \"", start + 1);
    std::string section = manifest.substr(start, end == std::string::npos ? end : end - start);
    std::regex entry("\"name\":\\s*\"([^\"]+)\",\\s*\"size\":\\s*\\d+,\\s*\"sha256\":\\s*\"([0-9a-f]{64})\"");
    for (std::sregex_iterator it(section.begin(), section.end(), entry), last; it != last; ++it)
        sums[(*it)[1]] = (*it)[2];
    return sums;
}

}  // namespace

class LzxSamples : public ::testing::TestWithParam<const char *> {};

TEST_P(LzxSamples, DecodesToTheManifest)
{
    const std::string dir = SCRIVLET_SAMPLES;
    const std::string manifest = ReadText(dir + "/manifest.json");
    SCRIVLET_REQUIRE_INPUT(!manifest.empty(), "the sample cabinets at " << dir);
    const std::string id = GetParam();
    const std::string cab = ReadText(dir + "/" + id + ".cab");
    std::map<std::string, std::string> sums = ManifestSums(manifest, id);
    ASSERT_FALSE(sums.empty());

    std::vector<SampleFolder> folders;
    std::vector<SampleFile> files;
    uint8_t dataReserve;
    ASSERT_TRUE(ParseCabinet(cab, folders, files, dataReserve));
    int checked = 0;
    for (size_t fi = 0; fi < folders.size(); fi++) {
        const SampleFolder &folder = folders[fi];
        if ((folder.typeCompress & 15) != 3) continue;
        void *handle = LzxTestCreate(1u << ((folder.typeCompress >> 8) & 31));
        ASSERT_NE(handle, nullptr);
        std::vector<CabWriteFrame> frames;
        size_t p = folder.dataOffset;
        for (int b = 0; b < folder.blocks; b++) {
            uint32_t cbData = Get16(cab, p + 4), cbUncomp = Get16(cab, p + 6);
            size_t at = p + 8 + dataReserve;
            frames.push_back({std::vector<uint8_t>(cab.begin() + at, cab.begin() + at + cbData),
                              (uint16_t)cbUncomp});
            p = at + cbData;
        }
        std::vector<uint8_t> out;
        size_t failed = 0;
        EXPECT_TRUE(LzxTestDecode(handle, frames, out, &failed))
            << id << " folder " << fi << ": frame " << failed << " of " << frames.size();
        EXPECT_EQ(LzxDestroy(handle), DEC_OK);
        for (const SampleFile &f : files) {
            if (f.folder != fi) continue;
            ASSERT_LE((size_t)f.offset + f.size, out.size()) << f.name;
            EXPECT_EQ(Sha256Hex(out.data() + f.offset, f.size), sums[f.name]) << id << ": " << f.name;
            checked++;
        }
    }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Independent, LzxSamples,
                         ::testing::Values("lzx_w15", "lzx_w21", "lzx_e8", "lzx_block_mix",
                                           "multi_method"));
