// The fast loop of the coded runs against its careful twin: the same
// frames through a decoder with carefulOnly set and through one without
// must give the same statuses, bytes and reader states, on good folders of
// every kind and on folders with damaged frames.
#include <gtest/gtest.h>

#include <string.h>

#include "cab/lzx/lzx_internal.h"
#include "lzx_test_util.h"

namespace {

// What one frame left: its status, its bytes and the decoder's state.
struct FrameTrace {
    int status;
    std::vector<uint8_t> out;
    uint32_t R0, R1, R2, windowPos, bitBuffer;
    int32_t bitsLeft, cursor;
    uint8_t overrun;
    bool operator==(const FrameTrace &o) const
    {
        return status == o.status && out == o.out && R0 == o.R0 && R1 == o.R1 && R2 == o.R2 &&
               windowPos == o.windowPos && bitBuffer == o.bitBuffer && bitsLeft == o.bitsLeft &&
               cursor == o.cursor && overrun == o.overrun;
    }
};

// Decodes the frames in order up to the first failure.
std::vector<FrameTrace> Trace(const std::vector<CabWriteFrame> &frames, int windowBits, bool careful)
{
    void *h = LzxTestCreate(1u << windowBits);
    LzxDecoder *d = ((LzxHandle *)h)->decoderState;
    d->carefulOnly = careful;
    std::vector<FrameTrace> trace;
    for (const CabWriteFrame &f : frames) {
        uint8_t *in = (uint8_t *)malloc(f.data.size() + 1);
        memcpy(in, f.data.data(), f.data.size());
        std::vector<uint8_t> out(32768);
        uint32_t size = f.uncompressedSize;
        FrameTrace t;
        t.status = LzxDecompress(h, in, (uint32_t)f.data.size(), out.data(), &size);
        t.out.assign(out.begin(), out.begin() + size);
        t.R0 = d->R0, t.R1 = d->R1, t.R2 = d->R2, t.windowPos = d->windowPos;
        t.bitBuffer = d->bitBuffer, t.bitsLeft = d->bitsLeft;
        t.cursor = (int32_t)(d->inCursor - in), t.overrun = d->inputOverrun;
        free(in);
        trace.push_back(t);
        if (t.status != DEC_OK) break;
    }
    LzxDestroy(h);
    return trace;
}

struct Folder {
    const char *name;
    std::vector<uint8_t> data;
    int windowBits;
    LzxEncodeOptions options;
};

std::vector<Folder> Folders()
{
    auto blocks = [](std::vector<int> types, std::vector<uint32_t> sizes, bool translate) {
        LzxEncodeOptions o;
        o.blockTypes = types;
        o.blockSizes = sizes;
        o.translate = translate;
        return o;
    };
    std::vector<uint8_t> mixed = MakeData(DataKind::Words, 70000, 5);
    for (DataKind kind : {DataKind::Records, DataKind::X86, DataKind::LongRuns, DataKind::Random}) {
        std::vector<uint8_t> part = MakeData(kind, 60000, 6);
        mixed.insert(mixed.end(), part.begin(), part.end());
    }
    return {
        {"text, verbatim, 2^21", MakeData(DataKind::Words, 200000, 1), 21, blocks({LZXENC_VERBATIM}, {32768}, false)},
        {"x86, aligned, 2^16", MakeData(DataKind::X86, 200000, 2), 16, blocks({LZXENC_ALIGNED}, {50000}, true)},
        {"mixed kinds and blocks, 2^15", mixed, 15,
         blocks({LZXENC_VERBATIM, LZXENC_ALIGNED, LZXENC_UNCOMPRESSED}, {7777, 30000, 301, 0}, true)},
        {"runs, aligned, 2^17", MakeData(DataKind::LongRuns, 150000, 3), 17, blocks({LZXENC_ALIGNED}, {20000}, false)},
    };
}

}  // namespace

TEST(LzxFastPath, AgreesWithTheCarefulLoopOnGoodFolders)
{
    for (const Folder &f : Folders()) {
        std::vector<CabWriteFrame> frames = LzxEncodeFolder(f.data, f.windowBits, f.options);
        std::vector<FrameTrace> fast = Trace(frames, f.windowBits, false);
        std::vector<FrameTrace> careful = Trace(frames, f.windowBits, true);
        ASSERT_EQ(fast.size(), frames.size()) << f.name;
        EXPECT_TRUE(fast == careful) << f.name;
        std::vector<uint8_t> all;
        for (const FrameTrace &t : fast) all.insert(all.end(), t.out.begin(), t.out.end());
        EXPECT_EQ(all, f.data) << f.name;
    }
}

// Damaged frames: bytes overwritten at random places. Both loops must fail
// at the same frame or pass with the same (wrong) bytes and states.
TEST(LzxFastPath, AgreesWithTheCarefulLoopOnDamagedFolders)
{
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        return seed;
    };
    int failed = 0, passed = 0;
    for (const Folder &f : Folders()) {
        const std::vector<CabWriteFrame> good = LzxEncodeFolder(f.data, f.windowBits, f.options);
        for (int round = 0; round < 40; round++) {
            std::vector<CabWriteFrame> frames = good;
            CabWriteFrame &victim = frames[next() % frames.size()];
            if (victim.data.empty()) continue;
            for (uint32_t k = 0, n = 1 + next() % 3; k < n; k++)
                victim.data[next() % victim.data.size()] ^= (uint8_t)(1 + next() % 255);
            std::vector<FrameTrace> fast = Trace(frames, f.windowBits, false);
            std::vector<FrameTrace> careful = Trace(frames, f.windowBits, true);
            EXPECT_TRUE(fast == careful) << f.name << ", round " << round;
            (fast.back().status == DEC_OK ? passed : failed)++;
        }
    }
    // Both outcomes were met.
    EXPECT_GT(failed, 0);
    EXPECT_GT(passed, 0);
}
