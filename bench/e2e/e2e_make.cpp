// Makes the data and the cabinets of the end-to-end benchmark, and beside
// each cabinet the input its reference decoder reads (e2e_ref.cpp):
//
//   e2e_make data OUT SIZE [elf] < LIST   concatenates the files named in LIST
//                                         (one per line; with "elf" only ELF
//                                         files) up to SIZE bytes
//   e2e_make cab KIND DATA OUT.cab [REF]  one folder of KIND over DATA, cut
//                                         into files of 1 MiB; REF gets the
//                                         reference's input
//
// KINDs and their references:
//   libdeflate  MSZIP, every frame compressed on its own by libdeflate at
//               level 6; REF: the same raw DEFLATE frames
//   zlib        MSZIP, one zlib stream (level 6) sync-flushed every 32768
//               bytes, so that frames reach into the previous one; REF: the
//               same frames
//   lzx         LZX, window 2^21 (with call translation when the data are
//               programs: `e8` as a fifth argument); REF: DATA as one zlib
//               stream at level 6
//   quantum     Quantum, window 2^21; REF as for lzx
//   stored      stored frames; REF: none (the reference reads the cabinet)
//
// The frames file holds per frame: compressed size (32-bit LE), uncompressed
// size (32-bit LE), the raw DEFLATE bytes (without "CK").
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <iostream>
#include <string>
#include <vector>

#include "cabwrite.h"
#include "lzxenc.h"
#include "quantumenc.h"

typedef std::vector<uint8_t> Bytes;

namespace {

const size_t kFrame = 32768;
const size_t kFileSize = 1 << 20;
const size_t kMszipLimit = kFrame + 12;  // the largest MSZIP block the decoder takes

bool ReadFile(const std::string &path, Bytes *out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buffer[1 << 16];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) out->insert(out->end(), buffer, buffer + n);
    fclose(f);
    return true;
}

bool WriteFile(const std::string &path, const Bytes &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

int MakeData(const char *out, size_t size, bool elfOnly)
{
    Bytes data;
    std::string name;
    while (data.size() < size && std::getline(std::cin, name)) {
        Bytes file;
        if (!ReadFile(name, &file) || file.empty()) continue;
        if (elfOnly && (file.size() < 4 || memcmp(file.data(), "\x7F" "ELF", 4) != 0)) continue;
        data.insert(data.end(), file.begin(), file.begin() + std::min(file.size(), size - data.size()));
    }
    if (data.size() < size) {
        fprintf(stderr, "e2e_make: only %zu of %zu bytes in the listed files\n", data.size(), size);
        return 1;
    }
    return WriteFile(out, data) ? 0 : 1;
}

// A frame that stores its bytes: one final stored block.
CabWriteFrame StoredFrame(const uint8_t *p, size_t n)
{
    CabWriteFrame f;
    f.data = {'C', 'K', 1, (uint8_t)n, (uint8_t)(n >> 8), (uint8_t)~n, (uint8_t)(~n >> 8)};
    f.data.insert(f.data.end(), p, p + n);
    f.uncompressedSize = (uint16_t)n;
    return f;
}

std::vector<CabWriteFrame> LibdeflateFrames(const Bytes &data)
{
    std::vector<CabWriteFrame> frames;
    libdeflate_compressor *c = libdeflate_alloc_compressor(6);
    Bytes buffer(libdeflate_deflate_compress_bound(c, kFrame));
    for (size_t at = 0; at < data.size(); at += kFrame) {
        size_t n = std::min(kFrame, data.size() - at);
        size_t produced = libdeflate_deflate_compress(c, data.data() + at, n, buffer.data(), buffer.size());
        if (produced == 0 || produced + 2 > kMszipLimit) {
            frames.push_back(StoredFrame(data.data() + at, n));
            continue;
        }
        CabWriteFrame f;
        f.data = {'C', 'K'};
        f.data.insert(f.data.end(), buffer.begin(), buffer.begin() + produced);
        f.uncompressedSize = (uint16_t)n;
        frames.push_back(std::move(f));
    }
    libdeflate_free_compressor(c);
    return frames;
}

Bytes FramesFile(const std::vector<CabWriteFrame> &frames)
{
    Bytes out;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
    };
    for (const CabWriteFrame &f : frames) {
        put32((uint32_t)f.data.size() - 2);
        put32(f.uncompressedSize);
        out.insert(out.end(), f.data.begin() + 2, f.data.end());
    }
    return out;
}

Bytes ZlibStream(const Bytes &data)
{
    uLongf size = compressBound((uLong)data.size()) + 64;
    Bytes out(size);
    z_stream z;
    memset(&z, 0, sizeof z);
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = const_cast<Bytef *>(data.data());
    z.avail_in = (uInt)data.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    int rc = deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) out.clear();
    return out;
}

int MakeCab(const std::string &kind, const char *dataPath, const char *cabPath, const char *refPath, bool e8)
{
    Bytes data;
    if (!ReadFile(dataPath, &data) || data.empty()) {
        fprintf(stderr, "e2e_make: cannot read %s\n", dataPath);
        return 1;
    }
    CabWritePlan plan;
    plan.folders.resize(1);
    CabWriteFolder &folder = plan.folders[0];
    Bytes ref;
    if (kind == "libdeflate") {
        folder.typeCompress = 1;
        folder.frames = LibdeflateFrames(data);
        ref = FramesFile(folder.frames);
    } else if (kind == "zlib") {
        folder.typeCompress = 1;
        folder.frames = CabWriteMszipFrames(data, 6, Z_DEFAULT_STRATEGY, false);
        ref = FramesFile(folder.frames);
    } else if (kind == "lzx") {
        LzxEncodeOptions options;
        options.translate = e8;
        folder.typeCompress = 3 | 21 << 8;
        folder.frames = LzxEncodeFolder(data, 21, options);
        ref = ZlibStream(data);
    } else if (kind == "quantum") {
        folder.typeCompress = 2 | 21 << 8;
        folder.frames = QuantumEncodeFolder(data, 21);
        ref = ZlibStream(data);
    } else if (kind == "stored") {
        folder.typeCompress = 0;
    } else {
        fprintf(stderr, "e2e_make: unknown kind %s\n", kind.c_str());
        return 2;
    }
    for (size_t at = 0, i = 0; at < data.size(); at += kFileSize, i++) {
        CabWriteFile file;
        char name[32];
        snprintf(name, sizeof name, "part%04zu.bin", i);
        file.name = name;
        file.data.assign(data.begin() + at, data.begin() + std::min(data.size(), at + kFileSize));
        plan.files.push_back(std::move(file));
    }
    std::vector<Bytes> cabinets;
    std::string error;
    if (!CabWriteBuild(plan, cabinets, &error) || cabinets.size() != 1) {
        fprintf(stderr, "e2e_make: %s\n", error.c_str());
        return 1;
    }
    if (!WriteFile(cabPath, cabinets[0])) return 1;
    if (refPath && !ref.empty() && !WriteFile(refPath, ref)) return 1;
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "data" && (argc == 4 || argc == 5))
        return MakeData(argv[2], strtoull(argv[3], 0, 10), argc == 5 && !strcmp(argv[4], "elf"));
    if (verb == "cab" && argc >= 5 && argc <= 7) {
        bool e8 = argc == 7 && !strcmp(argv[6], "e8");
        return MakeCab(argv[2], argv[3], argv[4], argc >= 6 && strcmp(argv[5], "-") ? argv[5] : 0, e8);
    }
    fprintf(stderr,
            "usage: e2e_make data OUT SIZE [elf] < LIST\n"
            "       e2e_make cab libdeflate|zlib|lzx|quantum|stored DATA OUT.cab [REF|-] [e8]\n");
    return 2;
}
