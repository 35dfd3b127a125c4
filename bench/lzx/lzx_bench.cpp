// LZX decoding speed beside zlib's inflate on the same data, in MB/s of
// output. Text: the system's C headers; binary: the system's programs (both
// read in name order up to 8 MiB; a generated stand-in when absent). The
// LZX side decodes frame by frame into a 32768-byte buffer, as the engine
// does; inflate gets one buffer for the whole output. The figure that counts
// is the ratio printed at the end (LZX / inflate); on a
// busy machine run it as
//   bench_lzx --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// and the ratio is taken from the medians.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "decoder.h"
#include "lzxenc.h"
#include "speed_reporter.h"

namespace {

const size_t kSize = 8u << 20;

std::vector<uint8_t> ReadFolder(const char *dir, const char *suffix)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir)) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n[0] == '.') continue;
            // The length test comes first because size() - 2 would wrap around for a one-character
            // name.
            if (*suffix && (n.size() < 2 || n.compare(n.size() - 2, 2, suffix) != 0)) continue;
            names.push_back(std::string(dir) + "/" + n);
        }
        closedir(d);
    }
    // readdir gives names in no fixed order, and the cut at kSize depends on the order, so sorting
    // keeps the sample the same from run to run.
    std::sort(names.begin(), names.end());
    std::vector<uint8_t> out;
    for (const std::string &n : names) {
        struct stat st;
        // stat follows symbolic links, so a link to a regular file counts. With files over 4 MiB
        // left out, no single file can fill more than half of the sample.
        if (stat(n.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (4 << 20)) continue;
        FILE *f = fopen(n.c_str(), "rb");
        if (!f) continue;
        std::vector<uint8_t> b((size_t)st.st_size);
        size_t got = fread(b.data(), 1, b.size(), f);
        fclose(f);
        out.insert(out.end(), b.begin(), b.begin() + got);
        if (out.size() >= kSize) break;
    }
    if (out.size() > kSize) out.resize(kSize);
    return out;
}

std::vector<uint8_t> StandIn(bool text)
{
    std::vector<uint8_t> out;
    uint32_t s = text ? 1 : 2;
    while (out.size() < kSize) {
        // Unsigned arithmetic wraps modulo 2^32, and the fixed seeds make the data the same on
        // every run.
        s = s * 1103515245 + 12345;
        if (text) {
            static const char *w[] = {"int ", "return ", "struct ", "const ", "char *", "size_t ",
                                      "(void);\n", "#define ", "extern ", "{\n", "}\n", "; "};
            // The index comes from the upper bits, as the low bits of such a generator repeat
            // quickly. From seed 1 the first s is 1103527590; shifted it is 16838, and 16838 % 12
            // = 2 picks "struct ".
            const char *p = w[(s >> 16) % 12];
            while (*p) out.push_back((uint8_t)*p++);
        } else {
            // When the top three bits of s are all zero, each of its four bytes keeps only its low
            // nibble, which mixes some more compressible stretches into the noise.
            for (int i = 0; i < 4; i++) out.push_back((uint8_t)((s >> (8 * i)) & ((s >> 29) ? 0xFF : 0x0F)));
        }
    }
    out.resize(kSize);
    return out;
}

struct Data {
    std::vector<uint8_t> plain;
    std::vector<CabWriteFrame> lzx;
    std::vector<uint8_t> zlib;
};

// Encodes each kind once and keeps it: the library may call a benchmark function several times,
// and both decoders must work on the same plain bytes. Map references stay valid when the other
// kind is added.
Data &Get(bool text)
{
    static std::map<bool, Data> cache;
    auto it = cache.find(text);
    if (it != cache.end()) return it->second;
    Data &d = cache[text];
    d.plain = text ? ReadFolder("/usr/include", ".h") : ReadFolder("/usr/bin", "");
    // A sample under 4 MiB is replaced as a whole, not topped up.
    if (d.plain.size() < kSize / 2) d.plain = StandIn(text);
    LzxEncodeOptions o;
    o.blockTypes = {LZXENC_VERBATIM, LZXENC_ALIGNED};
    o.blockSizes = {65536};
    o.translate = !text;
    // The window of 21 bits here has to agree with the 1u << 21 in BM_Lzx's config.
    d.lzx = LzxEncodeFolder(d.plain, 21, o);
    // n goes in as the buffer's capacity and comes back as the compressed size, hence the two
    // resizes.
    uLongf n = compressBound(d.plain.size());
    d.zlib.resize(n);
    compress2(d.zlib.data(), &n, d.plain.data(), d.plain.size(), 6);
    d.zlib.resize(n);
    return d;
}

void *Alloc(uint32_t n) { return malloc(n); }
void Free(void *p) { free(p); }

void BM_Lzx(benchmark::State &state, bool text)
{
    Data &d = Get(text);
    uint32_t maxOut = 32768, inSize;
    DecoderConfig config{1u << 21, 0};
    void *h = nullptr;
    LzxCreate(&maxOut, &config, Alloc, Free, &inSize, &h, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::vector<uint8_t> input(inSize), out(32768);
    uint64_t check = 0;
    for (auto _ : state) {
        // The handle serves all iterations, so each pass must return it to its starting state
        // before the first frame is decoded again.
        LzxReset(h);
        for (const CabWriteFrame &f : d.lzx) {
            // This copy lies inside the timed loop and counts towards the LZX time. Every frame
            // must fit into the inSize bytes that LzxCreate asked for.
            std::copy(f.data.begin(), f.data.end(), input.begin());
            uint32_t size = f.uncompressedSize;
            if (LzxDecompress(h, input.data(), (uint32_t)f.data.size(), out.data(), &size) != DEC_OK) {
                state.SkipWithError("LZX decode failed");
                break;
            }
            // Using one byte of every frame, with DoNotOptimize after the loop, keeps the output
            // in use. size must not be zero here.
            check += out[size - 1];
        }
    }
    benchmark::DoNotOptimize(check);
    LzxDestroy(h);
    size_t packed = 0;
    for (const CabWriteFrame &f : d.lzx) packed += f.data.size();
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.plain.size());
    // Compressed size as a percentage of the plain size, not the speed ratio that main prints.
    state.counters["ratio_%"] = 100.0 * packed / d.plain.size();
}

void BM_Inflate(benchmark::State &state, bool text)
{
    Data &d = Get(text);
    std::vector<uint8_t> out(d.plain.size());
    for (auto _ : state) {
        // uncompress overwrites n with the number of bytes produced, so the capacity is set anew
        // for each call.
        uLongf n = out.size();
        if (uncompress(out.data(), &n, d.zlib.data(), d.zlib.size()) != Z_OK) {
            state.SkipWithError("inflate failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.plain.size());
    state.counters["ratio_%"] = 100.0 * d.zlib.size() / d.plain.size();
}

}  // namespace

// The capture names matter: they give "BM_Lzx/text" and the like, the keys main uses to look up
// the speeds.
BENCHMARK_CAPTURE(BM_Lzx, text, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Inflate, text, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lzx, binary, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Inflate, binary, false)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    SpeedReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char *kind : {"text", "binary"}) {
        double lzx = reporter.speed[std::string("BM_Lzx/") + kind];
        double zlib = reporter.speed[std::string("BM_Inflate/") + kind];
        // A kind is reported only when both speeds are there, which also avoids dividing by zero.
        if (lzx > 0 && zlib > 0)
            printf("%-6s LZX %7.1f MB/s, inflate %7.1f MB/s, ratio %.2f\n", kind, lzx / 1e6,
                   zlib / 1e6, lzx / zlib);
    }
    return 0;
}
