// The LZX compressor: runs the frames of a folder through the parse and
// the blocks.
#include "lzx_compress.h"

#include <algorithm>

#include "lzx_compress_internal.h"

namespace lzxc {

namespace {

// Runs one compression from input to frames. LzxCompressFolder prepares the slots, the translated
// copy of the data and the match tree, then passes the frames in order to CompressFrame. That
// parses each frame and either adds it to the open block or flushes the block first, while R
// carries the repeated offsets along. The last block is still open after the loop, so the final
// FlushBlock has to come before the frames are returned.
void MakeSlots(Slots &s, uint32_t windowSize)
{
    s.base[0] = 0;
    for (int i = 0; i < 51; i++) {
        s.extra[i] = i < 4 ? 0 : std::min(i / 2 - 1, 17);
        s.base[i + 1] = s.base[i] + (1u << s.extra[i]);
    }
    // A window of 32768 gives 30 slots, as base[30] is 2^15.
    s.count = 5;
    while (s.base[s.count] < windowSize) s.count++;
}

// Code for x86 has many E8 bytes followed by a small call distance (its
// top byte 00 or FF); text has few.
bool LooksLikeX86(const std::vector<uint8_t> &d)
{
    uint32_t calls = 0;
    for (size_t i = 0; i + 5 <= d.size(); i++)
        if (d[i] == 0xE8 && (d[i + 4] == 0 || d[i + 4] == 0xFF)) calls++;
    // One call per 400 bytes is enough, but at least 16: a megabyte of 1000000 bytes needs 2500.
    return calls >= 16 && calls * 400 >= d.size();
}

} // namespace

void LzxCompressor::ParseFrame(uint32_t start, uint32_t end, const uint32_t *fromR, std::vector<Token> &tokens, Freqs &own)
{
    // Parse moves R, so each pass over a frame must start again from the saved offsets.
    memcpy(R, fromR, sizeof R);
    tokens.clear();
    Parse(start, end, tokens);
    own.Clear(mainCount);
    Count(tokens, own);
}

void LzxCompressor::CompressFrame(uint32_t start, uint32_t end)
{
    // The matches don't depend on the costs, so one search serves all passes.
    FindMatches(start, end);
    uint32_t fromR[3];
    memcpy(fromR, R, sizeof R);
    std::vector<Token> tokens;
    Freqs own;
    if (blockFrames) SetModel(blockFreqs);
    else SetStartModel();
    ParseFrame(start, end, fromR, tokens, own);
    bool alone = !blockFrames;
    if (blockFrames) {
        // Join the open block when one set of trees for both is cheaper.
        Freqs joined = blockFreqs;
        joined.Add(own);
        uint32_t blockSize = blockFrames * kFrame;
        uint64_t together = BlockBits(joined, blockSize + (end - start));
        uint64_t apart = BlockBits(blockFreqs, blockSize) + BlockBits(own, end - start);
        // A tie joins. At 511 frames the block has 16744448 bytes; one more would make 2^24, too
        // big for the size field.
        if (together > apart || blockFrames == kMaxBlockFrames) {
            FlushBlock();
            alone = true;
        }
    }
    for (int pass = 1; alone && pass < opt.passes; pass++) {
        SetModel(own);
        ParseFrame(start, end, fromR, tokens, own);
    }
    blockFrames++;
    blockTokens.insert(blockTokens.end(), tokens.begin(), tokens.end());
    blockFreqs.Add(own);
    // Copied only now, because a flush above must still send the offsets from the end of the
    // previous frame.
    memcpy(blockEndR, R, sizeof R);
}

} // namespace lzxc

std::vector<CabWriteFrame> LzxCompressFolder(const std::vector<uint8_t> &input, int windowBits,
                                             const LzxCompressOptions &options, LzxCompressStats *stats)
{
    using namespace lzxc;
    LzxCompressStats localStats;
    LzxCompressor c(stats ? *stats : localStats);
    c.stats = LzxCompressStats();
    if (input.empty() || windowBits < 15 || windowBits > 21) return {};
    c.opt = options;
    c.opt.niceLength = std::max(3, std::min(options.niceLength, (int)kMaxMatch));
    c.windowSize = 1u << windowBits;
    MakeSlots(c.slots, c.windowSize);
    c.mainCount = 256 + 8 * c.slots.count;
    c.data = input;
    const uint32_t total = (uint32_t)input.size();
    c.stats.translated = options.translate == LZX_TRANSLATE_ON ||
                         (options.translate == LZX_TRANSLATE_AUTO && LooksLikeX86(input));
    // Translation comes before the match search, so that matches are found in the bytes that are
    // sent. It stops after 32768 frames, 1 GiB.
    if (c.stats.translated)
        for (uint32_t f = 0; f * kFrame < total && f < 32768; f++)
            LzxEncodeTranslate(&c.data[f * kFrame], std::min(kFrame, total - f * kFrame), f * kFrame,
                               options.translationSize);
    // Formatted offsets are the distance plus 2, so a limit of windowSize - 3 keeps them below
    // windowSize and within the slots.
    LzxMatchTreeInit(c.tree, c.data.data(), total, c.windowSize - 3, (uint32_t)c.opt.niceLength,
                     (uint32_t)std::max(1, options.searchDepth));
    // The decoder starts with all lengths zero, so the first trees are differences from zero.
    c.prevMain.assign(c.mainCount, 0);
    c.prevLength.assign(kLengthSymbols, 0);
    c.blockFreqs.Clear(c.mainCount);
    c.nodes.resize(kFrame + 1);
    for (uint32_t start = 0; start < total; start += kFrame) {
        c.CompressFrame(start, std::min(total, start + kFrame));
        c.stats.frames++;
    }
    c.FlushBlock();
    return c.frames;
}
