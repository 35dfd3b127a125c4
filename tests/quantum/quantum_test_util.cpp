#include "quantum_test_util.h"

#include <algorithm>

TestIo testIo;

std::vector<uint8_t> MakeData(DataKind kind, size_t size, uint32_t windowSize, uint64_t seed)
{
    Rng rng(seed);
    std::vector<uint8_t> d;
    d.reserve(size);
    static const char *words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ",
                                  "dog\n", "Scrivlet ", "editor ", "window ", "cabinet ", "of ",
                                  "and ", "setup\r\n", "text ", "{ ", "} ", "0x1F, ", "return "};
    switch (kind) {
    case DATA_TEXT:
        while (d.size() < size) {
            const char *w = words[rng.Below(20)];
            d.insert(d.end(), w, w + strlen(w));
        }
        break;
    case DATA_RANDOM:
        while (d.size() < size) d.push_back((uint8_t)rng.Next());
        break;
    case DATA_RUNS:
        while (d.size() < size) {
            uint8_t b = (uint8_t)rng.Next();
            d.insert(d.end(), 1 + rng.Below(400), b);
        }
        break;
    case DATA_FAR: {
        // A block of the window's size, then that block again with a few
        // changes: the matches reach back exactly one window.
        while (d.size() < std::min<size_t>(size, windowSize)) d.push_back((uint8_t)rng.Next());
        while (d.size() < size) {
            uint8_t b = d[d.size() - windowSize];
            d.push_back(rng.Below(700) == 0 ? (uint8_t)(b + 1) : b);
        }
        break;
    }
    }
    d.resize(size);
    return d;
}

std::vector<FrameTokens> MakeTokens(int windowBits, const std::vector<uint32_t> &frameSizes,
                                    uint64_t seed)
{
    Rng rng(seed);
    const uint32_t window = 1u << windowBits;
    std::vector<FrameTokens> frames;
    uint32_t pos = 0;
    for (uint32_t size : frameSizes) {
        FrameTokens t;
        uint32_t left = size;
        while (left > 0) {
            uint32_t kind = rng.Below(10);
            if (pos < 8 || kind < 3 || left < 3) {
                t.push_back({0, 0, (uint8_t)rng.Next()});
                pos++;
                left--;
                continue;
            }
            uint32_t length, limit;
            if (kind < 5) {
                length = 3;
                limit = 4096;
            } else if (kind < 7) {
                length = 4;
                limit = 1u << 18;
            } else {
                length = 5 + (rng.Below(4) == 0 ? 254 : rng.Below(255));
                limit = window;
            }
            if (length > left) {
                if (left < 5) continue;
                length = left;
            }
            limit = std::min(std::min(limit, window), pos);
            uint32_t r = rng.Below(10);
            uint32_t offset = r == 0 ? limit : r == 1 ? 1 + rng.Below(std::min(limit, 8u))
                                                       : 1 + rng.Below(limit);
            t.push_back({length, offset, 0});
            pos += length;
            left -= length;
        }
        frames.push_back(t);
    }
    return frames;
}

std::vector<uint8_t> ApplyTokens(const std::vector<FrameTokens> &frames)
{
    std::vector<uint8_t> out;
    for (const FrameTokens &f : frames)
        for (const Token &t : f) {
            if (t.length == 0) {
                out.push_back(t.literal);
                continue;
            }
            for (uint32_t k = 0; k < t.length; k++) out.push_back(out[out.size() - t.offset]);
        }
    return out;
}

std::vector<CabWriteFrame> EncodeTokens(int windowBits, const std::vector<FrameTokens> &frames)
{
    QuantumEncoder enc(windowBits);
    std::vector<CabWriteFrame> out;
    for (const FrameTokens &f : frames) {
        enc.BeginFrame();
        uint32_t size = 0;
        for (const Token &t : f) {
            if (t.length == 0) {
                enc.Literal(t.literal);
                size++;
            } else {
                if (!enc.Match(t.length, t.offset)) abort();
                size += t.length;
            }
        }
        CabWriteFrame frame;
        frame.data = enc.EndFrame();
        frame.uncompressedSize = (uint16_t)size;
        out.push_back(frame);
    }
    return out;
}

bool DecodeFrames(void *handle, const std::vector<CabWriteFrame> &frames, std::vector<uint8_t> &out,
                  int *status)
{
    std::vector<uint8_t> buffer(32768);
    for (const CabWriteFrame &f : frames) {
        uint32_t length = f.uncompressedSize;
        int s = QuantumDecompress(handle, f.data.data(), (uint32_t)f.data.size(), buffer.data(), &length);
        if (status) *status = s;
        if (s != DEC_OK) return false;
        if (length != f.uncompressedSize) return false;
        out.insert(out.end(), buffer.begin(), buffer.begin() + length);
    }
    return true;
}

bool DecodeFolder(int windowBits, const std::vector<CabWriteFrame> &frames, std::vector<uint8_t> &out)
{
    void *handle = nullptr;
    if (TestCreate((uint32_t)windowBits, &handle) != DEC_OK) return false;
    bool ok = DecodeFrames(handle, frames, out);
    return QuantumDestroy(handle) == DEC_OK && ok;
}

// ---- SHA-256 ---------------------------------------------------------------------

std::string Sha256Hex(const uint8_t *data, size_t size)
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
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::vector<uint8_t> m(data, data + size);
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    uint64_t bits = (uint64_t)size * 8;
    for (int i = 7; i >= 0; i--) m.push_back((uint8_t)(bits >> (8 * i)));
    auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (size_t off = 0; off < m.size(); off += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; i++)
            w[i] = (uint32_t)m[off + 4 * i] << 24 | (uint32_t)m[off + 4 * i + 1] << 16 |
                   (uint32_t)m[off + 4 * i + 2] << 8 | m[off + 4 * i + 3];
        for (int i = 16; i < 64; i++) {
            uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; i++) {
            uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
        }
        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
    }
    static const char *hex = "0123456789abcdef";
    std::string s;
    for (uint32_t v : h)
        for (int i = 28; i >= 0; i -= 4) s += hex[(v >> i) & 15];
    return s;
}

std::vector<std::pair<std::string, std::string>> ManifestFiles(const std::string &manifest,
                                                               const std::string &caseId)
{
    std::vector<std::pair<std::string, std::string>> files;
    size_t at = manifest.find("\"id\": \"" + caseId + "\"");
    if (at == std::string::npos) return files;
    size_t begin = manifest.find("\"files\": [", at);
    size_t end = manifest.find(']', begin);
    if (begin == std::string::npos || end == std::string::npos) return files;
    auto value = [&](const std::string &key, size_t from) {
        size_t k = manifest.find("\"" + key + "\": \"", from);
        if (k == std::string::npos || k > end) return std::string();
        k += key.size() + 5;
        return manifest.substr(k, manifest.find('"', k) - k);
    };
    for (size_t n = manifest.find("\"name\": \"", begin); n < end; n = manifest.find("\"name\": \"", n + 1))
        files.push_back({value("name", n), value("sha256", n)});
    return files;
}
