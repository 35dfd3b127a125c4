// The engine around the decoder, natively (not part of the tests): the
// block checksum, and whole CabCopy runs over a cabinet in memory with the
// output discarded, so that reads, checksums, the dispatch and the copy loop
// are measured without the file system.
//
//   build/native/bench/copy/bench_engine_path
#include <benchmark/benchmark.h>

#include <string.h>

#include <string>
#include <vector>

#include "cab.h"
#include "cabwrite.h"
#include "test_data.h"

namespace {

// One cabinet in memory, opened any number of times; every output handle
// is the same sink.
std::vector<uint8_t> g_cabinet;
const int kOutput = 1000;
std::vector<uint32_t> g_cursor;

void *Alloc(uint32_t size) { return malloc(size); }
void Free(void *p) { free(p); }
int Open(const char *, int flags, int)
{
    if (flags & CAB_OPEN_WRITE_ONLY) return kOutput;
    g_cursor.push_back(0);
    return (int)g_cursor.size() - 1;
}
int32_t Read(int h, void *buffer, uint32_t count)
{
    uint32_t &at = g_cursor[h];
    if (count > g_cabinet.size() - at) count = (uint32_t)(g_cabinet.size() - at);
    memcpy(buffer, g_cabinet.data() + at, count);
    at += count;
    return (int32_t)count;
}
int32_t Write(int, const void *, uint32_t count) { return (int32_t)count; }
int Close(int) { return 0; }
int32_t Seek(int h, int32_t offset, int origin)
{
    int64_t base = origin == CAB_SEEK_SET ? 0 : origin == CAB_SEEK_CUR ? g_cursor[h] : (int64_t)g_cabinet.size();
    int64_t to = base + offset;
    if (to < 0 || to > (int64_t)g_cabinet.size()) return -1;
    g_cursor[h] = (uint32_t)to;
    return (int32_t)to;
}
const CabIo kIo = {Alloc, Free, Open, Read, Write, Close, Seek};

int Notify(int kind, CabNotification *n)
{
    if (kind == CAB_NOTIFY_FILE_BEGIN) return kOutput;
    return kind == CAB_NOTIFY_FILE_END ? 1 : 0;
}

void BM_CabChecksum(benchmark::State &state)
{
    std::vector<uint8_t> block = MakeData(DataKind::Text, 32768, 7);
    uint32_t seed = 0;
    for (auto _ : state) {
        seed = CabChecksum(block.data(), (uint32_t)block.size(), seed);
        benchmark::DoNotOptimize(seed);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)block.size());
}
BENCHMARK(BM_CabChecksum);

// 16 files of 512 KiB in one folder: stored (0) or MSZIP (1).
void BM_CabCopy(benchmark::State &state)
{
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.folders[0].typeCompress = (uint16_t)state.range(0);
    size_t total = 0;
    for (int i = 0; i < 16; i++) {
        plan.files.push_back({"file" + std::to_string(i), MakeData(DataKind::Text, 512 * 1024, (uint32_t)i)});
        total += plan.files.back().data.size();
    }
    std::vector<std::vector<uint8_t>> cabinets;
    std::string error;
    if (!CabWriteBuild(plan, cabinets, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    g_cabinet = cabinets[0];
    CabError err = {};
    CabExtractor *ex = CabCreate(&kIo, 1, &err);
    for (auto _ : state) {
        g_cursor.clear();
        if (CabCopy(ex, "bench.cab", "", 0, Notify, 0, 0) != 1) {
            state.SkipWithError("CabCopy failed");
            break;
        }
    }
    CabDestroy(ex);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)total);
}
BENCHMARK(BM_CabCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
