// The LZX compressor: frames parsed by cost, blocks chosen by cost.
#include "lzx_compress.h"

#include <algorithm>
#include <string.h>

#include "lzx_match_tree.h"
#include "lzxenc.h"

namespace {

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

void MakeSlots(Slots &s, uint32_t windowSize)
{
    s.base[0] = 0;
    for (int i = 0; i < 51; i++) {
        s.extra[i] = i < 4 ? 0 : std::min(i / 2 - 1, 17);
        s.base[i + 1] = s.base[i] + (1u << s.extra[i]);
    }
    s.count = 5;
    while (s.base[s.count] < windowSize) s.count++;
}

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

std::vector<uint32_t> Canonical(const std::vector<uint8_t> &lengths)
{
    uint32_t count[18] = {0}, next[18] = {0};
    for (uint8_t l : lengths) count[l]++;
    count[0] = 0;
    uint32_t code = 0;
    for (int bits = 1; bits <= 17; bits++) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); s++)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

uint64_t CodedBits(const std::vector<uint32_t> &freq, const std::vector<uint8_t> &lengths)
{
    uint64_t bits = 0;
    for (size_t i = 0; i < freq.size(); i++) bits += (uint64_t)freq[i] * lengths[i];
    return bits;
}

// One array of code lengths sent against the previous ones through a
// pretree: runs of zeros with codes 17 and 18, runs of one value with 19,
// single lengths as differences. Writes when out is set; returns the bits.
uint32_t SendLengths(const uint8_t *previous, const uint8_t *current, int n, BitOut *out)
{
    struct Item {
        uint8_t symbol, extraBits, extra;
        int8_t second;
    };
    Item items[700];
    int count = 0;
    auto diff = [&](int i, int v) { return (uint8_t)((previous[i] - v + 17) % 17); };
    for (int i = 0; i < n;) {
        int same = 1;
        while (i + same < n && current[i + same] == current[i]) same++;
        if (current[i] == 0 && same >= 20) {
            int k = std::min(same, 51);
            items[count++] = {18, 5, (uint8_t)(k - 20), -1};
            i += k;
        } else if (current[i] == 0 && same >= 4) {
            int k = std::min(same, 19);
            items[count++] = {17, 4, (uint8_t)(k - 4), -1};
            i += k;
        } else if (same >= 4 && diff(i, current[i]) != 0) {
            int k = std::min(same, 5);
            items[count++] = {19, 1, (uint8_t)(k - 4), (int8_t)diff(i, current[i])};
            i += k;
        } else {
            items[count++] = {diff(i, current[i]), 0, 0, -1};
            i++;
        }
    }
    std::vector<uint32_t> freq(20, 0);
    for (int j = 0; j < count; j++) {
        freq[items[j].symbol]++;
        if (items[j].second >= 0) freq[items[j].second]++;
    }
    std::vector<uint8_t> lengths = LzxEncodeCodeLengths(freq, 15);
    uint32_t bits = 80;
    for (int j = 0; j < count; j++) {
        bits += lengths[items[j].symbol] + items[j].extraBits;
        if (items[j].second >= 0) bits += lengths[items[j].second];
    }
    if (out) {
        std::vector<uint32_t> codes = Canonical(lengths);
        for (int s = 0; s < 20; s++) out->Put(lengths[s], 4);
        for (int j = 0; j < count; j++) {
            out->Put(codes[items[j].symbol], lengths[items[j].symbol]);
            if (items[j].extraBits) out->Put(items[j].extra, items[j].extraBits);
            if (items[j].second >= 0) out->Put(codes[items[j].second], lengths[items[j].second]);
        }
    }
    return bits;
}

// The trees of one coded block and what sending it costs.
struct Plan {
    std::vector<uint8_t> main, length, aligned;
    int type = LZXENC_VERBATIM;
    uint64_t bits = 0; // header, trees and symbols
};

struct Compressor {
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

    explicit Compressor(LzxCompressStats &s) : stats(s) {}

    uint32_t ExtraCost(uint32_t f, int slot) const
    {
        int e = slots.extra[slot];
        if (modelAligned && e >= 3) return (uint32_t)(e - 3) + alignedCost[f & 7];
        return (uint32_t)e;
    }

    // Costs from code lengths; a symbol without a code costs a little more
    // than the longest one.
    void SetModel(const Freqs &f)
    {
        auto costs = [](const std::vector<uint32_t> &freq, std::vector<uint32_t> &cost) {
            std::vector<uint32_t> smoothed(freq.size());
            for (size_t i = 0; i < freq.size(); i++) smoothed[i] = freq[i] * 4 + 1;
            std::vector<uint8_t> l = LzxEncodeCodeLengths(smoothed, 16);
            cost.assign(l.begin(), l.end());
        };
        costs(f.main, mainCost);
        costs(f.length, lengthCost);
        std::vector<uint32_t> a(f.aligned, f.aligned + 8);
        for (uint32_t &x : a) x = x * 4 + 1;
        std::vector<uint8_t> al = LzxEncodeCodeLengths(a, 7);
        for (int i = 0; i < 8; i++) alignedCost[i] = al[i];
        uint64_t alignedSyms = 0;
        for (int i = 0; i < 8; i++) alignedSyms += (uint64_t)f.aligned[i] * al[i];
        modelAligned = f.alignedExtra + alignedSyms + 24 < f.verbatimExtra;
    }

    // A first guess before any statistics: literals 8 bits, matches a
    // little more for longer lengths and farther slots.
    void SetStartModel()
    {
        mainCost.assign(mainCount, 0);
        for (int s = 0; s < 256; s++) mainCost[s] = 8;
        for (int m = 0; m < 8 * slots.count; m++) mainCost[256 + m] = 7 + (m & 7) / 3 + (m >> 3) / 8;
        lengthCost.assign(kLengthSymbols, 0);
        for (int l = 0; l < kLengthSymbols; l++) lengthCost[l] = 4 + std::min(l / 8, 10);
        for (int i = 0; i < 8; i++) alignedCost[i] = 3;
        modelAligned = false;
    }

    void FindMatches(uint32_t start, uint32_t end)
    {
        matches.clear();
        matchAt.assign(end - start + 1, 0);
        LzxMatch found[300];
        for (uint32_t p = start; p < end;) {
            matchAt[p - start] = (uint32_t)matches.size();
            int n = LzxMatchTreeFind(tree, found);
            matches.insert(matches.end(), found, found + n);
            p++;
            if (n && found[n - 1].length >= (uint32_t)opt.niceLength) {
                // Inside a long match nothing else is weighed: insert only.
                uint32_t skipTo = std::min(end, p - 1 + found[n - 1].length);
                for (; p < skipTo; p++) {
                    matchAt[p - start] = (uint32_t)matches.size();
                    LzxMatchTreeSkip(tree);
                }
            }
        }
        matchAt[end - start] = (uint32_t)matches.size();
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

    // The cheapest way through [start, end) found with the current model,
    // from repeated offsets R; appends the tokens and leaves R after them.
    void Parse(uint32_t start, uint32_t end, std::vector<Token> &out)
    {
        const uint8_t *d = data.data();
        const uint32_t nice = (uint32_t)opt.niceLength;
        const uint32_t maxOffset = windowSize - 3;
        uint32_t segment = start;
        std::vector<Token> path;
        while (segment < end) {
            const uint32_t span = end - segment;
            nodes[0].cost = 0;
            memcpy(nodes[0].R, R, sizeof R);
            for (uint32_t j = 1; j <= span; j++) nodes[j].cost = kInfinite;
            uint32_t stop = span; // where this segment ends
            Token forced{0, 0, 0, 0};
            for (uint32_t j = 0; j < span; j++) {
                Node &node = nodes[j];
                const uint32_t i = segment + j;
                if (j) {
                    const Node &from = nodes[j - node.length];
                    memcpy(node.R, from.R, sizeof node.R);
                    if (node.length > 1) Update(node.R, node.rep, node.f);
                }
                const uint32_t base = node.cost;
                const uint32_t maxLen = std::min(kMaxMatch, span - j);
                // Repeated offsets.
                uint32_t repLen[3] = {0, 0, 0};
                uint32_t bestRep = 0;
                int bestRepIndex = -1;
                for (int r = 0; r < 3; r++) {
                    uint32_t dist = node.R[r];
                    if (dist > i || dist > maxOffset || maxLen < 2) continue;
                    if ((r > 0 && dist == node.R[0]) || (r > 1 && dist == node.R[1])) continue;
                    repLen[r] = LzxCommonLength(d + i - dist, d + i, maxLen);
                    if (repLen[r] > bestRep) bestRep = repLen[r], bestRepIndex = r;
                }
                const LzxMatch *m = matches.data() + matchAt[i - start];
                const LzxMatch *mEnd = matches.data() + matchAt[i - start + 1];
                uint32_t longest = mEnd > m ? std::min(mEnd[-1].length, maxLen) : 0;
                if (bestRep >= nice || longest >= nice) {
                    stop = j;
                    if (bestRep + 1 >= longest)
                        forced = {(uint16_t)bestRep, 0, (uint8_t)bestRepIndex, 0};
                    else
                        forced = {(uint16_t)longest, 0, 3, mEnd[-1].offset + 2};
                    break;
                }
                // A literal.
                uint32_t c = base + mainCost[d[i]];
                if (c < nodes[j + 1].cost) {
                    nodes[j + 1].cost = c;
                    nodes[j + 1].length = 1;
                }
                // Lengths 2-8 have their own main symbols; longer ones share
                // the eighth and add a length symbol.
                auto relax = [&](uint32_t from, uint32_t to, uint32_t cost0, const uint32_t *symbol, uint8_t rep,
                                 uint32_t f) {
                    for (uint32_t k = from; k <= to && k < 9; k++) {
                        uint32_t cost = cost0 + symbol[k - 2];
                        Node &n = nodes[j + k];
                        if (cost < n.cost) n.cost = cost, n.length = (uint16_t)k, n.rep = rep, n.f = f;
                    }
                    uint32_t longCost = cost0 + symbol[7];
                    for (uint32_t k = std::max<uint32_t>(from, 9); k <= to; k++) {
                        uint32_t cost = longCost + lengthCost[k - 9];
                        Node &n = nodes[j + k];
                        if (cost < n.cost) n.cost = cost, n.length = (uint16_t)k, n.rep = rep, n.f = f;
                    }
                };
                for (int r = 0; r < 3; r++)
                    if (repLen[r] >= 2) relax(2, repLen[r], base, &mainCost[256 + 8 * r], (uint8_t)r, 0);
                uint32_t k = 2;
                for (; m < mEnd && k <= maxLen; m++) {
                    uint32_t dist = m->offset;
                    if (dist == node.R[0] || dist == node.R[1] || dist == node.R[2]) {
                        k = std::max(k, m->length + 1);
                        continue;
                    }
                    uint32_t f = dist + 2;
                    int slot = SlotOf(f);
                    uint32_t top = std::min(m->length, maxLen);
                    if (k <= top) relax(k, top, base + ExtraCost(f, slot), &mainCost[256 + 8 * slot], 3, f);
                    k = std::max(k, top + 1);
                }
            }
            // The path back from the segment's end.
            path.clear();
            for (uint32_t j = stop; j > 0;) {
                const Node &node = nodes[j];
                if (node.length == 1)
                    path.push_back({0, data[segment + j - 1], 0, 0});
                else
                    path.push_back({node.length, 0, node.rep, node.f});
                j -= node.length;
            }
            for (auto it = path.rbegin(); it != path.rend(); ++it) {
                if (it->length) Update(R, it->rep, it->f);
                out.push_back(*it);
            }
            segment += stop;
            if (forced.length) {
                Update(R, forced.rep, forced.f);
                out.push_back(forced);
                segment += forced.length;
            }
        }
    }

    void Count(const std::vector<Token> &tokens, Freqs &f) const
    {
        for (const Token &t : tokens) {
            if (!t.length) {
                f.main[t.lit]++;
                continue;
            }
            int slot = t.rep < 3 ? t.rep : SlotOf(t.f);
            uint32_t h = std::min<uint32_t>(t.length - 2, 7);
            f.main[256 + 8 * slot + h]++;
            if (h == 7) f.length[t.length - 9]++;
            int e = slots.extra[slot];
            if (t.rep == 3 && e) {
                f.verbatimExtra += (uint32_t)e;
                if (e >= 3) {
                    f.aligned[t.f & 7]++;
                    f.alignedExtra += (uint32_t)(e - 3);
                } else {
                    f.alignedExtra += (uint32_t)e;
                }
            }
        }
    }

    // Trees and their cost for a block with these counts, sent after the
    // lengths the decoder holds now.
    Plan MakePlan(const Freqs &f) const
    {
        Plan p;
        p.main = LzxEncodeCodeLengths(f.main, 16);
        p.length = LzxEncodeCodeLengths(f.length, 16);
        std::vector<uint32_t> a(f.aligned, f.aligned + 8);
        p.aligned = LzxEncodeCodeLengths(a, 7);
        uint64_t symbols = CodedBits(f.main, p.main) + CodedBits(f.length, p.length);
        uint64_t alignedSyms = 0;
        for (int i = 0; i < 8; i++) alignedSyms += (uint64_t)f.aligned[i] * p.aligned[i];
        uint64_t trees = SendLengths(prevMain.data(), p.main.data(), 256, nullptr) +
                         SendLengths(prevMain.data() + 256, p.main.data() + 256, 8 * slots.count, nullptr) +
                         SendLengths(prevLength.data(), p.length.data(), kLengthSymbols, nullptr);
        uint64_t verbatim = f.verbatimExtra, aligned = f.alignedExtra + alignedSyms + 24;
        p.type = aligned < verbatim ? LZXENC_ALIGNED : LZXENC_VERBATIM;
        p.bits = 27 + trees + symbols + std::min(verbatim, aligned);
        return p;
    }

    void PutHeader(BitOut &out)
    {
        if (headerSent) return;
        headerSent = true;
        bool on = stats.translated;
        out.Put(on ? 1 : 0, 1);
        if (on) {
            out.Put(opt.translationSize >> 16, 16);
            out.Put(opt.translationSize & 0xFFFF, 16);
        }
    }

    void EndFrame(BitOut &out, uint32_t frameEnd, uint32_t &frameStart, std::vector<CabWriteFrame> &to)
    {
        out.Align();
        to.push_back({out.bytes, (uint16_t)(frameEnd - frameStart)});
        out.bytes.clear();
        frameStart = frameEnd;
    }

    // The open block as an uncompressed block.
    std::vector<CabWriteFrame> SendUncompressed(uint32_t size)
    {
        std::vector<CabWriteFrame> out;
        BitOut bits;
        PutHeader(bits);
        bits.Put(LZXENC_UNCOMPRESSED, 3);
        bits.Put(size, 24);
        if (bits.n == 0) bits.Put(0, 16);
        bits.Align();
        for (int r = 0; r < 3; r++)
            for (int b = 0; b < 4; b++) bits.bytes.push_back((uint8_t)(blockEndR[r] >> (8 * b)));
        uint32_t pos = blockStart, end = blockStart + size, frameStart = blockStart;
        while (pos < end) {
            uint32_t chunk = std::min(end - pos, kFrame);
            bits.bytes.insert(bits.bytes.end(), data.begin() + pos, data.begin() + pos + chunk);
            pos += chunk;
            if (size & 1 && pos == end) bits.bytes.push_back(0);
            EndFrame(bits, pos, frameStart, out);
        }
        return out;
    }

    std::vector<CabWriteFrame> SendCoded(const Plan &p, uint32_t size)
    {
        std::vector<CabWriteFrame> out;
        BitOut bits;
        PutHeader(bits);
        bits.Put((uint32_t)p.type, 3);
        bits.Put(size, 24);
        if (p.type == LZXENC_ALIGNED)
            for (int s = 0; s < 8; s++) bits.Put(p.aligned[s], 3);
        SendLengths(prevMain.data(), p.main.data(), 256, &bits);
        SendLengths(prevMain.data() + 256, p.main.data() + 256, 8 * slots.count, &bits);
        SendLengths(prevLength.data(), p.length.data(), kLengthSymbols, &bits);
        std::vector<uint32_t> mainCodes = Canonical(p.main), lengthCodes = Canonical(p.length),
                              alignedCodes = Canonical(p.aligned);
        uint32_t pos = blockStart, frameStart = blockStart;
        for (const Token &t : blockTokens) {
            if (!t.length) {
                bits.Put(mainCodes[t.lit], p.main[t.lit]);
                pos++;
            } else {
                int slot = t.rep < 3 ? t.rep : SlotOf(t.f);
                uint32_t h = std::min<uint32_t>(t.length - 2, 7);
                int sym = 256 + 8 * slot + (int)h;
                bits.Put(mainCodes[sym], p.main[sym]);
                if (h == 7) bits.Put(lengthCodes[t.length - 9], p.length[t.length - 9]);
                if (t.rep == 3) {
                    int e = slots.extra[slot];
                    uint32_t v = t.f - slots.base[slot];
                    if (p.type == LZXENC_ALIGNED && e >= 3) {
                        if (e > 3) bits.Put(v >> 3, e - 3);
                        bits.Put(alignedCodes[v & 7], p.aligned[v & 7]);
                    } else if (e) {
                        bits.Put(v, e);
                    }
                }
                pos += t.length;
            }
            if (pos % kFrame == 0 && pos > frameStart) EndFrame(bits, pos, frameStart, out);
        }
        if (pos > frameStart) EndFrame(bits, pos, frameStart, out);
        return out;
    }

    // Sends the open block in its cheapest form.
    void FlushBlock()
    {
        if (!blockFrames) return;
        uint32_t size = std::min<uint32_t>(blockFrames * kFrame, (uint32_t)data.size() - blockStart);
        Plan p = MakePlan(blockFreqs);
        uint64_t raw = RawBits(size);
        bool sentHeader = headerSent;
        std::vector<CabWriteFrame> out;
        int type = LZXENC_UNCOMPRESSED;
        if (p.bits < raw) {
            out = SendCoded(p, size);
            type = p.type;
            for (const CabWriteFrame &f : out)
                if (f.data.size() > kFrameInputLimit) type = LZXENC_UNCOMPRESSED;
        }
        if (type == LZXENC_UNCOMPRESSED) {
            headerSent = sentHeader;
            out = SendUncompressed(size);
        } else {
            std::copy(p.main.begin(), p.main.end(), prevMain.begin());
            prevLength = p.length;
        }
        stats.blocks[type]++;
        for (const Token &t : blockTokens) {
            if (!t.length) stats.literals++;
            else if (t.rep < 3) stats.repeatMatches++;
            else stats.matches++;
        }
        frames.insert(frames.end(), out.begin(), out.end());
        blockStart += size;
        blockFrames = 0;
        blockTokens.clear();
        blockFreqs.Clear(mainCount);
    }

    uint64_t RawBits(uint32_t size) const { return 3 + 24 + 16 + 96 + 8 * (uint64_t)size + 8 * (size & 1); }

    // What a block of these counts and size costs in its cheapest form.
    uint64_t BlockBits(const Freqs &f, uint32_t size) const { return std::min(MakePlan(f).bits, RawBits(size)); }

    // Parses [start, end) from repeated offsets R with the current model.
    void ParseFrame(uint32_t start, uint32_t end, const uint32_t *fromR, std::vector<Token> &tokens, Freqs &own)
    {
        memcpy(R, fromR, sizeof R);
        tokens.clear();
        Parse(start, end, tokens);
        own.Clear(mainCount);
        Count(tokens, own);
    }

    // A frame is parsed with the open block's costs, which are the costs it
    // will be sent with if it joins the block. When it starts a block of
    // its own instead, it is parsed again with the costs of its own parse.
    void CompressFrame(uint32_t start, uint32_t end)
    {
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
        memcpy(blockEndR, R, sizeof R);
    }
};

// Code for x86 has many E8 bytes followed by a small call distance (its
// top byte 00 or FF); text has few.
bool LooksLikeX86(const std::vector<uint8_t> &d)
{
    uint32_t calls = 0;
    for (size_t i = 0; i + 5 <= d.size(); i++)
        if (d[i] == 0xE8 && (d[i + 4] == 0 || d[i + 4] == 0xFF)) calls++;
    return calls >= 16 && calls * 400 >= d.size();
}

} // namespace

std::vector<CabWriteFrame> LzxCompressFolder(const std::vector<uint8_t> &input, int windowBits,
                                             const LzxCompressOptions &options, LzxCompressStats *stats)
{
    LzxCompressStats localStats;
    Compressor c(stats ? *stats : localStats);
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
    if (c.stats.translated)
        for (uint32_t f = 0; f * kFrame < total && f < 32768; f++)
            LzxEncodeTranslate(&c.data[f * kFrame], std::min(kFrame, total - f * kFrame), f * kFrame,
                               options.translationSize);
    LzxMatchTreeInit(c.tree, c.data.data(), total, c.windowSize - 3, (uint32_t)c.opt.niceLength,
                     (uint32_t)std::max(1, options.searchDepth));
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
