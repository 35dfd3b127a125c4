// MszipDecompress against two other DEFLATE decoders on the same MSZIP
// folders, "CK" before each frame:
//  - chained frames: zlib (level 6) makes one DEFLATE stream per folder,
//    sync-flushed every 32768 bytes; zlib's inflate keeps its own window
//    across the frames, the MSZIP decoder the output buffer;
//  - independent frames: libdeflate (level 6) compresses every 32768 bytes
//    on their own, and libdeflate's decompressor decodes each frame alone.
// Every decoder turns every frame into the same 32768-byte output buffer.
// MB/s are of output, 10^6 bytes.
//
//   build/native/bench/mszip/bench_mszip
//   MSZIP_BENCH_FILE=/usr/bin/cmake build/native/bench/mszip/bench_mszip   # adds a real file
//   ... --benchmark_repetitions=5   # the summary then takes the medians
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <map>
#include <string>

#include "decoder.h"
#include "mszip_frames.h"

namespace {

// Only generated data takes this size: 8 MiB, or 256 frames of 32768 bytes. A file from
// MSZIP_BENCH_FILE is used at its full length.
const size_t kFolderSize = 8 << 20;
// Serves as a cache key in GetFolder, which tests for it before MakeData is reached, so MakeData
// never sees this value.
const DataKind kFile = (DataKind)100;  // the bytes of MSZIP_BENCH_FILE

// One input in both encodings. The plain bytes stay beside the frames because the check before
// each timed loop compares the decoded output with them.
struct Folder {
    Bytes data;
    std::vector<Bytes> frames;       // chained, by zlib
    std::vector<Bytes> independent;  // on their own, by libdeflate
    // Sums of whole frames, the "CK" bytes included; the ratio counters divide the plain size by
    // them.
    size_t compressed = 0, independentCompressed = 0;
};

// Every 32768 bytes compressed on their own by libdeflate at level 6; a
// frame that does not come out smaller than 32780 bytes is stored.
std::vector<Bytes> LibdeflateFrames(const Bytes &data)
{
    std::vector<Bytes> frames;
    libdeflate_compressor *c = libdeflate_alloc_compressor(6);
    // Sized for the worst case of one full frame and reused for each frame; the bytes are copied
    // out before the next round overwrites them.
    Bytes buffer(libdeflate_deflate_compress_bound(c, 32768));
    for (size_t at = 0; at < data.size(); at += 32768) {
        // The last frame may be short: 70000 bytes give frames of 32768, 32768 and 4464.
        size_t n = std::min<size_t>(32768, data.size() - at);
        size_t produced = libdeflate_deflate_compress(c, data.data() + at, n, buffer.data(), buffer.size());
        Bytes frame;
        // libdeflate returns 0 when the result does not fit the buffer. The 2 added to the size
        // counts the "CK" prefix.
        if (produced == 0 || produced + 2 > 32780) {
            // A single stored DEFLATE block: the byte 1 sets the final-block bit with block type
            // 0, then come the length and its complement, low byte first. For n = 32768 (0x8000)
            // these four bytes are 00 80 FF 7F.
            frame = {'C', 'K', 1, (uint8_t)n, (uint8_t)(n >> 8), (uint8_t)~n, (uint8_t)(~n >> 8)};
            frame.insert(frame.end(), data.begin() + at, data.begin() + at + n);
        } else {
            frame = {'C', 'K'};
            frame.insert(frame.end(), buffer.begin(), buffer.begin() + produced);
        }
        frames.push_back(std::move(frame));
    }
    libdeflate_free_compressor(c);
    return frames;
}

// Builds the folder of a kind on first use and hands the same one to every later benchmark, so all
// decoders work on identical bytes. The reference stays valid while other kinds are added, since
// std::map does not move its elements. Callers fetch it before their timed loop, which keeps
// compression out of the measurement.
const Folder &GetFolder(DataKind kind)
{
    static std::map<DataKind, Folder> folders;
    Folder &f = folders[kind];
    if (f.frames.empty()) {
        if (kind == kFile) {
            // main registers the kFile benchmarks only if the variable is set, so getenv does not
            // give null here.
            FILE *in = fopen(getenv("MSZIP_BENCH_FILE"), "rb");
            if (!in) {
                fprintf(stderr, "cannot read MSZIP_BENCH_FILE\n");
                exit(1);
            }
            uint8_t buffer[65536];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, in)) > 0;) f.data.insert(f.data.end(), buffer, buffer + n);
            fclose(in);
        } else {
            f.data = MakeData(kind, kFolderSize, 11);
        }
        f.frames = ZlibFrames(f.data, 6, Z_DEFAULT_STRATEGY, true);
        for (const Bytes &b : f.frames) f.compressed += b.size();
        f.independent = LibdeflateFrames(f.data);
        for (const Bytes &b : f.independent) f.independentCompressed += b.size();
    }
    return f;
}

void *Alloc(uint32_t n) { return malloc(n); }
void Free(void *p) { free(p); }

// Decodes the frames once with the MSZIP decoder; output bytes, 0 on failure.
size_t MszipFolder(void *handle, const std::vector<Bytes> &frames, uint8_t *window, const uint8_t *expect)
{
    size_t total = 0;
    for (const Bytes &frame : frames) {
        // Goes in as the room in the window and comes back as the bytes produced, so it has to be
        // set anew for each frame; a short frame would otherwise shrink the room for the next.
        uint32_t length = 32768;
        // The same window goes into every call and must stay untouched in between: a chained frame
        // may refer back to bytes the previous frame left there.
        if (MszipDecompress(handle, frame.data(), (uint32_t)frame.size(), window, &length) != DEC_OK) return 0;
        // The timed loops pass a null expect, so the cost of comparing is not measured.
        if (expect && memcmp(window, expect + total, length) != 0) return 0;
        total += length;
    }
    return total;
}

// Counterpart of MszipFolder for the chained frames, with the same result: output bytes, or 0 on
// failure. The caller must have set z up for raw DEFLATE.
size_t ZlibFolder(z_stream *z, const Folder &f, uint8_t *window, const uint8_t *expect)
{
    // Forgets the previous pass's history but keeps the allocated state and the raw mode, so each
    // pass starts the folder afresh without a new inflateInit2.
    inflateReset(z);
    size_t total = 0;
    for (const Bytes &frame : f.frames) {
        // Steps over "CK", which is not part of the DEFLATE data. The cast only satisfies zlib's
        // non-const pointer; inflate does not write to its input.
        z->next_in = const_cast<uint8_t *>(frame.data()) + 2;
        z->avail_in = (uInt)frame.size() - 2;
        z->next_out = window;
        z->avail_out = 32768;
        int rc = inflate(z, Z_SYNC_FLUSH);
        // A frame that ends in a sync flush leaves the stream open and gives Z_OK; the end of the
        // stream gives Z_STREAM_END. Input left over means the frame did not fit in 32768 bytes,
        // which counts as a failure.
        if ((rc != Z_OK && rc != Z_STREAM_END) || z->avail_in != 0) return 0;
        uint32_t length = 32768 - z->avail_out;
        if (expect && memcmp(window, expect + total, length) != 0) return 0;
        total += length;
    }
    return total;
}

size_t LibdeflateFolder(libdeflate_decompressor *d, const Folder &f, uint8_t *window, const uint8_t *expect)
{
    size_t total = 0;
    for (const Bytes &frame : f.independent) {
        size_t length = 0;
        // Nothing carries over between frames, so each call stands alone. Passing &length lets a
        // short last frame succeed; with a null pointer libdeflate would demand exactly 32768
        // bytes.
        if (libdeflate_deflate_decompress(d, frame.data() + 2, frame.size() - 2, window, 32768, &length) !=
            LIBDEFLATE_SUCCESS)
            return 0;
        if (expect && memcmp(window, expect + total, length) != 0) return 0;
        total += length;
    }
    return total;
}

// Shared by the chained and independent benchmarks; compressed must be the total that belongs to
// the frames passed in, or the ratio is wrong.
void RunMszip(benchmark::State &state, const Folder &f, const std::vector<Bytes> &frames, size_t compressed)
{
    uint32_t maxOutput = 32768, inputSize;
    void *handle = 0;
    MszipCreate(&maxOutput, Alloc, Free, &inputSize, &handle);
    uint8_t *window = (uint8_t *)malloc(32768);
    // An untimed pass checks the output first. A failed frame returns 0, which cannot equal the
    // size of a non-empty folder, and after SkipWithError the timed loop does not run.
    if (MszipFolder(handle, frames, window, f.data.data()) != f.data.size()) state.SkipWithError("mszip output differs");
    for (auto _ : state) benchmark::DoNotOptimize(MszipFolder(handle, frames, window, 0));
    // Counts plain bytes, not compressed ones. The library turns this into the bytes_per_second
    // counter that Summary reads.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.data.size());
    state.counters["ratio"] = (double)f.data.size() / (double)compressed;
    free(window);
    MszipDestroy(handle);
}

void BM_Mszip(benchmark::State &state, DataKind kind)
{
    const Folder &f = GetFolder(kind);
    RunMszip(state, f, f.frames, f.compressed);
}

void BM_MszipIndependent(benchmark::State &state, DataKind kind)
{
    const Folder &f = GetFolder(kind);
    RunMszip(state, f, f.independent, f.independentCompressed);
}

void BM_Libdeflate(benchmark::State &state, DataKind kind)
{
    const Folder &f = GetFolder(kind);
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    uint8_t *window = (uint8_t *)malloc(32768);
    if (LibdeflateFolder(d, f, window, f.data.data()) != f.data.size()) state.SkipWithError("libdeflate output differs");
    for (auto _ : state) benchmark::DoNotOptimize(LibdeflateFolder(d, f, window, 0));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.data.size());
    state.counters["ratio"] = (double)f.data.size() / (double)f.independentCompressed;
    free(window);
    libdeflate_free_decompressor(d);
}

void BM_Zlib(benchmark::State &state, DataKind kind)
{
    const Folder &f = GetFolder(kind);
    z_stream z;
    memset(&z, 0, sizeof z);
    // Negative window bits select raw DEFLATE with a 32 KiB window, as the frames carry no zlib
    // header or checksum.
    inflateInit2(&z, -15);
    uint8_t *window = (uint8_t *)malloc(32768);
    if (ZlibFolder(&z, f, window, f.data.data()) != f.data.size()) state.SkipWithError("zlib output differs");
    for (auto _ : state) benchmark::DoNotOptimize(ZlibFolder(&z, f, window, 0));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.data.size());
    state.counters["ratio"] = (double)f.data.size() / (double)f.compressed;
    free(window);
    inflateEnd(&z);
}

// Each decoder right beside its reference.
BENCHMARK_CAPTURE(BM_Mszip, text, DataKind::Text)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Zlib, text, DataKind::Text)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_MszipIndependent, text, DataKind::Text)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Libdeflate, text, DataKind::Text)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Mszip, binary, DataKind::Binary)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Zlib, binary, DataKind::Binary)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_MszipIndependent, binary, DataKind::Binary)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Libdeflate, binary, DataKind::Binary)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps the output rate of every run for the summary.
class Summary : public benchmark::ConsoleReporter {
  public:
    // Keyed by names such as "BM_Mszip/text", in 10^6 bytes per second; main reads it once all
    // benchmarks have run.
    std::map<std::string, double> rate;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // The base class prints the usual table; without this call the console would show only the
        // summary.
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the median stands for the runs.
        for (const Run &r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (r.error_occurred || it == r.counters.end()) continue;
            // Mean, deviation and other aggregates are passed over.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            // Built from parts because the full run name also carries the MinTime setting, and
            // main's lookup by "BM_Mszip/" plus kind would then find nothing.
            std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
            // The first single run is kept and later ones are ignored, but a median overwrites it.
            // With single runs of 900 and 950 and a median of 925, the entry goes from 900 to 925.
            if (r.run_type == Run::RT_Aggregate || !rate.count(name)) rate[name] = it->second.value / 1e6;
        }
    }
};

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (getenv("MSZIP_BENCH_FILE")) {
        // The names must keep the form function name plus "/file", which the summary looks up;
        // kFile is passed on as the benchmark's second argument.
        benchmark::RegisterBenchmark("BM_Mszip/file", BM_Mszip, kFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);
        benchmark::RegisterBenchmark("BM_Zlib/file", BM_Zlib, kFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);
        benchmark::RegisterBenchmark("BM_MszipIndependent/file", BM_MszipIndependent, kFile)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark("BM_Libdeflate/file", BM_Libdeflate, kFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);
    }
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    // MSZIP's rate as a multiple of the reference's, per pair.
    const struct {
        const char *frames, *ours, *reference, *name;
    } pairs[] = {{"chained (zlib)", "BM_Mszip/", "BM_Zlib/", "zlib"},
                 {"independent (libdeflate)", "BM_MszipIndependent/", "BM_Libdeflate/", "libdeflate"}};
    for (const auto &pair : pairs) {
        printf("\n%s frames\n%-8s %14s %14s %8s\n", pair.frames, "data", "mszip MB/s",
               (std::string(pair.name) + " MB/s").c_str(), "ratio");
        for (const char *kind : {"text", "binary", "file"}) {
            // Zero stands for "no rate recorded", as when a filter left the benchmark out or no
            // file was given; the row is then dropped, which also avoids dividing by zero.
            double m = 0, z = 0;
            for (auto &r : summary.rate) {
                if (r.first == std::string(pair.ours) + kind) m = r.second;
                if (r.first == std::string(pair.reference) + kind) z = r.second;
            }
            if (m > 0 && z > 0) printf("%-8s %14.1f %14.1f %8.2f\n", kind, m, z, m / z);
        }
    }
    benchmark::Shutdown();
    return 0;
}
