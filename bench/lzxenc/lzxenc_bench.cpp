// The LZX compressor on product-like data: its size against MSZIP at zlib's
// level 9 (the goal: at most 0.75 times on text, 0.80 on binary, LZX:21)
// and its speed in MB/s of input (goal: at least 2 on one core).
//
// Data, each read in name order (folders walked depth first) up to 8 MiB,
// skipping files above 4 MiB, links, and any name with "cab" or "lzx" in
// it:
//   text     the system's C headers (/usr/include, *.h)
//   binary   the system's programs (/usr/bin)
//   library  the system's shared libraries (/usr/lib/x86_64-linux-gnu, *.so*)
// A generated stand-in replaces a set that comes out below 1 MiB.
// Every folder is decoded once by the project's decoder before timing.
// On a busy machine run it as
//   bench_lzxenc --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
// and take the medians; the summary at the end gives sizes, ratios and speeds.
// LZXENC_BENCH_DUMP=DIR writes the three data sets there (to compare other
// compressors on the very same bytes).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cabwrite.h"
#include "decoder.h"
#include "lzx_compress.h"
#include "lzxenc.h"
#include "speed_reporter.h"

namespace {

const size_t kSize = 8u << 20;
typedef std::vector<uint8_t> Bytes;

void Walk(const std::string &dir, const char *pattern, std::vector<std::string> &out)
{
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        std::string path = dir + "/" + n;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        if (S_ISDIR(st.st_mode)) {
            Walk(path, pattern, out);
            continue;
        }
        std::string lower = n;
        for (char &c : lower) c = (char)tolower((unsigned char)c);
        if (!S_ISREG(st.st_mode) || st.st_size > (4 << 20) || lower.find("cab") != std::string::npos ||
            lower.find("lzx") != std::string::npos)
            continue;
        if (*pattern && n.find(pattern) == std::string::npos) continue;
        out.push_back(path);
    }
}

Bytes Collect(const char *dir, const char *pattern)
{
    std::vector<std::string> paths;
    Walk(dir, pattern, paths);
    Bytes out;
    for (const std::string &p : paths) {
        FILE *f = fopen(p.c_str(), "rb");
        if (!f) continue;
        Bytes b(4 << 20);
        b.resize(fread(b.data(), 1, b.size(), f));
        fclose(f);
        out.insert(out.end(), b.begin(), b.end());
        if (out.size() >= kSize) break;
    }
    if (out.size() > kSize) out.resize(kSize);
    return out;
}

Bytes StandIn(uint32_t seed)
{
    Bytes out;
    static const char *w[] = {"int ", "return ", "struct ", "const ", "char *", "size_t ",
                              "(void);\n", "#define ", "extern ", "{\n", "}\n", "; "};
    while (out.size() < kSize) {
        seed = seed * 1103515245 + 12345;
        const char *p = w[(seed >> 16) % 12];
        while (*p) out.push_back((uint8_t)*p++);
    }
    return out;
}

struct Data {
    Bytes plain;
    size_t mszip9 = 0, greedy = 0, lzx = 0;
};

size_t Packed(const std::vector<CabWriteFrame> &frames)
{
    size_t n = 0;
    for (const CabWriteFrame &f : frames) n += f.data.size() + 8; // with the CFDATA header
    return n;
}

void *Alloc(uint32_t n) { return malloc(n ? n : 1); }
void Free(void *p) { free(p); }

bool Decodes(const std::vector<CabWriteFrame> &frames, const Bytes &plain)
{
    uint32_t maxOut = 32768, inSize;
    DecoderConfig config{1u << 21, 0};
    void *h = nullptr;
    LzxCreate(&maxOut, &config, Alloc, Free, &inSize, &h, nullptr, nullptr, nullptr, nullptr, nullptr);
    Bytes out, frame(32768);
    bool ok = h != nullptr;
    for (size_t i = 0; ok && i < frames.size(); i++) {
        uint32_t size = frames[i].uncompressedSize;
        ok = frames[i].data.size() <= 32768 + 6144 &&
             LzxDecompress(h, frames[i].data.data(), (uint32_t)frames[i].data.size(), frame.data(), &size) == DEC_OK;
        out.insert(out.end(), frame.begin(), frame.begin() + size);
    }
    if (h) LzxDestroy(h);
    return ok && out == plain;
}

std::map<std::string, Data> cache;

Data &Get(const std::string &kind)
{
    auto it = cache.find(kind);
    if (it != cache.end()) return it->second;
    Data &d = cache[kind];
    if (kind == "text") d.plain = Collect("/usr/include", ".h");
    else if (kind == "binary") d.plain = Collect("/usr/bin", "");
    else d.plain = Collect("/usr/lib/x86_64-linux-gnu", ".so");
    if (d.plain.size() < (1u << 20)) d.plain = StandIn(kind.size());
    if (const char *dump = getenv("LZXENC_BENCH_DUMP")) {
        if (FILE *f = fopen((std::string(dump) + "/" + kind + ".bin").c_str(), "wb")) {
            fwrite(d.plain.data(), 1, d.plain.size(), f);
            fclose(f);
        }
    }
    d.mszip9 = Packed(CabWriteMszipFrames(d.plain, 9, 0, false));
    LzxEncodeOptions greedy;
    greedy.blockTypes = {LZXENC_VERBATIM, LZXENC_ALIGNED};
    greedy.blockSizes = {65536};
    greedy.translate = kind != "text";
    d.greedy = Packed(LzxEncodeFolder(d.plain, 21, greedy));
    std::vector<CabWriteFrame> frames = LzxCompressFolder(d.plain, 21);
    d.lzx = Packed(frames);
    if (!Decodes(frames, d.plain)) {
        fprintf(stderr, "bench_lzxenc: the %s folder does not decode to its data\n", kind.c_str());
        exit(1);
    }
    return d;
}

void BM_LzxCompress(benchmark::State &state, std::string kind)
{
    Data &d = Get(kind);
    size_t packed = 0;
    for (auto _ : state) packed = Packed(LzxCompressFolder(d.plain, 21));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.plain.size());
    state.counters["x_mszip9"] = (double)packed / d.mszip9;
}

void BM_Mszip9(benchmark::State &state, std::string kind)
{
    Data &d = Get(kind);
    for (auto _ : state) benchmark::DoNotOptimize(CabWriteMszipFrames(d.plain, 9, 0, false).size());
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.plain.size());
}


} // namespace

BENCHMARK_CAPTURE(BM_LzxCompress, text, std::string("text"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Mszip9, text, std::string("text"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzxCompress, binary, std::string("binary"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Mszip9, binary, std::string("binary"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LzxCompress, library, std::string("library"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Mszip9, library, std::string("library"))->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    SpeedReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\n%-8s %9s %9s %9s %9s %8s %8s %9s %9s\n", "data", "input", "mszip9", "greedy", "lzx:21",
           "greedy/m", "lzx/m", "lzx MB/s", "m9 MB/s");
    for (auto &kv : cache) {
        const Data &d = kv.second;
        printf("%-8s %9zu %9zu %9zu %9zu %8.3f %8.3f %9.2f %9.2f\n", kv.first.c_str(), d.plain.size(), d.mszip9,
               d.greedy, d.lzx, (double)d.greedy / d.mszip9, (double)d.lzx / d.mszip9,
               reporter.speed["BM_LzxCompress/" + kv.first] / 1e6, reporter.speed["BM_Mszip9/" + kv.first] / 1e6);
    }
    return 0;
}
