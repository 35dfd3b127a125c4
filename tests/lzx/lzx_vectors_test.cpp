// Hand-built bit streams for the edge cases of frame decoding, the tree
// readers and the call translation. Expected outputs follow from the format
// (copy semantics, bit order, translation arithmetic), worked out here.
#include "canonical.h"
#include <gtest/gtest.h>

#include <string.h>

#include "cab/lzx/lzx_internal.h"
#include "lzx_stream.h"
#include "lzx_test_util.h"

namespace {

const int kMain15 = 256 + 8 * 30;  // main tree symbols of a 2^15 window

std::vector<uint8_t> TextBytes(const char *s) { return std::vector<uint8_t>(s, s + strlen(s)); }

}  // namespace

// The bit order written out by hand: 0 (no translation), 011 (uncompressed),
// size 3 in 24 bits, 4 filler bits; as 16-bit little-endian words 0x3000 0x0030.
TEST(LzxVectors, BitOrderOfAnUncompressedBlock)
{
    std::vector<uint8_t> in = {0x00, 0x30, 0x30, 0x00, 5, 0, 0, 0, 6, 0, 0, 0,
                               7,    0,    0,    0,    'a', 'b', 'c'};
    Decoder dec;
    std::vector<uint8_t> out;
    ASSERT_EQ(dec.Frame(in, 3, &out), DEC_OK);
    EXPECT_EQ(out, TextBytes("abc"));
    EXPECT_EQ(dec.d()->R0, 5u);
    EXPECT_EQ(dec.d()->R1, 6u);
    EXPECT_EQ(dec.d()->R2, 7u);
}

TEST(LzxVectors, OddUncompressedBlocksAndTheirFillerByte)
{
    // Odd block, then another block in the same frame: one byte is skipped.
    Stream s;
    s.Bits(0, 1);
    s.UncompressedHeader(3, 1, 1, 1);
    s.Raw(TextBytes("abc"));
    s.Raw({0xEE});  // filler
    s.UncompressedHeader(2, 1, 1, 1);
    s.Raw(TextBytes("de"));
    {
        Decoder dec;
        std::vector<uint8_t> out;
        ASSERT_EQ(dec.Frame(s.Take(), 5, &out), DEC_OK);
        EXPECT_EQ(out, TextBytes("abcde"));
    }
    // Odd block ending with its frame: the filler is the next input's first byte.
    s.Bits(0, 1);
    s.UncompressedHeader(3, 1, 1, 1);
    s.Raw(TextBytes("abc"));
    std::vector<uint8_t> first = s.Take();
    s.Raw({0xEE});
    s.UncompressedHeader(2, 1, 1, 1);
    s.Raw(TextBytes("de"));
    std::vector<uint8_t> second = s.Take();
    {
        Decoder dec;
        std::vector<uint8_t> a, b;
        ASSERT_EQ(dec.Frame(first, 3, &a), DEC_OK);
        ASSERT_EQ(dec.Frame(second, 2, &b), DEC_OK);
        EXPECT_EQ(a, TextBytes("abc"));
        EXPECT_EQ(b, TextBytes("de"));
    }
    // Even block: the next header follows at once.
    s.Bits(0, 1);
    s.UncompressedHeader(2, 1, 1, 1);
    s.Raw(TextBytes("ab"));
    s.UncompressedHeader(1, 1, 1, 1);
    s.Raw(TextBytes("c"));
    {
        Decoder dec;
        std::vector<uint8_t> out;
        ASSERT_EQ(dec.Frame(s.Take(), 3, &out), DEC_OK);
        EXPECT_EQ(out, TextBytes("abc"));
    }
}

// A header that ends on a word boundary is followed by a whole filler word.
TEST(LzxVectors, UncompressedHeaderOnAWordBoundary)
{
    Code main(kMain15, {'a', 'b', 'c'});  // 'a' 1 bit
    Code length(249);
    auto build = [&](uint32_t k, bool *onBoundary) {
        Stream s;
        s.Bits(0, 1);
        s.Header(LZX_BLOCK_VERBATIM, k);
        s.Trees(main, length);
        for (uint32_t i = 0; i < k; i++) s.Sym(main, 'a');
        s.Header(LZX_BLOCK_UNCOMPRESSED, 3);
        *onBoundary = s.w.bits == 0;
        s.Bits(0, 16);
        s.Flush();
        s.Raw32(1), s.Raw32(1), s.Raw32(1);
        s.Raw(TextBytes("xyz"));
        return s.Take();
    };
    for (uint32_t k = 1; k <= 16; k++) {
        bool onBoundary = false;
        std::vector<uint8_t> in = build(k, &onBoundary);
        if (!onBoundary) continue;
        Decoder dec;
        std::vector<uint8_t> out;
        ASSERT_EQ(dec.Frame(in, k + 3, &out), DEC_OK);
        std::vector<uint8_t> expected(k, 'a');
        expected.insert(expected.end(), {'x', 'y', 'z'});
        EXPECT_EQ(out, expected);
        return;
    }
    FAIL() << "no block length put the header on a boundary";
}

// A verbatim block of size 0 (its trees are read, the next header follows),
// then a block whose trees are all zero: every symbol is literal 0 and takes
// no bits. An aligned block of size 0 with an all-zero aligned tree as well.
TEST(LzxVectors, EmptyBlocksAndAllZeroTrees)
{
    Code zeroMain(kMain15), zeroLength(249);
    Stream s;
    s.Bits(0, 1);
    s.Header(LZX_BLOCK_VERBATIM, 0);
    s.Trees(zeroMain, zeroLength);
    s.Header(LZX_BLOCK_ALIGNED, 0);
    for (int i = 0; i < 8; i++) s.Bits(0, 3);
    s.Trees(zeroMain, zeroLength);
    s.Header(LZX_BLOCK_VERBATIM, 4);
    s.Trees(zeroMain, zeroLength);
    s.UncompressedHeader(2, 1, 1, 1);
    s.Raw(TextBytes("ok"));
    Decoder dec;
    std::vector<uint8_t> out;
    ASSERT_EQ(dec.Frame(s.Take(), 6, &out), DEC_OK);
    EXPECT_EQ(out, std::vector<uint8_t>({0, 0, 0, 0, 'o', 'k'}));
}

// Frames of size 0 read nothing (not even from garbage input) and still
// count as frames.
TEST(LzxVectors, EmptyFramesReadNoHeader)
{
    Stream s;
    s.Bits(0, 1);
    s.UncompressedHeader(2, 1, 1, 1);
    s.Raw(TextBytes("hi"));
    Decoder dec;
    std::vector<uint8_t> out;
    EXPECT_EQ(dec.Frame(std::vector<uint8_t>(8, 0xFF), 0, &out), DEC_OK);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(dec.Frame({}, 0), DEC_OK);
    ASSERT_EQ(dec.Frame(s.Take(), 2, &out), DEC_OK);
    EXPECT_EQ(out, TextBytes("hi"));
    EXPECT_EQ(dec.d()->framesDecoded, 3u);
}

// Slot 0 keeps R0-R2, slots 1 and 2 swap with R0, slot 3 is offset 1 and
// pushes the registers down, like a plain offset; extra bits MSB first.
TEST(LzxVectors, RepeatedOffsetsAndExtraBits)
{
    const int lit[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    auto M = [](int slot, int header) { return 256 + 8 * slot + header; };
    Code main(kMain15, {'a', 'b', 'c', 'd', 'e', 'f', M(4, 0), M(6, 0), M(1, 0), M(2, 0),
                        M(0, 0), M(0, 1), M(3, 0)});
    Code length(249);
    Stream s;
    s.Bits(0, 1);
    s.Header(LZX_BLOCK_VERBATIM, 23);
    s.Trees(main, length);
    for (int c : lit) s.Sym(main, c);
    s.Sym(main, M(4, 0)), s.Bits(1, 1);  // offset 2 + 1 = 3, length 2: "de"
    s.Sym(main, M(6, 0)), s.Bits(0, 2);  // offset 6: "cd"
    s.Sym(main, M(1, 0));                // R1 = 3: "ec"
    s.Sym(main, M(2, 0));                // R2 = 1: "cc"
    s.Sym(main, M(1, 0));                // R1 = 6: "cd"
    s.Sym(main, M(0, 1));                // R0 = 6, length 3: "ecc"
    s.Sym(main, M(3, 0));                // offset 1: "cc"
    s.Sym(main, M(1, 0));                // R1 = 6: "de"
    Decoder dec;
    std::vector<uint8_t> out;
    ASSERT_EQ(dec.Frame(s.Take(), 23, &out), DEC_OK);
    EXPECT_EQ(out, TextBytes("abcdef" "de" "cd" "ec" "cc" "cd" "ecc" "cc" "de"));
    EXPECT_EQ(dec.d()->R0, 6u);
    EXPECT_EQ(dec.d()->R1, 1u);
    EXPECT_EQ(dec.d()->R2, 1u);
}

TEST(LzxVectors, OffsetOneWithLength257)
{
    Code main(kMain15, {'x', 256 + 8 * 3 + 7});
    Code length(249, {0, 248});
    Stream s;
    s.Bits(0, 1);
    s.Header(LZX_BLOCK_VERBATIM, 258);
    s.Trees(main, length);
    s.Sym(main, 'x');
    s.Sym(main, 256 + 8 * 3 + 7);
    s.Sym(length, 248);
    Decoder dec;
    std::vector<uint8_t> out;
    ASSERT_EQ(dec.Frame(s.Take(), 258, &out), DEC_OK);
    EXPECT_EQ(out, std::vector<uint8_t>(258, 'x'));
}

// Offsets with an aligned symbol: 3 extra bits (aligned only), 7 extra bits
// (4 verbatim bits, then the aligned symbol), and 1 extra bit (verbatim).
TEST(LzxVectors, AlignedOffsetBlock)
{
    std::vector<uint8_t> expected(600);
    for (int i = 0; i < 600; i++) expected[i] = (uint8_t)(i * 7 + i / 256);
    Code main(kMain15, {256 + 8 * 8 + 2, 256 + 8 * 17 + 3, 256 + 8 * 5 + 1});
    Code length(249);
    Stream s;
    s.Bits(0, 1);
    s.UncompressedHeader(600, 1, 1, 1);
    s.Raw(expected);
    s.Header(LZX_BLOCK_ALIGNED, 12);
    for (int a = 0; a < 8; a++) s.Bits(3, 3);  // every aligned symbol 3 bits: code = symbol
    s.Trees(main, length);
    s.Sym(main, 256 + 8 * 8 + 2), s.Bits(6, 3);                // offset 14 + 6 = 20, length 4
    s.Sym(main, 256 + 8 * 17 + 3), s.Bits(14, 4), s.Bits(7, 3); // 382 + 14 * 8 + 7 = 501, length 5
    s.Sym(main, 256 + 8 * 5 + 1), s.Bits(1, 1);                // 4 + 1 = 5, length 3
    const uint32_t copies[][2] = {{20, 4}, {501, 5}, {5, 3}};
    for (const auto &c : copies)
        for (uint32_t j = 0; j < c[1]; j++) expected.push_back(expected[expected.size() - c[0]]);
    Decoder dec;
    std::vector<uint8_t> out;
    ASSERT_EQ(dec.Frame(s.Take(), 612, &out), DEC_OK);
    EXPECT_EQ(out, expected);
}

// A match whose source runs over the window end: below position 257 (each
// source byte masked) and above it (the source continues in the mirror, which
// must hold what the low positions got in this frame).
TEST(LzxVectors, SourceOverTheWindowEndAndTheMirror)
{
    const uint32_t W = 1u << 15;
    std::vector<uint8_t> window(W);
    for (uint32_t i = 0; i < W; i++) window[i] = (uint8_t)(i * 13 + 7 + (i >> 8));
    Stream s;
    s.Bits(0, 1);
    s.UncompressedHeader(W, 1, 1, 1);
    s.Raw(window);
    std::vector<uint8_t> first = s.Take();

    auto M = [](int slot) { return 256 + 8 * slot + 7; };
    Code main(kMain15, {'Q', M(8), M(3), M(0), M(16)});
    Code length(249, {11, 248, 9});
    s.Header(LZX_BLOCK_VERBATIM, 320);
    s.Trees(main, length);
    for (int i = 0; i < 5; i++) s.Sym(main, 'Q');
    s.Sym(main, M(8)), s.Sym(length, 11), s.Bits(1, 3);    // offset 15, length 20 at 5
    s.Sym(main, M(3)), s.Sym(length, 248);                 // offset 1, length 257 at 25
    s.Sym(main, M(0)), s.Sym(length, 9);                   // R0 = 1, length 18 at 282
    s.Sym(main, M(16)), s.Sym(length, 11), s.Bits(56, 7);  // offset 310, length 20 at 300
    std::vector<uint8_t> second = s.Take();

    std::vector<uint8_t> expected;
    auto copy = [&](uint32_t pos, uint32_t off, uint32_t len) {
        for (uint32_t j = 0; j < len; j++) window[pos + j] = window[(pos + j - off) & (W - 1)];
    };
    for (int i = 0; i < 5; i++) window[i] = 'Q';
    copy(5, 15, 20);
    copy(25, 1, 257);
    copy(282, 1, 18);
    copy(300, 310, 20);
    expected.assign(window.begin(), window.begin() + 320);

    Decoder dec;
    std::vector<uint8_t> out;
    ASSERT_EQ(dec.Frame(first, 32768, &out), DEC_OK);
    ASSERT_EQ(dec.Frame(second, 320, &out), DEC_OK);
    EXPECT_EQ(out, expected);
}

// Offsets close to the window size put the source a few bytes ahead of the
// destination, in bytes of the previous pass over the window: the copy
// must read each before it writes over it, whether the gap is below the 8
// and 16 bytes the chunked copies rely on or not, at every length class.
TEST(LzxVectors, SourcesJustAheadOfTheDestination)
{
    const uint32_t W = 1u << 15;
    std::vector<uint8_t> window(W);
    for (uint32_t i = 0; i < W; i++) window[i] = (uint8_t)(i * 13 + 7 + (i >> 8));
    Stream s;
    s.Bits(0, 1);
    s.UncompressedHeader(W, 1, 1, 1);
    s.Raw(window);
    std::vector<uint8_t> first = s.Take();

    auto M = [](int header) { return 256 + 8 * 29 + header; };  // slot 29: 13 extra bits
    Code main(kMain15, {'x', 'y', M(0), M(1), M(3), M(6), M(7)});
    Code length(249, {4, 11, 248});
    struct Case {
        uint32_t gap, length;
    } cases[] = {{3, 20}, {7, 5}, {8, 13}, {15, 2}, {16, 20}, {17, 8}, {9, 257}, {40, 3}};
    uint32_t pos = 300;
    for (const Case &c : cases) pos += c.length;
    s.Header(LZX_BLOCK_VERBATIM, pos);
    s.Trees(main, length);
    for (int i = 0; i < 300; i++) s.Sym(main, 'x');
    std::vector<uint8_t> expected = window;
    for (int i = 0; i < 300; i++) expected[i] = 'x';
    pos = 300;
    for (const Case &c : cases) {
        uint32_t h = c.length - 2;
        if (h < 7) {
            s.Sym(main, M((int)h));
        } else {
            s.Sym(main, M(7));
            s.Sym(length, (int)h - 7);
        }
        s.Bits(W - c.gap - 24574, 13);  // offset W - gap
        for (uint32_t j = 0; j < c.length; j++, pos++)
            expected[pos] = expected[(pos - (W - c.gap)) & (W - 1)];
    }
    expected.resize(pos);

    Decoder dec;
    std::vector<uint8_t> out;
    ASSERT_EQ(dec.Frame(first, 32768, &out), DEC_OK);
    ASSERT_EQ(dec.Frame(s.Take(), pos, &out), DEC_OK);
    EXPECT_EQ(out, expected);
}

// A match that would end past its run fails the frame: past the frame end
// (the block goes on into the next frame) and past the block end.
TEST(LzxVectors, MatchPastTheRunIsRefused)
{
    Code main(kMain15, {'a', 256 + 8 * 3 + 3});  // offset 1, length 5
    Code length(249);
    for (int pastFrame = 0; pastFrame < 2; pastFrame++) {
        Stream s;
        s.Bits(0, 1);
        s.Header(LZX_BLOCK_VERBATIM, pastFrame ? 20 : 10);
        s.Trees(main, length);
        for (int i = 0; i < 8; i++) s.Sym(main, 'a');
        s.Sym(main, 256 + 8 * 3 + 3);
        for (int i = 0; i < 8; i++) s.Sym(main, 'a');
        Decoder dec;
        std::vector<uint8_t> out;
        EXPECT_EQ(dec.Frame(s.Take(), pastFrame ? 10 : 20, &out), DEC_DATA_ERROR) << pastFrame;
        EXPECT_TRUE(out.empty());
    }
}

TEST(LzxVectors, BadBlockTypesAndShortInput)
{
    for (int type : {0, 4, 5, 6, 7}) {
        Stream s;
        s.Bits(0, 1);
        s.Header(type, 10);
        Decoder dec;
        EXPECT_EQ(dec.Frame(s.Take(), 10), DEC_DATA_ERROR) << type;
    }
    // An uncompressed block with no data byte left, and one cut short.
    Stream s;
    s.Bits(0, 1);
    s.Header(LZX_BLOCK_UNCOMPRESSED, 100);
    std::vector<uint8_t> headerOnly = s.Take();
    Decoder a;
    EXPECT_EQ(a.Frame(headerOnly, 100), DEC_DATA_ERROR);
    s.Bits(0, 1);
    s.UncompressedHeader(100, 1, 1, 1);
    s.Raw(std::vector<uint8_t>(50, 'z'));
    Decoder b;
    EXPECT_EQ(b.Frame(s.Take(), 100), DEC_DATA_ERROR);
    // Trees cut off: the reader runs into the limit.
    Code main(kMain15, {'a', 'b'});
    s.Bits(0, 1);
    s.Header(LZX_BLOCK_VERBATIM, 10);
    s.Trees(main, Code(249));
    std::vector<uint8_t> trees = s.Take();
    trees.resize(trees.size() / 2);
    Decoder c;
    EXPECT_EQ(c.Frame(trees, 10), DEC_DATA_ERROR);
}

// Frames are written contiguously into the window; a short frame in the
// middle of a folder is decoded as long as later frames stay inside the
// window, and the frame that would cross its end is refused.
TEST(LzxVectors, ShortFrameInTheMiddleOfAFolder)
{
    for (uint32_t bits : {15u, 16u}) {
        Stream s;
        s.Bits(0, 1);
        s.UncompressedHeader(100 + 3 * 32768, 1, 1, 1);
        std::vector<uint8_t> head = s.Take();
        Decoder dec(1u << bits);
        std::vector<uint8_t> frame(head);
        frame.resize(head.size() + 100, 'a');
        ASSERT_EQ(dec.Frame(frame, 100), DEC_OK);
        std::vector<uint8_t> full(32768, 'b');
        int status = dec.Frame(full, 32768);
        if (bits == 15) {
            EXPECT_EQ(status, DEC_DATA_ERROR);
            continue;
        }
        EXPECT_EQ(status, DEC_OK);                        // 100 .. 32868 fits in 65536
        EXPECT_EQ(dec.Frame(full, 32768), DEC_DATA_ERROR);  // 32868 .. would cross
    }
}

// ---- Call translation --------------------------------------------------------

namespace {
struct TranslateCase {
    uint32_t value, expected;
};
uint32_t TranslateAt(uint32_t offset, uint32_t value, uint32_t size, uint32_t frameLen = 200)
{
    LzxDecoder d{};
    d.translationSize = size;
    d.translationPos = 0;
    std::vector<uint8_t> f(frameLen, 0);
    f[offset] = 0xE8;
    memcpy(&f[offset + 1], &value, 4);
    LzxTranslate(&d, f.data(), frameLen);
    uint32_t v;
    memcpy(&v, &f[offset + 1], 4);
    return v;
}
}  // namespace

// A call at offset 100, translation size 65536: a stored value in
// [0, size) becomes value - offset, one in [-offset, 0) value + size, any
// other stays.
TEST(LzxTranslate, EachRangeOfTheStoredValue)
{
    const TranslateCase cases[] = {
        {512, 412},                                   // inside: relative again
        {(uint32_t)-16, 65520},                       // negative, not below -100: + size
        {65536, 65536},                               // not below the size: left
        {(uint32_t)-101, (uint32_t)-101},             // below -cur: left
    };
    for (const TranslateCase &c : cases) EXPECT_EQ(TranslateAt(100, c.value, 65536), c.expected) << (int32_t)c.value;
}

TEST(LzxTranslate, WhatIsLeftAlone)
{
    // E8 within the last 10 bytes of a frame; frames of 10 bytes or fewer.
    EXPECT_EQ(TranslateAt(189, 512, 65536, 200), 512u - 189u);  // last one examined
    EXPECT_EQ(TranslateAt(190, 512, 65536, 200), 512u);
    EXPECT_EQ(TranslateAt(5, 512, 65536, 200), 507u);
    EXPECT_EQ(TranslateAt(0, 512, 65536, 10), 512u);
    // At folder offset 0 there is no negative value "not below -0".
    EXPECT_EQ(TranslateAt(0, (uint32_t)-16, 65536), (uint32_t)-16);
    EXPECT_EQ(TranslateAt(0, 100, 65536), 100u);
    // The value bytes are never taken for E8 bytes.
    LzxDecoder d{};
    d.translationSize = 65536;
    std::vector<uint8_t> f(40, 0);
    const uint8_t calls[] = {0xE8, 0xE8, 0x10, 0, 0, 0xE8, 0x20, 0, 0, 0};
    memcpy(&f[4], calls, sizeof calls);
    LzxTranslate(&d, f.data(), 40);
    const uint8_t expected[] = {0xE8, 0xE4, 0x10, 0, 0, 0xE8, 0x17, 0, 0, 0};  // 0x10E8-4, 0x20-9
    EXPECT_EQ(0, memcmp(&f[4], expected, sizeof expected));
    EXPECT_EQ(d.translationPos, 40u);
}

// Through the decoder: frames 0 to 32767 after a reset are translated, frame
// 32768 is not, and a translation size of 0 translates nothing.
TEST(LzxTranslate, OnlyTheFirst32768FramesOfAFolder)
{
    std::vector<uint8_t> call(16, 0x90);
    call[0] = 0xE8;
    call[1] = 100, call[2] = call[3] = call[4] = 0;
    Stream s;
    s.Bits(1, 1);
    s.Bits(1, 16), s.Bits(0, 16);  // 65536
    s.UncompressedHeader(48, 1, 1, 1);
    s.Raw(call);
    std::vector<uint8_t> first = s.Take();

    Decoder dec;
    std::vector<uint8_t> out;
    ASSERT_EQ(dec.Frame(first, 16, &out), DEC_OK);
    EXPECT_EQ(out[1], 100);  // cur 0: 100 - 0
    for (int f = 1; f < 32767; f++) ASSERT_EQ(dec.Frame({}, 0), DEC_OK);
    ASSERT_EQ(dec.Frame(call, 16, &out), DEC_OK);  // frame 32767, at folder offset 16
    EXPECT_EQ(out[1], 84);
    ASSERT_EQ(dec.Frame(call, 16, &out), DEC_OK);  // frame 32768
    EXPECT_EQ(out, call);

    // Header bit 0: no translation at all.
    s.Bits(0, 1);
    s.UncompressedHeader(16, 1, 1, 1);
    s.Raw(call);
    Decoder plain;
    ASSERT_EQ(plain.Frame(s.Take(), 16, &out), DEC_OK);
    EXPECT_EQ(out, call);
}

// ---- Length reading through the pretree ---------------------------------------

namespace {
// Feeds a bit stream to LzxReadLengths of a fresh decoder.
struct LengthReader {
    Decoder dec;
    std::vector<uint8_t> input;
    void Start(std::vector<uint8_t> bytes)
    {
        input = bytes;
        LzxDecoder *d = dec.d();
        d->inCursor = input.data();
        d->inEnd = input.data() + input.size();
        d->inLimit = d->inEnd + 4;
        LzxPrime(d);
    }
};

Stream PretreeStream(const std::vector<uint8_t> &pre)
{
    Stream s;
    for (int c = 0; c < 20; c++) s.Bits(pre[c], 4);
    return s;
}
}  // namespace

TEST(LzxReadLengths, RunCodesAndTheirEnds)
{
    // Pretree: symbols 0-11 of 4 bits, 12-19 of 5 bits.
    std::vector<uint8_t> pre(20, 4);
    for (int c = 12; c < 20; c++) pre[c] = 5;
    std::vector<uint32_t> code = CanonicalCodes(pre);
    auto sym = [&](Stream &s, int c) { s.Bits(code[c], pre[c]); };

    // 19 with a run of 5: the value comes from previous[0] (7 - 2 = 5) and
    // holds for the whole run, whatever previous[1..4] are.
    uint8_t previous[12] = {7, 1, 2, 3, 4, 9, 9, 9, 9, 9, 9, 9};
    uint8_t current[12] = {0};
    Stream s = PretreeStream(pre);
    sym(s, 19), s.Bits(1, 1), sym(s, 2);
    sym(s, 17), s.Bits(0, 4);              // 4 zeros
    sym(s, 0), sym(s, 0);                  // 9 - 0, 9 - 0
    sym(s, 18), s.Bits(31, 5);             // 51 zeros, cut to the one left
    LengthReader r;
    r.Start(s.Take());
    ASSERT_TRUE(LzxReadLengths(r.dec.d(), 12, previous, current));
    const uint8_t expected[12] = {5, 5, 5, 5, 5, 0, 0, 0, 0, 9, 9, 0};
    EXPECT_EQ(0, memcmp(current, expected, 12));

    // 17 and 19 runs cut at the end too; difference codes wrap modulo 17.
    uint8_t prev2[6] = {0, 16, 3, 3, 3, 3};
    uint8_t cur2[6];
    Stream t = PretreeStream(pre);
    sym(t, 1), sym(t, 15);                 // (0 - 1) mod 17 = 16, (16 - 15) = 1
    sym(t, 19), t.Bits(1, 1), sym(t, 16);  // (3 - 16) mod 17 = 4, run of 5 cut to 4
    LengthReader r2;
    r2.Start(t.Take());
    ASSERT_TRUE(LzxReadLengths(r2.dec.d(), 6, prev2, cur2));
    const uint8_t expected2[6] = {16, 1, 4, 4, 4, 4};
    EXPECT_EQ(0, memcmp(cur2, expected2, 6));

    Stream u = PretreeStream(pre);
    sym(u, 17), u.Bits(15, 4);             // 19 zeros, cut to 3
    uint8_t cur3[3] = {9, 9, 9};
    LengthReader r3;
    r3.Start(u.Take());
    ASSERT_TRUE(LzxReadLengths(r3.dec.d(), 3, prev2, cur3));
    EXPECT_EQ(cur3[0] | cur3[1] | cur3[2], 0);
}

TEST(LzxReadLengths, OverrunStaysUntilReset)
{
    std::vector<uint8_t> pre(20, 4);
    for (int c = 12; c < 20; c++) pre[c] = 5;
    uint8_t previous[256] = {0}, current[256];
    LengthReader r;
    r.Start(PretreeStream(pre).Take());  // the pretree and nothing more
    EXPECT_FALSE(LzxReadLengths(r.dec.d(), 256, previous, current));
    EXPECT_TRUE(r.dec.d()->inputOverrun);

    // A good stream now still fails, until the decoder is reset.
    Stream s = PretreeStream(pre);
    for (int i = 0; i < 4; i++) s.Bits(0, 4);  // symbol 0 four times
    std::vector<uint8_t> good = s.Take();
    r.Start(good);
    EXPECT_FALSE(LzxReadLengths(r.dec.d(), 4, previous, current));
    EXPECT_EQ(LzxReset(r.dec.h), DEC_OK);
    r.Start(good);
    EXPECT_TRUE(LzxReadLengths(r.dec.d(), 4, previous, current));
}

TEST(LzxReadLengths, BrokenPretreeFails)
{
    std::vector<uint8_t> pre(20, 0);
    pre[3] = 1;  // one code of length 1: incomplete
    uint8_t previous[8] = {0}, current[8];
    LengthReader r;
    Stream s = PretreeStream(pre);
    s.Bits(0, 16);
    r.Start(s.Take());
    EXPECT_FALSE(LzxReadLengths(r.dec.d(), 8, previous, current));
}

// The coded run reads ahead of the word-by-word reader (LzxPrime and
// LzxDropBits, which the header and tree readers use), in 8-byte loads well
// inside the input and byte by byte in its last bytes. Whatever the input's
// length, the frame must pass or fail as that reader's per-symbol test and
// the rule that no bit is used past the input say, and leave its cursor,
// bits and inputOverrun as that reader would after the same bits. The
// frame's last symbol is a match of 22 bits whose last 19 are zeros (length
// code 0, 12 extra bits of value 0), and only zeros follow, so that cutting
// the input leaves the bits the same: cuts into the frame's used bits are
// refused even though zeros would decode to the same bytes (a word cut in
// half has lost its first 8 bits).
TEST(LzxVectors, RunEndsWhereTheWordReaderWould)
{
    auto M = [](int slot, int header) { return 256 + 8 * slot + header; };
    Code main(kMain15, {'a', 'b', 'c', M(26, 7), M(0, 6)});
    std::vector<int> all(249);
    for (int k = 0; k < 249; k++) all[k] = k;
    Code length(249, all);  // symbol 0 has the 7-bit code 0
    auto Pos = [](const Stream &s) { return (uint32_t)s.w.bytes.size() * 8 + (uint32_t)s.w.bits; };

    std::vector<uint32_t> starts;  // bit position of each main symbol
    std::string expect;
    Stream s;
    s.Bits(0, 1);
    s.Header(LZX_BLOCK_VERBATIM, 20000);  // the block goes on after the frame
    s.Trees(main, length);
    auto Literal = [&](char c) {
        starts.push_back(Pos(s));
        s.Sym(main, c);
        expect += c;
    };
    for (int k = 0; k < 8200; k++) Literal("bc"[k % 2]);
    while (Pos(s) % 16 != 13) {  // the last code ends on a word boundary
        if ((13 + 16 - Pos(s) % 16) % 2) {
            starts.push_back(Pos(s));
            s.Sym(main, M(0, 6));  // R0 = 1: 8 more of the last byte
            expect += std::string(8, expect.back());
        } else {
            Literal('b');
        }
    }
    starts.push_back(Pos(s));
    s.Sym(main, M(26, 7));
    s.Sym(length, 0);  // length 9
    s.Bits(0, 12);     // offset 8190
    for (int k = 0; k < 9; k++) expect += expect[expect.size() - 8190];
    // Frames that end with the match, or 40 literals of the code 00 later.
    struct Ending {
        size_t symbols, size;
        uint32_t end;
    } endings[2] = {{starts.size(), expect.size(), Pos(s)}, {}};
    for (int k = 0; k < 40; k++) Literal('a');
    endings[1] = {starts.size(), expect.size(), Pos(s)};
    std::vector<uint8_t> full = s.Take();
    full.resize(full.size() + 6, 0);

    int good = 0, refusedAtTheEnd = 0, refused = 0;
    for (const Ending &e : endings) {
        for (size_t cut = full.size(); full[cut - 1] == 0; cut--) {
            std::vector<uint8_t> input(full.begin(), full.begin() + cut - 1);
            SCOPED_TRACE("input of " + std::to_string(input.size()) + " bytes, frame of " +
                         std::to_string(e.size));

            // The word reader over the same bytes, with the per-symbol test.
            Decoder ref;
            LzxDecoder *r = ref.d();
            r->inCursor = input.data();
            r->inEnd = input.data() + input.size();
            r->inLimit = r->inEnd + 4;
            LzxPrime(r);
            auto Skip = [r](uint32_t n) {
                for (; n > 16; n -= 16) LzxDropBits(r, 16);
                LzxDropBits(r, (int)n);
            };
            Skip(starts[0]);
            bool ok = !r->inputOverrun;  // the trees are read whole
            for (size_t k = 0; ok && k < e.symbols; k++) {
                if (r->inCursor >= r->inLimit) ok = false;
                Skip((k + 1 < e.symbols ? starts[k + 1] : e.end) - starts[k]);
            }
            bool within = e.end <= 16 * (input.size() / 2);  // whole words only

            Decoder dec;
            std::vector<uint8_t> out;
            int status = dec.Frame(input, (uint32_t)e.size, &out);
            if (!ok || !within) {
                EXPECT_EQ(status, DEC_DATA_ERROR);
                (ok ? refusedAtTheEnd : refused)++;
                continue;
            }
            ASSERT_EQ(status, DEC_OK);
            EXPECT_EQ(std::string(out.begin(), out.end()), expect.substr(0, e.size));
            LzxDecoder *d = dec.d();
            // The decoders' input buffers are gone; compare offsets into them.
            EXPECT_EQ(d->inCursor - d->inEnd, r->inCursor - r->inEnd);
            EXPECT_EQ(d->bitsLeft, r->bitsLeft);
            EXPECT_EQ(d->bitBuffer, r->bitBuffer);
            EXPECT_EQ(d->inputOverrun, r->inputOverrun);
            good++;
        }
    }
    // Every kind of ending was met: whole, cut into the used bits (the
    // word reader's test passes, the end rule refuses), cut deeper.
    EXPECT_GT(good, 0);
    EXPECT_GT(refusedAtTheEnd, 0);
    EXPECT_GT(refused, 0);
}

// ---- Frames cut short and the window before the folder -------------------------

// An uncompressed block whose bytes, or whose R0-R2, end before the block
// does: the missing bytes are not zeros of the block, the frame fails.
TEST(LzxVectors, UncompressedBlockCutShort)
{
    Stream s;
    s.Bits(0, 1);
    s.UncompressedHeader(100, 1, 1, 1);
    s.Raw(std::vector<uint8_t>(100, 'z'));
    std::vector<uint8_t> whole = s.Take();
    for (size_t cut : {1, 2, 4, 100, 101, 104, 108}) {  // data, then into R2, R1
        std::vector<uint8_t> in(whole.begin(), whole.end() - cut);
        Decoder dec;
        std::vector<uint8_t> out;
        EXPECT_EQ(dec.Frame(in, 100, &out), DEC_DATA_ERROR) << "cut by " << cut;
        EXPECT_TRUE(out.empty());
    }
    Decoder dec;
    std::vector<uint8_t> out;
    ASSERT_EQ(dec.Frame(whole, 100, &out), DEC_OK);
    EXPECT_EQ(out, std::vector<uint8_t>(100, 'z'));
}

// Matches that reach before the folder's first byte, by a plain offset, by
// an offset of nearly the window size (the source a little ahead of the
// destination, in bytes an earlier folder may have written) and by repeated
// offsets taken from an uncompressed block's header, copy zeros: never the
// allocator's bytes (TestHeap fills blocks with kPoison) nor an earlier
// folder's, after a reset as after creation.
TEST(LzxVectors, MatchesBeforeTheFolderStartCopyZeros)
{
    const uint32_t W = 1u << 15;
    auto M = [](int slot, int header) { return 256 + 8 * slot + header; };
    Code main(kMain15, {'a', 'b', M(19, 7), M(29, 7), M(0, 7), M(1, 2)});
    Code length(249, {11, 0});
    Stream s;
    s.Bits(0, 1);
    s.Header(LZX_BLOCK_VERBATIM, 42);
    s.Trees(main, length);
    s.Sym(main, 'a'), s.Sym(main, 'b');
    s.Sym(main, M(19, 7)), s.Sym(length, 11), s.Bits(1000 - 766, 8);    // offset 1000, length 20
    s.Sym(main, M(29, 7)), s.Sym(length, 11), s.Bits(W - 10 - 24574, 13);  // W - 10, length 20
    std::vector<uint8_t> plain = s.Take();
    std::vector<uint8_t> expectPlain(42, 0);
    expectPlain[0] = 'a', expectPlain[1] = 'b';

    s.Bits(0, 1);
    s.UncompressedHeader(3, 5000, 0xFFFFFFF0u, 3);
    s.Raw(TextBytes("xyz"));
    s.Raw({0});  // filler of the odd block
    s.Header(LZX_BLOCK_VERBATIM, 24);
    s.Trees(main, length);
    s.Sym(main, M(0, 7)), s.Sym(length, 11);  // R0 = 5000, length 20
    s.Sym(main, M(1, 2));                     // R1 = 0xFFFFFFF0: 16 ahead, length 4
    std::vector<uint8_t> repeats = s.Take();
    std::vector<uint8_t> expectRepeats(27, 0);
    memcpy(expectRepeats.data(), "xyz", 3);

    // Histories: none, 100 bytes (only the start of the window written),
    // a whole window.
    for (uint32_t history : {0u, 100u, W}) {
        for (int repeated = 0; repeated < 2; repeated++) {
            SCOPED_TRACE("history " + std::to_string(history) + (repeated ? ", R0-R2" : ""));
            Decoder dec;
            if (history) {
                Stream h;
                h.Bits(0, 1);
                h.UncompressedHeader(history, 1, 1, 1);
                h.Raw(std::vector<uint8_t>(history, 'X'));
                ASSERT_EQ(dec.Frame(h.Take(), history), DEC_OK);
                ASSERT_EQ(LzxReset(dec.h), DEC_OK);
            }
            std::vector<uint8_t> out;
            ASSERT_EQ(dec.Frame(repeated ? repeats : plain, repeated ? 27 : 42, &out), DEC_OK);
            EXPECT_EQ(out, repeated ? expectRepeats : expectPlain);
        }
    }
}
