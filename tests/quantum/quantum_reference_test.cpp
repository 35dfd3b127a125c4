// The decoder against the plain reference decoder: valid streams, streams
// with flipped bits and plain noise, frame after frame with resets, in
// memory and with the disk-backed window. Corrupt streams drive the
// arithmetic decoder outside its usual interval (code value below codeLow
// or above codeHigh), where its shortcuts must still give the exact
// integer results of the straightforward formulas.
#include <gtest/gtest.h>

#include "quantum/quantum_state.h"
#include "quantum_reference.h"
#include "quantum_test_util.h"

namespace {

struct Frame {
    std::vector<uint8_t> input;
    uint32_t size;
    bool reset; // reset both decoders instead
};

// Folders of encoded data (frame sizes varied), damaged or replaced by noise
// according to kind: 0 intact, 1 a few flipped bits, 2 noise, 3 cut short
// (by up to 12 bytes, where the bit reader takes its last bytes one by one
// and a frame ends short of bits or just within them). With resets,
// up to three folders follow each other with a reset before each new one.
std::vector<Frame> MakeFrames(int bits, int kind, uint64_t seed, bool resets)
{
    TestRng rng(seed);
    uint32_t window = 1u << bits;
    std::vector<Frame> frames;
    for (int folders = resets ? 1 + rng.Below(3) : 1; folders > 0; folders--) {
        if (!frames.empty()) frames.push_back(Frame{{}, 0, true});
        int dataKind = (int)rng.Below(4);
        std::vector<uint8_t> data = MakeMixedData(dataKind, 8000 + rng.Below(40000), window, rng.Next());
        QuantumEncodeOptions options;
        options.frameSize = 1 + rng.Below(32768);
        options.maxChain = 8;
        for (const CabWriteFrame &e : QuantumEncodeFolder(data, bits, options)) {
            Frame f = {e.data, e.uncompressedSize, false};
            if (kind == 1) {
                for (int k = 1 + rng.Below(3); k > 0 && !f.input.empty(); k--)
                    f.input[rng.Below((uint32_t)f.input.size())] ^= (uint8_t)(1u << rng.Below(8));
            } else if (kind == 2) {
                for (uint8_t &b : f.input) b = (uint8_t)rng.Next();
            } else if (kind == 3) {
                uint32_t cut = rng.Below(13);
                f.input.resize(f.input.size() > cut ? f.input.size() - cut : 0);
            }
            frames.push_back(f);
        }
    }
    return frames;
}

// Returns the number of frames that failed. baseline: the in-memory frame
// loop built for any x86-64 even where the one built for LZCNT and BMI2 would run.
int Compare(int bits, bool onDisk, const std::vector<Frame> &frames, const char *what, bool baseline = false)
{
    ResetTestIo();
    if (onDisk) TestHeap::refuseSize = 1u << bits;
    void *handle = nullptr;
    EXPECT_EQ(TestCreate(bits, &handle), DEC_OK);
    EXPECT_EQ(quantum.window == nullptr, onDisk);
    if (!handle) return -1;
#if QUANTUM_LZCNT_BMI2
    if (baseline) quantum.useLzcntBmi2 = 0;
#endif
    QuantumReference reference(bits);
    std::vector<uint8_t> got(32768), want(32768);
    int failures = 0;
    for (size_t n = 0; n < frames.size(); n++) {
        const Frame &f = frames[n];
        if (f.reset) {
            EXPECT_EQ(QuantumReset(handle), DEC_OK);
            reference.Reset();
            continue;
        }
        std::fill(got.begin(), got.end(), 0x5A);
        std::fill(want.begin(), want.end(), 0x5A);
        uint32_t length = f.size;
        int status = QuantumDecompress(handle, f.input.data(), (uint32_t)f.input.size(), got.data(), &length);
        uint32_t produced = 0;
        bool ok = reference.Frame(f.input.data(), (uint32_t)f.input.size(), want.data(), f.size, &produced);
        // A corrupt stream may read a page of the disk-backed window that
        // was never written, which fails there and reads zeros here.
        if (quantum.diskError) break;
        // Also what a failed frame produced before it stopped (the rest of
        // the buffer is the decoder's scratch then).
        if (status != (ok ? DEC_OK : DEC_DATA_ERROR) ||
            !std::equal(want.begin(), want.begin() + produced, got.begin())) {
            ADD_FAILURE() << what << " w" << bits << (onDisk ? " on disk" : " in memory") << " frame " << n << ": status " << status
                          << ", reference " << ok;
            break;
        }
        failures += !ok;
    }
    EXPECT_EQ(QuantumDestroy(handle), DEC_OK);
    EXPECT_TRUE(TestHeap::live == 0);
    return failures;
}

TEST(QuantumReference, SameFramesAsThePlainDecoder)
{
    const char *kinds[] = {"intact", "flipped", "noise", "cut"};
    uint64_t seed = 1;
    for (int bits : {10, 13, 16, 21}) {
        for (int kind = 0; kind < 4; kind++) {
            int failures = 0;
            for (int round = 0; round < 2; round++, seed++) {
                // Resets only in memory: after a reset the disk-backed window's
                // unwritten pages read as zeros, the in-memory window's as old bytes.
                failures += Compare(bits, false, MakeFrames(bits, kind, seed, true), kinds[kind]);
                failures += Compare(bits, false, MakeFrames(bits, kind, seed, true), kinds[kind], true);
                failures += Compare(bits, true, MakeFrames(bits, kind, seed, false), kinds[kind]);
            }
            if (kind == 0) {
                EXPECT_EQ(failures, 0) << "w" << bits;
            } else if (kind >= 2) {
                EXPECT_GT(failures, 0) << "w" << bits << " " << kinds[kind];
            }
        }
    }
}

} // namespace
