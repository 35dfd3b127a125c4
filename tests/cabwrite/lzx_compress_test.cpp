// The LZX compressor against the project's LZX decoder: every folder must
// come back byte for byte, frame by frame, within the decoder's limits.
#include "lzx_compress.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "decoder.h"
#include "lzxenc.h"
#include "test_data.h"

namespace {

void *Alloc(uint32_t n) { return malloc(n ? n : 1); }
void Free(void *p) { free(p); }

// Decodes the frames with a fresh decoder, each frame from a heap block of
// exactly its size; false at the first frame the decoder refuses.
bool Decode(const std::vector<CabWriteFrame> &frames, int windowBits, Bytes &out)
{
    uint32_t maxFrame = 32768, inSize = 0;
    DecoderConfig config{1u << windowBits, 0};
    void *h = nullptr;
    if (LzxCreate(&maxFrame, &config, Alloc, Free, &inSize, &h, nullptr, nullptr, nullptr, nullptr,
                  nullptr) != DEC_OK)
        return false;
    Bytes frame(32768);
    bool ok = true;
    for (const CabWriteFrame &f : frames) {
        uint8_t *in = (uint8_t *)malloc(f.data.size());
        memcpy(in, f.data.data(), f.data.size());
        uint32_t size = f.uncompressedSize;
        ok = LzxDecompress(h, in, (uint32_t)f.data.size(), frame.data(), &size) == DEC_OK &&
             size == f.uncompressedSize;
        free(in);
        if (!ok) break;
        out.insert(out.end(), frame.begin(), frame.begin() + size);
    }
    LzxDestroy(h);
    return ok;
}

// The test kit's fixed data: prose, x86 code rich in E8 calls, random bytes.
Bytes Text(size_t n) { return MakeData(DataKind::Text, n, 11); }
Bytes Code(size_t n) { return MakeData(DataKind::X86, n, 12); }
Bytes Noise(size_t n, uint32_t seed) { return MakeData(DataKind::Random, n, seed); }

// Records of 16 bytes drawn from a pool: every match lies a multiple of 16
// bytes back, so the low 3 bits of the offsets are always 0.
Bytes Records(size_t n, uint32_t seed)
{
    Bytes pool = Noise(16 * 997, seed), out;
    while (out.size() < n) {
        seed = seed * 1103515245u + 12345u;
        size_t r = (seed >> 8) % 997;
        out.insert(out.end(), pool.begin() + 16 * r, pool.begin() + 16 * r + 16);
    }
    out.resize(n);
    return out;
}

struct Result {
    bool decoded;
    size_t compressed;
    LzxCompressStats stats;
};

Result RoundTrip(const Bytes &data, int windowBits, const LzxCompressOptions &options = {})
{
    Result r{};
    std::vector<CabWriteFrame> frames = LzxCompressFolder(data, windowBits, options, &r.stats);
    for (size_t i = 0; i < frames.size(); i++) {
        // 32768 bytes a frame, the last one shorter; the input of each
        // within the engine's buffer of 32768 + 6144 bytes.
        EXPECT_EQ(frames[i].uncompressedSize, i + 1 < frames.size() ? 32768u : data.size() - 32768 * i);
        EXPECT_LE(frames[i].data.size(), 32768u + 6144u);
        r.compressed += frames[i].data.size();
    }
    Bytes out;
    r.decoded = Decode(frames, windowBits, out) && out == data;
    return r;
}

size_t DeflatedSize(const Bytes &data)
{
    uLongf size = compressBound(data.size());
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), 9), Z_OK);
    return size;
}

// Text, code, then the first 64 KB of the text again 400000 bytes back:
// beyond the reach of windows up to 2^18 bytes, within that of 2^19 and
// more. Every window decodes exactly and beats zlib's best effort (a
// 32 KB window) on the same bytes; the windows that reach the repeat code it
// as matches, which saves most of the 19 KB it costs as new text.
TEST(LzxCompress, EveryWindowDecodesExactlyAndBeatsDeflate)
{
    Bytes text = Text(200000), code = Code(200000), data = text;
    data.insert(data.end(), code.begin(), code.end());
    data.insert(data.end(), text.begin(), text.begin() + 65536);
    size_t deflated = DeflatedSize(data), unreached = 0;
    for (int bits = 15; bits <= 21; bits++) {
        SCOPED_TRACE(bits);
        Result r = RoundTrip(data, bits);
        EXPECT_TRUE(r.decoded);
        EXPECT_LT(r.compressed, deflated);
        if (bits == 18)
            unreached = r.compressed;
        if (bits >= 19) {
            EXPECT_LT(r.compressed + 10000, unreached);
        }
    }
}

TEST(LzxCompress, ChoosesBlocksAndTranslationByTheData)
{
    Bytes text = Text(200000), code = Code(300000), noise = Noise(100000, 7);
    struct Case {
        const char *what;
        Bytes data;
        bool translated;
        int blockType; // one that must be among the blocks (0: verbatim or aligned)
    } cases[] = {
        {"text", text, false, LZXENC_VERBATIM},
        {"machine code", code, true, 0},
        {"records", Records(200000, 3), false, LZXENC_ALIGNED},
        {"noise", noise, false, LZXENC_UNCOMPRESSED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Result r = RoundTrip(c.data, 21);
        EXPECT_TRUE(r.decoded);
        EXPECT_EQ(r.stats.translated, c.translated);
        uint32_t chosen = c.blockType ? r.stats.blocks[c.blockType] : r.stats.blocks[1] + r.stats.blocks[2];
        EXPECT_GT(chosen, 0u) << r.stats.blocks[1] << " " << r.stats.blocks[2] << " "
                                                     << r.stats.blocks[3];
    }
    // Noise sent uncompressed costs its block headers and no more.
    Result r = RoundTrip(noise, 21);
    EXPECT_LE(r.compressed, noise.size() + 32);
    EXPECT_EQ(r.stats.blocks[1] + r.stats.blocks[2], 0u);
}

// Frames of noise between frames of text: blocks of all three types side
// by side, an uncompressed block in the middle of the stream and coded
// blocks sent after it against the trees before it.
TEST(LzxCompress, MixedFramesSwitchBlockTypes)
{
    Bytes text = Text(196608), code = Code(196608), data;
    for (int i = 0; i < 3; i++) {
        data.insert(data.end(), text.begin() + i * 65536, text.begin() + (i + 1) * 65536);
        Bytes noise = Noise(65536 + 77 * i, i + 1);
        data.insert(data.end(), noise.begin(), noise.end());
        data.insert(data.end(), code.begin() + i * 65536, code.begin() + (i + 1) * 65536);
    }
    Result r = RoundTrip(data, 16);
    EXPECT_TRUE(r.decoded);
    EXPECT_GT(r.stats.blocks[LZXENC_UNCOMPRESSED], 0u);
    EXPECT_GT(r.stats.blocks[LZXENC_VERBATIM] + r.stats.blocks[LZXENC_ALIGNED], 1u);
}

// Edge sizes and shapes: one byte, a frame and one byte more, runs long
// enough for matches of 257 bytes, translation forced on text.
TEST(LzxCompress, EdgeShapes)
{
    Bytes runs;
    for (int i = 0; i < 70000; i++) runs.push_back((uint8_t)((i / 5000) & 1 ? 'a' : (i % 7)));
    LzxCompressOptions forced;
    forced.translate = LZX_TRANSLATE_ON;
    LzxCompressOptions shallow;
    shallow.niceLength = 3;
    shallow.searchDepth = 1;
    shallow.passes = 1;
    struct Case {
        const char *what;
        Bytes data;
        LzxCompressOptions options;
    } cases[] = {
        {"one byte", {0x42}, {}},
        {"frame and one", Text(32769), {}},
        {"runs", runs, {}},
        {"translation on text", Text(100000), forced},
        {"calls near the frame ends", Code(131072), forced},
        {"shortest matches only", Text(100000), shallow},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(RoundTrip(c.data, 17, c.options).decoded);
    }
    EXPECT_TRUE(LzxCompressFolder({}, 21).empty());
}

// The compressor is the one worth shipping: at least 5 % smaller than the
// greedy test encoder on the same text and code.
TEST(LzxCompress, SmallerThanTheGreedyEncoder)
{
    Bytes text = Text(200000), code = Code(300000);
    LzxEncodeOptions greedy;
    greedy.blockSizes = {65536};
    for (const Bytes *d : {&text, &code}) {
        size_t theirs = 0;
        greedy.translate = d == &code;
        for (const CabWriteFrame &f : LzxEncodeFolder(*d, 21, greedy)) theirs += f.data.size();
        Result ours = RoundTrip(*d, 21);
        EXPECT_TRUE(ours.decoded);
        EXPECT_LT(ours.compressed * 100, theirs * 95) << ours.compressed << " against " << theirs;
    }
}

} // namespace
