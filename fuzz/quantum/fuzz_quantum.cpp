// libFuzzer target for the Quantum decoder.
//
// Input: byte 0 picks the window bits (10 + b % 12), byte 1 the window
// (0 in memory only, 1 on disk with a buffer per page, 2 to 7 on
// disk with 3 to 8 buffers, b % 8); then frames,
// each a 2-byte output size (at most 32768; 0xFFFF asks for a reset), a
// 2-byte input length and that many input bytes.
//
// Every input is decoded twice, in memory and with the disk-backed window:
// a frame the disk-backed window decodes must come out of the in-memory
// window the same (up to the first reset, after which bytes not yet
// written differ by design). Blocks and the temporary file must all be released.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "mem_io.h"
#include "quantum/quantum_state.h"
#include "test_heap.h"

namespace {

struct Frame {
    bool reset;
    uint32_t size;
    std::vector<uint8_t> input;
};

struct Result {
    std::vector<int> statuses;
    std::vector<std::vector<uint8_t>> outputs;
};

void Check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "fuzz_quantum: %s\n", what);
        abort();
    }
}

// baseline: the in-memory window's frame loop built for any x86-64, where
// the decoder would choose the one built for LZCNT and BMI2.
Result Run(uint32_t bits, int buffers, bool onDisk, const std::vector<Frame> &frames, bool baseline = false)
{
    // The temporary file of the disk-backed window lives in memory.
    MemFs files;
    g_fs = &files;
    TestHeap::Reset();
    const int live = TestHeap::live;
    if (onDisk) {
        TestHeap::refuseSize = 1u << bits;  // no window in memory
        TestHeap::quotaSize = sizeof(QuantumPage);
        TestHeap::quotaLeft = buffers;
    }
    Result r;
    void *handle = nullptr;
    uint32_t maxOutput = 32768, inputSize = 0;
    DecoderConfig config = {bits, 0};
    if (QuantumCreate(&maxOutput, &config, TestHeap::Alloc, TestHeap::Free, &inputSize, &handle, kMemIo.open,
                      kMemIo.read, kMemIo.write, kMemIo.close, kMemIo.seek) != DEC_OK) {
        Check(TestHeap::live == live && files.OpenHandles() == 0, "failed creation left something");
        return r;
    }
    Check(onDisk == (quantum.window == nullptr), "wrong window kind");
#if QUANTUM_LZCNT_BMI2
    if (baseline) quantum.useLzcntBmi2 = 0;
#else
    (void)baseline;
#endif
    std::vector<uint8_t> out(32768);
    for (const Frame &f : frames) {
        if (f.reset) {
            Check(QuantumReset(handle) == DEC_OK, "reset failed");
            r.statuses.push_back(-1);
            r.outputs.emplace_back();
            continue;
        }
        uint32_t length = f.size;
        int s = QuantumDecompress(handle, f.input.data(), (uint32_t)f.input.size(), out.data(), &length);
        Check(length == f.size, "output length changed");
        r.statuses.push_back(s);
        r.outputs.emplace_back(out.begin(), out.begin() + (s == DEC_OK ? f.size : 0));
    }
    Check(QuantumDestroy(handle) == DEC_OK, "destroy failed");
    Check(TestHeap::live == live, "blocks left allocated");
    Check(files.OpenHandles() == 0, "temporary file left open");
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    uint32_t bits = 10 + data[0] % 12;
    int mode = data[1] % 8;
    int buffers = mode == 1 ? -1 : mode + 1;
    std::vector<Frame> frames;
    size_t at = 2;
    while (at + 4 <= size && frames.size() < 64) {
        uint32_t outSize = data[at] | (uint32_t)data[at + 1] << 8;
        uint32_t inLen = data[at + 2] | (uint32_t)data[at + 3] << 8;
        at += 4;
        if (outSize == 0xFFFF) {
            frames.push_back({true, 0, {}});
            continue;
        }
        if (inLen > size - at) inLen = (uint32_t)(size - at);
        // Sizes above the maximum are refused before decoding; keep a few.
        if (outSize > 32768 && outSize != 32769) outSize %= 32769;
        frames.push_back({false, outSize, std::vector<uint8_t>(data + at, data + at + inLen)});
        at += inLen;
    }
    Result memory = Run(bits, -1, false, frames);
#if QUANTUM_LZCNT_BMI2
    if (quantum.useLzcntBmi2) {
        Result baseline = Run(bits, -1, false, frames, true);
        Check(baseline.statuses == memory.statuses && baseline.outputs == memory.outputs,
              "the two frame loops disagree");
    }
#endif
    if (mode == 0) return 0;
    Result disk = Run(bits, buffers, true, frames);
    // Up to the first reset: afterwards the in-memory window keeps the old
    // folder's bytes while the disk-backed one forgets its pages.
    for (size_t i = 0; i < disk.statuses.size() && disk.statuses[i] != -1; i++) {
        if (disk.statuses[i] != DEC_OK) continue;
        Check(memory.statuses[i] == DEC_OK, "only the disk-backed window decoded a frame");
        Check(memory.outputs[i] == disk.outputs[i], "the two windows disagree");
    }
    return 0;
}
