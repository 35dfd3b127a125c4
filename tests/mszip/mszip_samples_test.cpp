// The MSZIP folders of the independent sample cabinets: every data block
// decodes to its cbUncomp bytes and every file to the SHA-256 of the
// manifest. A few lines of cabinet parsing keep this apart from the engine.
// Skips when the samples folder is absent.
#include "require.h"
#include "sha256.h"
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "decoder.h"
#include "mszip_support.h"

namespace {


std::string ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The manifest's SHA-256 of `name` in the case that opens `cabinet`.
std::string ManifestHash(const std::string &manifest, const std::string &cabinet, const std::string &name)
{
    size_t at = manifest.find("\"open\": \"" + cabinet + "\"");
    if (at == std::string::npos) return "";
    size_t end = manifest.find("\"id\":", at);
    size_t file = manifest.find("\"name\": \"" + name + "\"", at);
    if (file == std::string::npos || file > end) return "";
    size_t hash = manifest.find("\"sha256\": \"", file);
    return manifest.substr(hash + 11, 64);
}

struct Reader {
    const std::string &b;
    size_t at;
    unsigned U8() { return (uint8_t)b.at(at++); }
    unsigned U16() { unsigned v = U8(); return v | U8() << 8; }
    uint32_t U32() { uint32_t v = U16(); return v | (uint32_t)U16() << 16; }
};

void CheckCabinet(const char *cabinetName, int expectFiles)
{
    std::string dir = SCRIVLET_SAMPLES;
    std::string cab = ReadFile(dir + "/" + cabinetName), manifest = ReadFile(dir + "/manifest.json");
    SCRIVLET_REQUIRE_INPUT(!cab.empty() && !manifest.empty(), "the sample cabinets in " << dir);
    ASSERT_EQ(cab.compare(0, 4, "MSCF"), 0);

    Reader r{cab, 16};
    uint32_t filesAt = r.U32();
    r.at = 26;
    unsigned folders = r.U16(), files = r.U16(), flags = r.U16();
    r.at = 36;
    unsigned headerReserve = 0, folderReserve = 0, dataReserve = 0;
    if (flags & 4) {
        headerReserve = r.U16();
        folderReserve = r.U8();
        dataReserve = r.U8();
        r.at += headerReserve;
    }
    ASSERT_EQ(flags & 3, 0u) << "a cabinet of a set";

    uint32_t maxOutput = 32768, inputSize;
    void *handle;
    ASSERT_EQ(MszipCreate(&maxOutput, [](uint32_t n) { return malloc(n); }, [](void *p) { free(p); }, &inputSize,
                          &handle),
              DEC_OK);
    Bytes window(32768);
    std::vector<Bytes> folderData(folders);
    std::vector<bool> isMszip(folders);
    for (unsigned f = 0; f < folders; f++) {
        uint32_t start = r.U32();
        unsigned blocks = r.U16(), type = r.U16();
        r.at += folderReserve;
        isMszip[f] = (type & 15) == 1;
        if (!isMszip[f]) continue;
        ASSERT_EQ(MszipReset(handle), DEC_OK);
        Reader d{cab, start};
        for (unsigned k = 0; k < blocks; k++) {
            d.U32();
            unsigned cbData = d.U16(), cbUncomp = d.U16();
            d.at += dataReserve;
            uint32_t length = 32768;
            ASSERT_EQ(MszipDecompress(handle, (const uint8_t *)cab.data() + d.at, cbData, window.data(), &length),
                      DEC_OK)
                << cabinetName << " folder " << f << " block " << k;
            ASSERT_EQ(length, cbUncomp) << cabinetName << " folder " << f << " block " << k;
            folderData[f].insert(folderData[f].end(), window.begin(), window.begin() + length);
            d.at += cbData;
        }
    }
    EXPECT_EQ(MszipDestroy(handle), DEC_OK);

    int checked = 0;
    r.at = filesAt;
    for (unsigned i = 0; i < files; i++) {
        uint32_t size = r.U32(), offset = r.U32();
        unsigned folder = r.U16();
        r.at += 6;
        std::string name(cab.c_str() + r.at);
        r.at += name.size() + 1;
        if (folder >= folders || !isMszip[folder]) continue;
        ASSERT_LE((size_t)offset + size, folderData[folder].size()) << name;
        std::string want = ManifestHash(manifest, cabinetName, name);
        ASSERT_EQ(want.size(), 64u) << name << " not in the manifest";
        EXPECT_EQ(Sha256Hex(folderData[folder].data() + offset, size), want) << name;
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
