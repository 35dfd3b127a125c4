// Quantum decoding speed beside zlib's inflate on the same data, in MB/s of
// output. Data: C headers from /usr/include (text) and this program's own
// image (binary), up to 4 MB each; Quantum at window bits 21, frames of
// 32768 bytes; zlib level 6, one stream.
//
//   build/native/bench/quantum/bench_quantum
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoder.h"
#include "quantumenc.h"

namespace {

const size_t kMaxData = 4u << 20;

// Appends only what still fits. out must not be longer than kMaxData on entry, or the subtraction
// wraps. With 4000000 bytes present, a file of 500000 adds 194304. An unreadable file adds
// nothing.
void AddFile(const std::string &path, std::vector<uint8_t> &out)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), {});
    out.insert(out.end(), d.begin(), d.begin() + std::min(d.size(), kMaxData - out.size()));
}

void AddHeaders(const std::string &dir, std::vector<uint8_t> &out)
{
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    // readdir gives no fixed order; sorting makes the data the same from run to run on one system.
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        if (out.size() >= kMaxData) break;
        if (n.size() > 2 && n.compare(n.size() - 2, 2, ".h") == 0) AddFile(dir + "/" + n, out);
    }
}

struct Case {
    std::vector<uint8_t> data;
    std::vector<CabWriteFrame> frames;
    std::vector<uint8_t> deflated;
};

// Prepares a case once and reuses it for all benchmarks. kind indexes the array, so it must be 0
// or 1.
Case &GetCase(int kind)
{
    static Case cases[2];
    Case &c = cases[kind];
    if (!c.data.empty()) return c;
    if (kind == 0) {
        AddHeaders("/usr/include", c.data);
        // Fills only the room the first directory left under kMaxData.
        AddHeaders("/usr/include/linux", c.data);
    } else {
        AddFile("/proc/self/exe", c.data);
    }
    // Besides giving the benchmarks something to decode, this keeps data non-empty, which is the
    // mark that a case is already built.
    if (c.data.empty()) c.data.assign(1 << 20, 'x');
    c.frames = QuantumEncodeFolder(c.data, 21);
    uLongf size = compressBound((uLong)c.data.size());
    c.deflated.resize(size);
    compress2(c.deflated.data(), &size, c.data.data(), (uLong)c.data.size(), 6);
    // compress2 has replaced the worst-case bound in size with the real length; the ratio and the
    // input length for uncompress depend on this cut.
    c.deflated.resize(size);
    return c;
}

void *Alloc(uint32_t n) { return malloc(n); }
void Free(void *p) { free(p); }

// A temporary file in memory for the disk-backed window.
std::vector<uint8_t> tempFile;
// One position for one file: Open ignores its arguments and always returns the same handle, so two
// decoders could not use these callbacks at once.
int32_t tempPos;
int Open(const char *, int, int) { return 1; }
int32_t Read(int, void *b, uint32_t n)
{
    memcpy(b, &tempFile[tempPos], n);
    tempPos += n;
    return (int32_t)n;
}
int32_t Write(int, const void *b, uint32_t n)
{
    // A write past the end grows the file first, and resize fills any gap with zeros.
    if (tempFile.size() < (size_t)tempPos + n) tempFile.resize(tempPos + n);
    memcpy(&tempFile[tempPos], b, n);
    tempPos += n;
    return (int32_t)n;
}
int Close(int) { return 0; }
// The offset is taken as an absolute position; the third argument has no effect.
int32_t Seek(int, int32_t o, int) { return tempPos = o; }
// Refuses exactly one size, 2^21 = 2097152 bytes, the window that belongs to the 21 bits in
// Decode's config. Change the two together, or the disk-window benchmark no longer denies the
// decoder its memory window.
void *AllocNoWindow(uint32_t n) { return n == (1u << 21) ? nullptr : malloc(n); }

void Decode(benchmark::State &state, bool onDisk)
{
    Case &c = GetCase((int)state.range(0));
    uint32_t maxOut = 32768, inSize = 0;
    // The window bits must agree with the 21 given to QuantumEncodeFolder in GetCase.
    DecoderConfig config = {21, 0};
    void *h = nullptr;
    // Both variants pass the file callbacks; only the allocator differs.
    if (QuantumCreate(&maxOut, &config, onDisk ? AllocNoWindow : Alloc, Free, &inSize, &h, Open, Read, Write,
                      Close, Seek) != DEC_OK) {
        state.SkipWithError("create failed");
        return;
    }
    std::vector<uint8_t> out(32768), all;
    for (auto _ : state) {
        // Every pass decodes the folder from its start, so the reset is part of the measured time.
        QuantumReset(h);
        all.clear();
        for (const CabWriteFrame &f : c.frames) {
            // Carries the expected size in and the produced size out.
            uint32_t n = f.uncompressedSize;
            if (QuantumDecompress(h, f.data.data(), (uint32_t)f.data.size(), out.data(), &n) != DEC_OK) {
                state.SkipWithError("decode failed");
                break;
            }
            if (state.iterations() == 0) all.insert(all.end(), out.begin(), out.begin() + n);
        }
        if (state.iterations() == 0 && all != c.data) state.SkipWithError("output differs");
    }
    QuantumDestroy(h);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.data.size());
    size_t packed = 0;
    for (auto &f : c.frames) packed += f.data.size();
    // Compressed over plain, so smaller is better here; only frame payloads are counted.
    state.counters["ratio"] = (double)packed / (double)c.data.size();
}

void BM_Quantum(benchmark::State &state) { Decode(state, false); }
void BM_QuantumDiskWindow(benchmark::State &state) { Decode(state, true); }

void BM_ZlibInflate(benchmark::State &state)
{
    Case &c = GetCase((int)state.range(0));
    std::vector<uint8_t> out(c.data.size());
    for (auto _ : state) {
        // uncompress overwrites n with the output length, so the capacity is set again on each
        // pass.
        uLongf n = (uLongf)out.size();
        if (uncompress(out.data(), &n, c.deflated.data(), (uLong)c.deflated.size()) != Z_OK) {
            state.SkipWithError("inflate failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.data.size());
    state.counters["ratio"] = (double)c.deflated.size() / (double)c.data.size();
}

// Argument: 0 text, 1 binary.
BENCHMARK(BM_Quantum)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantumDiskWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
