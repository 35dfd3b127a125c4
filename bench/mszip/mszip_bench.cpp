// MszipDecompress against zlib's inflate on the same MSZIP folders: zlib
// (level 6) makes one DEFLATE stream per folder, sync-flushed every 32768
// bytes, "CK" before each frame. Both decoders turn every frame into the same
// 32768-byte output buffer; zlib keeps its own window across the frames, the
// MSZIP decoder the output buffer. MB/s are of output, 10^6 bytes.
//
//   build/native/bench/mszip/mszip_bench
//   MSZIP_BENCH_FILE=/usr/bin/cmake build/native/bench/mszip/mszip_bench   # adds a real file
//   ... --benchmark_repetitions=5   # the summary then takes the medians
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <map>
#include <string>

#include "decoder.h"
#include "mszip_support.h"

namespace {

const size_t kFolderSize = 8 << 20;
const DataKind kFile = (DataKind)100;  // the bytes of MSZIP_BENCH_FILE

struct Folder {
    Bytes data;
    std::vector<Bytes> frames;
    size_t compressed = 0;
};

const Folder &GetFolder(DataKind kind)
{
    static std::map<DataKind, Folder> folders;
    Folder &f = folders[kind];
    if (f.frames.empty()) {
        if (kind == kFile) {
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
    }
    return f;
}

void *Alloc(uint32_t n) { return malloc(n); }
void Free(void *p) { free(p); }

// Decodes the folder once with the MSZIP decoder; output bytes, 0 on failure.
size_t MszipFolder(void *handle, const Folder &f, uint8_t *window, const uint8_t *expect)
{
    size_t total = 0;
    for (const Bytes &frame : f.frames) {
        uint32_t length = 32768;
        if (MszipDecompress(handle, frame.data(), (uint32_t)frame.size(), window, &length) != DEC_OK) return 0;
        if (expect && memcmp(window, expect + total, length) != 0) return 0;
        total += length;
    }
    return total;
}

size_t ZlibFolder(z_stream *z, const Folder &f, uint8_t *window, const uint8_t *expect)
{
    inflateReset(z);
    size_t total = 0;
    for (const Bytes &frame : f.frames) {
        z->next_in = const_cast<uint8_t *>(frame.data()) + 2;
        z->avail_in = (uInt)frame.size() - 2;
        z->next_out = window;
        z->avail_out = 32768;
        int rc = inflate(z, Z_SYNC_FLUSH);
        if ((rc != Z_OK && rc != Z_STREAM_END) || z->avail_in != 0) return 0;
        uint32_t length = 32768 - z->avail_out;
        if (expect && memcmp(window, expect + total, length) != 0) return 0;
        total += length;
    }
    return total;
}

void BM_Mszip(benchmark::State &state, DataKind kind)
{
    const Folder &f = GetFolder(kind);
    uint32_t maxOutput = 32768, inputSize;
    void *handle = 0;
    MszipCreate(&maxOutput, Alloc, Free, &inputSize, &handle);
    uint8_t *window = (uint8_t *)malloc(32768);
    if (MszipFolder(handle, f, window, f.data.data()) != f.data.size()) state.SkipWithError("mszip output differs");
    for (auto _ : state) benchmark::DoNotOptimize(MszipFolder(handle, f, window, 0));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.data.size());
    state.counters["ratio"] = (double)f.data.size() / (double)f.compressed;
    free(window);
    MszipDestroy(handle);
}

void BM_Zlib(benchmark::State &state, DataKind kind)
{
    const Folder &f = GetFolder(kind);
    z_stream z;
    memset(&z, 0, sizeof z);
    inflateInit2(&z, -15);
    uint8_t *window = (uint8_t *)malloc(32768);
    if (ZlibFolder(&z, f, window, f.data.data()) != f.data.size()) state.SkipWithError("zlib output differs");
    for (auto _ : state) benchmark::DoNotOptimize(ZlibFolder(&z, f, window, 0));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.data.size());
    state.counters["ratio"] = (double)f.data.size() / (double)f.compressed;
    free(window);
    inflateEnd(&z);
}

BENCHMARK_CAPTURE(BM_Mszip, text, DataKind::Text)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Zlib, text, DataKind::Text)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Mszip, binary, DataKind::Binary)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(BM_Zlib, binary, DataKind::Binary)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps the output rate of every run for the summary.
class Summary : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> rate;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With --benchmark_repetitions the median stands for the runs.
        for (const Run &r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (r.error_occurred || it == r.counters.end()) continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
            if (r.run_type == Run::RT_Aggregate || !rate.count(name)) rate[name] = it->second.value / 1e6;
        }
    }
};

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (getenv("MSZIP_BENCH_FILE")) {
        benchmark::RegisterBenchmark("BM_Mszip/file", BM_Mszip, kFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);
        benchmark::RegisterBenchmark("BM_Zlib/file", BM_Zlib, kFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);
    }
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    printf("\n%-8s %14s %14s %8s\n", "data", "mszip MB/s", "zlib MB/s", "ratio");
    for (const char *kind : {"text", "binary", "file"}) {
        double m = 0, z = 0;
        for (auto &r : summary.rate) {
            if (r.first == std::string("BM_Mszip/") + kind) m = r.second;
            if (r.first == std::string("BM_Zlib/") + kind) z = r.second;
        }
        if (m > 0 && z > 0) printf("%-8s %14.1f %14.1f %8.2f\n", kind, m, z, m / z);
    }
    benchmark::Shutdown();
    return 0;
}
