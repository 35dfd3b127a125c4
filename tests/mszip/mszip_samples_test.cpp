// The MSZIP folders of the independent sample cabinets: every data block
// decodes to its cbUncomp bytes and every file to the SHA-256 of the
// manifest. A few lines of cabinet parsing keep this apart from the engine.
// Skips when the samples folder is absent.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "decoder.h"
#include "mszip_support.h"

namespace {

// ---- SHA-256 (FIPS 180-4) --------------------------------------------------------
std::string Sha256(const uint8_t *data, size_t size)
{
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    Bytes m(data, data + size);
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int i = 7; i >= 0; i--) m.push_back((uint8_t)((uint64_t)size * 8 >> (8 * i)));
    auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (size_t at = 0; at < m.size(); at += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; i++)
            w[i] = (uint32_t)m[at + 4 * i] << 24 | m[at + 4 * i + 1] << 16 | m[at + 4 * i + 2] << 8 | m[at + 4 * i + 3];
        for (int i = 16; i < 64; i++) {
            uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; i++) {
            uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
        }
        uint32_t add[8] = {a, b, c, d, e, f, g, hh};
        for (int i = 0; i < 8; i++) h[i] += add[i];
    }
    char hex[65];
    for (int i = 0; i < 8; i++) snprintf(hex + 8 * i, 9, "%08x", h[i]);
    return hex;
}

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
    if (cab.empty() || manifest.empty()) GTEST_SKIP() << "no sample cabinets in " << dir;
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
        EXPECT_EQ(Sha256(folderData[folder].data() + offset, size), want) << name;
        checked++;
    }
    EXPECT_EQ(checked, expectFiles);
}

TEST(Samples, Sha256OfNothing)
{
    EXPECT_EQ(Sha256(0, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256((const uint8_t *)"abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Samples, MszipSync) { CheckCabinet("mszip_sync.cab", 5); }

TEST(Samples, MszipFoldersOfMultiMethod) { CheckCabinet("multi_method.cab", 2); }

}  // namespace
