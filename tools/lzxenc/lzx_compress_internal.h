// The working parts of the LZX compressor (lzx_compress.h): the record of
// one compression and what its three files share. lzx_parse.cpp finds the
// matches and parses frames by cost, lzx_blocks.cpp turns parsed frames
// into blocks and frames of the stream, lzx_compress.cpp runs the frames.
#ifndef TOOLS_LZXENC_LZX_COMPRESS_INTERNAL_H
#define TOOLS_LZXENC_LZX_COMPRESS_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "lzx_compress.h"
#include "lzx_match_tree.h"
#include "lzxenc.h"

namespace lzxc {

const uint32_t kFrame = 32768;
const uint32_t kFrameInputLimit = kFrame + 6144; // the decoder's input buffer per frame
const uint32_t kMaxMatch = 257;
const uint32_t kMaxBlockFrames = 511;            // a block size has 24 bits
const int kLengthSymbols = 249;
const uint32_t kInfinite = 0xFFFFFFFFu;

// Position slots: the formatted offset (distance + 2) of each slot's first
// offset and the number of extra bits that follow it.
struct Slots {
    uint32_t base[52];
    int extra[52];
    int count;
};

// Slot of a formatted offset f (3 or more): below 2^18 the slots come in
// pairs per power of two, above it every 2^17 offsets is one slot.
inline int SlotOf(uint32_t f)
{
    if (f < 4) return (int)f;
    if (f >= (1u << 18)) return 36 + (int)((f - (1u << 18)) >> 17);
    int top = 31 - __builtin_clz(f);
    return 2 * top + (int)((f >> (top - 1)) & 1);
}

// One coded item. rep 0-2: a repeated offset; 3: an explicit offset with
// formatted offset f. length 0: the literal lit.
struct Token {
    uint16_t length;
    uint8_t lit;
    uint8_t rep;
    uint32_t f;
};

struct Freqs {
    std::vector<uint32_t> main, length;
    uint32_t aligned[8] = {0};
    uint64_t verbatimExtra = 0; // extra bits as a verbatim block sends them
    uint64_t alignedExtra = 0;  // extra bits an aligned block sends besides its aligned symbols
    void Clear(int mainCount)
    {
        main.assign(mainCount, 0);
        length.assign(kLengthSymbols, 0);
        memset(aligned, 0, sizeof aligned);
        verbatimExtra = alignedExtra = 0;
    }
    void Add(const Freqs &o)
    {
        for (size_t i = 0; i < main.size(); i++) main[i] += o.main[i];
        for (int i = 0; i < kLengthSymbols; i++) length[i] += o.length[i];
        for (int i = 0; i < 8; i++) aligned[i] += o.aligned[i];
        verbatimExtra += o.verbatimExtra;
        alignedExtra += o.alignedExtra;
    }
};

// MSB-first 16-bit little-endian words, as the decoder reads them.
struct BitOut {
    std::vector<uint8_t> bytes;
    uint64_t acc = 0;
    int n = 0;
    void Put(uint32_t value, int bits)
    {
        acc = (acc << bits) | value;
        n += bits;
        while (n >= 16) {
            n -= 16;
            uint32_t w = (uint32_t)(acc >> n) & 0xFFFF;
            bytes.push_back((uint8_t)w);
            bytes.push_back((uint8_t)(w >> 8));
        }
    }
    void Align()
    {
        if (n) Put(0, 16 - n);
    }
};

// The trees of one coded block and what sending it costs.
struct Plan {
    std::vector<uint8_t> main, length, aligned;
    int type = LZXENC_VERBATIM;
    uint64_t bits = 0; // header, trees and symbols
};

struct LzxCompressor {
    LzxCompressOptions opt;
    LzxCompressStats &stats;
    std::vector<uint8_t> data;
    uint32_t windowSize = 0;
    Slots slots;
    int mainCount = 0;
    LzxMatchTree tree;
    // The stream so far.
    std::vector<CabWriteFrame> frames;
    std::vector<uint8_t> prevMain, prevLength; // the lengths the decoder holds
    bool headerSent = false;
    // The open block: its frames' tokens and counts.
    uint32_t blockStart = 0, blockFrames = 0;
    std::vector<Token> blockTokens;
    Freqs blockFreqs;
    uint32_t R[3] = {1, 1, 1};        // after the tokens parsed so far
    uint32_t blockEndR[3] = {1, 1, 1};
    // Costs in bits of the current model.
    std::vector<uint32_t> mainCost, lengthCost;
    uint32_t alignedCost[8];
    bool modelAligned = false;
    // Per frame: the tree's matches of each position.
    std::vector<LzxMatch> matches;
    std::vector<uint32_t> matchAt;
    // Forward search nodes, one per position of the frame and its end.
    struct Node {
        uint32_t cost;
        uint16_t length; // arrival: 1 a literal, else a match of this length
        uint8_t rep;     // 0-2 repeated offset, 3 explicit
        uint32_t f;      // explicit: formatted offset
        uint32_t R[3];   // repeated offsets after the arrival
    };
    std::vector<Node> nodes;

    explicit LzxCompressor(LzxCompressStats &s) : stats(s) {}

    uint32_t ExtraCost(uint32_t f, int slot) const
    {
        int e = slots.extra[slot];
        if (modelAligned && e >= 3) return (uint32_t)(e - 3) + alignedCost[f & 7];
        return (uint32_t)e;
    }

    static void Update(uint32_t *r, uint8_t rep, uint32_t f)
    {
        if (rep == 3) {
            r[2] = r[1];
            r[1] = r[0];
            r[0] = f - 2;
        } else if (rep) {
            std::swap(r[0], r[rep]);
        }
    }

    // Costs from code lengths; a symbol without a code costs a little more
    // than the longest one.
    void SetModel(const Freqs &f);
    // A first guess before any statistics: literals 8 bits, matches a
    // little more for longer lengths and farther slots.
    void SetStartModel();
    // The tree's matches of every position of [start, end); inside a match
    // of niceLength or more the positions are only inserted.
    void FindMatches(uint32_t start, uint32_t end);
    // The cheapest way through [start, end) found with the current model,
    // from repeated offsets R; appends the tokens and leaves R after them.
    void Parse(uint32_t start, uint32_t end, std::vector<Token> &out);
    void Count(const std::vector<Token> &tokens, Freqs &f) const;

    // Trees and their cost for a block with these counts, sent after the
    // lengths the decoder holds now.
    Plan MakePlan(const Freqs &f) const;
    void PutHeader(BitOut &out);
    void EndFrame(BitOut &out, uint32_t frameEnd, uint32_t &frameStart, std::vector<CabWriteFrame> &to);
    // The open block as an uncompressed block.
    std::vector<CabWriteFrame> SendUncompressed(uint32_t size);
    std::vector<CabWriteFrame> SendCoded(const Plan &p, uint32_t size);
    // Sends the open block in its cheapest form.
    void FlushBlock();

    uint64_t RawBits(uint32_t size) const { return 3 + 24 + 16 + 96 + 8 * (uint64_t)size + 8 * (size & 1); }

    // What a block of these counts and size costs in its cheapest form.
    uint64_t BlockBits(const Freqs &f, uint32_t size) const { return std::min(MakePlan(f).bits, RawBits(size)); }

    // Parses [start, end) from repeated offsets R with the current model.
    void ParseFrame(uint32_t start, uint32_t end, const uint32_t *fromR, std::vector<Token> &tokens, Freqs &own);
    // A frame is parsed with the open block's costs, which are the costs it
    // will be sent with if it joins the block. When it starts a block of
    // its own instead, it is parsed again with the costs of its own parse.
    void CompressFrame(uint32_t start, uint32_t end);
};

// Canonical Huffman codes from code lengths (shorter codes first, within a
// length in symbol order), shared by both encoders.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t> &lengths);

} // namespace lzxc

#endif
