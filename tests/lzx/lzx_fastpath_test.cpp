// The fast loop of the coded runs against its careful twin: the same
// frames through a decoder with carefulOnly set and through one without
// must give the same statuses, bytes and reader states, on good folders of
// every kind and on folders with damaged frames. Where the run loop is also
// built for BMI2, the fast loop is run in both builds (plainLoop).
#include <gtest/gtest.h>

#include <algorithm>

#include <string.h>

#include "cab/lzx/lzx_internal.h"
#include "lzx_stream.h"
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

// The loops a coded run can take: the fast loop as the host's processor
// picks it, the fast loop built for any x86-64, the careful loop alone.
enum class Loop { Host, Plain, Careful };
const Loop kFastLoops[] = {Loop::Host, Loop::Plain};
const char *LoopName(Loop loop) { return loop == Loop::Host ? "host loop" : loop == Loop::Plain ? "plain loop" : "careful loop"; }

// Decodes the frames in order up to the first failure.
std::vector<FrameTrace> Trace(const std::vector<CabWriteFrame> &frames, int windowBits, Loop loop)
{
    void *h = LzxTestCreate(1u << windowBits);
    LzxDecoder *d = ((LzxHandle *)h)->decoderState;
    d->carefulOnly = loop == Loop::Careful;
    d->plainLoop = loop == Loop::Plain;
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
        std::vector<FrameTrace> careful = Trace(frames, f.windowBits, Loop::Careful);
        for (Loop loop : kFastLoops) {
            std::vector<FrameTrace> fast = Trace(frames, f.windowBits, loop);
            ASSERT_EQ(fast.size(), frames.size()) << f.name << ", " << LoopName(loop);
            EXPECT_TRUE(fast == careful) << f.name << ", " << LoopName(loop);
            std::vector<uint8_t> all;
            for (const FrameTrace &t : fast) all.insert(all.end(), t.out.begin(), t.out.end());
            EXPECT_EQ(all, f.data) << f.name << ", " << LoopName(loop);
        }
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
            std::vector<FrameTrace> careful = Trace(frames, f.windowBits, Loop::Careful);
            for (Loop loop : kFastLoops)
                EXPECT_TRUE(Trace(frames, f.windowBits, loop) == careful)
                    << f.name << ", round " << round << ", " << LoopName(loop);
            (careful.back().status == DEC_OK ? passed : failed)++;
        }
    }
    // Both outcomes were met.
    EXPECT_GT(failed, 0);
    EXPECT_GT(passed, 0);
}

// The coded runs look up a symbol's main-table entry (12 bits) before that
// symbol's refill, so every symbol must begin with at least 12 bits of the
// stream in the buffer. After a refill the 64-bit buffer holds 64 of them;
// the most one match takes is a 16-bit main code, a 16-bit length code and
// an offset of 21 bits (17 extra bits in an aligned block: 14 from the
// stream and a 7-bit aligned code), 53 bits, which would leave 11: the
// refill before the offset must come whenever the two codes have taken 32.
// In a verbatim block (17 extra bits, 49 in all) it must come before the
// count of buffered bits runs out.
//
// The folder: 12 frames of history (one uncompressed block, so that the far
// offsets copy known bytes), then one frame of one aligned or verbatim
// block with codes as long as the format allows. In it that widest match is
// followed by a literal whose 13-bit code differs from the 12-bit code
// beside it only in its 12th bit, at each of the 16 bit phases (0-15 one-bit
// literals before it): once where the fast loop runs, once in the run's last
// bytes where the careful loop does. The bytes are checked against the
// copies worked out here and the loops against each other.
TEST(LzxFastPath, WidestMatchAtTheRefillBoundary)
{
    const int kWindowBits = 21;
    const int kSlot = 36;                    // 17 extra bits
    const int kMatch = 256 + 8 * kSlot + 7;  // the length comes from the length tree
    const int kLengthSymbol = 3;             // length 7 + 3 + 2
    const uint32_t kLength = 12;
    // Main code: 'a' 1 bit, 'b' 2 bits ... 'L' 12 bits (111111111110),
    // 'P' 13 bits (1111111111110), the match 16 bits.
    Code main = Code::Chain(256 + 8 * 50, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'L',
                                           'P', 'n', 'o', kMatch, 'z'});
    Code length = Code::Chain(249, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, kLengthSymbol});
    Code aligned = Code::Chain(8, {0, 1, 2, 3, 4, 5, 6, 7});  // symbol 7: 1111111
    ASSERT_EQ(main.lengths[kMatch], 16);
    ASSERT_EQ(main.lengths['P'], 13);
    ASSERT_EQ(length.lengths[kLengthSymbol], 16);
    ASSERT_EQ(aligned.lengths[7], 7);
    uint32_t slotBase = 0;  // position base of the slot
    for (int slot = 0; slot < kSlot; slot++) slotBase += 1u << (slot < 4 ? 0 : std::min(slot / 2 - 1, 17));

    const uint32_t kHistory = 12 * 32768, kFrame = 4096;
    const std::vector<uint8_t> history = MakeData(DataKind::Random, kHistory, 21);
    for (int type : {LZX_BLOCK_ALIGNED, LZX_BLOCK_VERBATIM}) {
        SCOPED_TRACE(type == LZX_BLOCK_ALIGNED ? "aligned block" : "verbatim block");
        std::vector<CabWriteFrame> frames;
        Stream s;
        s.Bits(0, 1);
        s.UncompressedHeader(kHistory, 1, 1, 1);
        s.Raw(std::vector<uint8_t>(history.begin(), history.begin() + 32768));
        frames.push_back({s.Take(), 32768});
        for (uint32_t at = 32768; at < kHistory; at += 32768)
            frames.push_back({std::vector<uint8_t>(history.begin() + at, history.begin() + at + 32768), 32768});

        std::vector<uint8_t> expected = history;
        s.Header(type, kFrame);
        if (type == LZX_BLOCK_ALIGNED)
            for (int a = 0; a < 8; a++) s.Bits(aligned.lengths[a], 3);
        s.Trees(main, length);
        auto literals = [&](int c, uint32_t n) {
            for (uint32_t k = 0; k < n; k++) s.Sym(main, c), expected.push_back((uint8_t)c);
        };
        auto widest = [&](uint32_t k) {
            s.Sym(main, kMatch);
            s.Sym(length, kLengthSymbol);
            uint32_t offset = slotBase - 2;
            if (type == LZX_BLOCK_ALIGNED) {
                uint32_t v = (0x2AAAu ^ (k * 0x111u)) & 0x3FFF;
                s.Bits(v, 14);
                s.Sym(aligned, 7);
                offset += v * 8 + 7;
            } else {
                uint32_t v = (0x15555u ^ (k * 0x1111u)) & 0x1FFFF;
                s.Bits(v, 17);
                offset += v;
            }
            for (uint32_t j = 0; j < kLength; j++) expected.push_back(expected[expected.size() - offset]);
            literals('P', 1);
        };
        auto phases = [&] {
            for (uint32_t k = 0; k < 16; k++) literals('a', k), widest(k);
        };
        const uint32_t kPhases = 120 + 16 * (kLength + 1);  // bytes of one pass over the phases
        literals('a', 300);
        phases();  // fast loop: far from the run's and the input's end
        literals('a', kFrame - 300 - 2 * kPhases);
        phases();  // careful loop: in the last 2 * 257 bytes of the run
        frames.push_back({s.Take(), kFrame});
        ASSERT_EQ(expected.size(), kHistory + kFrame);

        std::vector<FrameTrace> careful = Trace(frames, kWindowBits, Loop::Careful);
        ASSERT_EQ(careful.size(), frames.size());
        EXPECT_EQ(careful.back().status, DEC_OK);
        EXPECT_TRUE(careful.back().out == std::vector<uint8_t>(expected.begin() + kHistory, expected.end()));
        for (Loop loop : kFastLoops) EXPECT_TRUE(Trace(frames, kWindowBits, loop) == careful) << LoopName(loop);
    }
}
