// The LZX test encoder. Its tables are derived here from the format's rules,
// not taken from the decoder, so that the two can disagree where one is wrong.
#include "lzxenc.h"
#include "lzx_compress_internal.h"

#include <algorithm>
#include <queue>
#include <string.h>

namespace {

const uint32_t kFrame = 32768;
const int kMaxSlots = 51;

struct SlotTables {
    uint32_t base[kMaxSlots + 1];  // formatted offset (distance + 2) of each slot
    int extra[kMaxSlots + 1];
    int count;                     // slots for the window
};

// Slots tile the formatted offsets without gaps, each starting where the one before ends. Slot 8
// has 8 / 2 - 1 = 3 extra bits and covers 16 to 23.
void MakeSlots(SlotTables &t, uint32_t windowSize)
{
    t.base[0] = 0;
    for (int s = 0; s < kMaxSlots; s++) {
        t.extra[s] = s < 4 ? 0 : std::min(s / 2 - 1, 17);
        t.base[s + 1] = t.base[s] + (1u << t.extra[s]);
    }
    // Slots are counted until the next would start at or past the window size: 30 for 15 bits, 50
    // for 21. The window must be at most 2^21, or the search runs past the table.
    t.count = 5;
    while (t.base[t.count] < windowSize) t.count++;
}

using lzxc::CanonicalCodes;

struct Token {
    uint32_t length;     // 0: a literal
    uint8_t literal;
    int mainSymbol;
    int lengthSymbol;    // -1: none
    // 0 to 2 name an entry of R, 3 and up a new offset. The parse has already updated R, so a
    // writer needs only this number.
    int slot;
    uint32_t extraValue; // formatted offset minus the slot's base
};

// Symbols with a count of 0 get length 0, and Put writes nothing for them. Every symbol to be
// written must therefore be counted before Build.
struct Tree {
    std::vector<uint8_t> lengths;
    std::vector<uint32_t> codes;
    void Build(const std::vector<uint32_t> &freq, int maxLength)
    {
        lengths = LzxEncodeCodeLengths(freq, maxLength);
        codes = CanonicalCodes(lengths);
    }
    void Put(LzxBitWriter &w, int s) const { w.Put(codes[s], lengths[s]); }
};

// State of one folder, carried from block to block: the repeated offsets, the last code lengths
// and the match history go on, as a decoder's do. A coded block is parsed whole, then its trees
// are written, then its tokens. Both block writers append to out and advance pos, and
// FlushFrameIfDue cuts out into frames as pos crosses their boundaries. The data must be final and
// the tables sized before the first block.
struct Encoder {
    const LzxEncodeOptions &opt;
    LzxEncodeStats &stats;
    std::vector<uint8_t> data;
    uint32_t windowSize;
    SlotTables slots;
    uint32_t R[3] = {1, 1, 1};
    // Code lengths of the last coded block, against which the next ones are written as
    // differences. Uncompressed blocks leave them alone.
    std::vector<uint8_t> prevMain, prevLength;
    LzxBitWriter out;
    std::vector<CabWriteFrame> frames;
    uint32_t pos = 0;        // output bytes coded so far
    uint32_t frameStart = 0;
    // Hash chains over 3-byte prefixes.
    std::vector<int32_t> head, prev;
    // Positions below this have been offered to the chains.
    uint32_t hashed = 0;

    Encoder(const LzxEncodeOptions &o, LzxEncodeStats &s) : opt(o), stats(s) {}

    // Must be called each time pos advances, and pos must land exactly on each boundary, so
    // neither tokens nor raw chunks may straddle one. The folder's last frame is left to
    // LzxEncodeFolder, since a filler byte may still follow.
    void FlushFrameIfDue()
    {
        if (pos % kFrame != 0 || pos >= data.size()) return;
        // Each frame begins on a fresh 16-bit word. A block may go on across the cut, its trees
        // still in force.
        out.Align();
        frames.push_back({out.bytes, (uint16_t)(pos - frameStart)});
        out.bytes.clear();
        frameStart = pos;
    }

    // Different prefixes may share a value; that costs time only, as MatchLength compares the
    // bytes. The mask matches the 65536 heads.
    static uint32_t Hash(const uint8_t *p) { return ((p[0] << 10) ^ (p[1] << 5) ^ p[2]) & 0xFFFF; }

    // Chains the positions before p but not p itself, so a candidate is at distance 1 or more. The
    // last two positions have no 3-byte prefix and are only counted.
    void InsertUpTo(uint32_t p)
    {
        while (hashed < p) {
            if (hashed + 2 < data.size()) {
                uint32_t h = Hash(&data[hashed]);
                prev[hashed] = head[h];
                head[h] = (int32_t)hashed;
            }
            hashed++;
        }
    }

    // The two ranges may overlap: at distance 1 a run of equal bytes matches itself, as a decoder
    // copying byte by byte would rebuild it.
    uint32_t MatchLength(uint32_t at, uint32_t from, uint32_t max) const
    {
        uint32_t n = 0;
        while (n < max && data[at + n] == data[from + n]) n++;
        return n;
    }

    // Tokens for [start, end), which lies in one frame.
    void Parse(uint32_t start, uint32_t end, std::vector<Token> &tokens)
    {
        // The largest formatted offset is then the window size less 1, which still falls in the
        // last slot.
        const uint32_t maxDistance = windowSize - 3;
        uint32_t p = start;
        while (p < end) {
            InsertUpTo(p);
            uint32_t maxLen = std::min<uint32_t>(257, end - p);
            uint32_t repLen = 0;
            int repIndex = -1;
            if (opt.useRepeats && maxLen >= 2) {
                for (int r = 0; r < 3; r++) {
                    uint32_t d = R[r];
                    // A distance of 0 can come from the options' repeats for uncompressed blocks,
                    // and it names no earlier byte.
                    if (d == 0 || d > p || d > maxDistance) continue;
                    uint32_t l = MatchLength(p, p - d, maxLen);
                    if (l > repLen) {
                        repLen = l;
                        repIndex = r;
                    }
                }
            }
            uint32_t bestLen = 0, bestDist = 0;
            if (opt.maxChain > 0 && maxLen >= 3 && p + 2 < data.size()) {
                int32_t cand = head[Hash(&data[p])];
                for (int chain = 0; cand >= 0 && chain < opt.maxChain; chain++) {
                    uint32_t d = p - (uint32_t)cand;
                    // Chains run from newest to oldest, so every later candidate is farther still.
                    // For the same reason a tie in length keeps the nearest.
                    if (d > maxDistance) break;
                    uint32_t l = MatchLength(p, (uint32_t)cand, maxLen);
                    if (l > bestLen) {
                        bestLen = l;
                        bestDist = d;
                        if (l == maxLen) break;
                    }
                    cand = prev[cand];
                }
            }
            Token t{};
            t.lengthSymbol = -1;
            // A repeat is taken when at most one byte shorter than the new match: 5 beats 6 but
            // not 7. It may be 2 long, whereas a new offset needs 3.
            if (repLen >= 2 && repLen + 1 >= bestLen) {
                t.length = repLen;
                t.slot = repIndex;
                // The used entry trades places with the first and the third stays put; it is not a
                // shift. Offsets 10, 20, 30 with index 2 become 30, 20, 10.
                if (repIndex > 0) std::swap(R[0], R[repIndex]);
                stats.repeatSlots[repIndex]++;
            } else if (bestLen >= 3) {
                t.length = bestLen;
                uint32_t f = bestDist + 2;
                // The formatted offset is at least 3, as 0 to 2 mean repeats. Distance 17 gives
                // 19, which lies in slot 8 with base 16 and leaves an extra value of 3.
                int s = 3;
                while (s + 1 < slots.count && slots.base[s + 1] <= f) s++;
                t.slot = s;
                t.extraValue = f - slots.base[s];
                R[2] = R[1];
                R[1] = R[0];
                R[0] = bestDist;
                stats.largestSlot = std::max<uint32_t>(stats.largestSlot, (uint32_t)s);
            } else {
                t.literal = data[p];
                t.mainSymbol = data[p];
                tokens.push_back(t);
                p++;
                continue;
            }
            // Header 7 means 9 or more, with the rest in a length symbol: length 20 gives symbol
            // 11. The longest, 257, gives 248, hence 249 length symbols.
            uint32_t header = std::min<uint32_t>(t.length - 2, 7);
            t.mainSymbol = 256 + t.slot * 8 + (int)header;
            if (header == 7) t.lengthSymbol = (int)(t.length - 9);
            stats.matches++;
            stats.longestMatch = std::max(stats.longestMatch, t.length);
            tokens.push_back(t);
            p += t.length;
        }
    }

    // One length array through a pretree, against the previous lengths.
    void WriteLengths(const uint8_t *previous, const uint8_t *current, int n)
    {
        struct Item {
            int symbol, extraBits;
            uint32_t extra;
            int second;  // code 19: the difference code that follows
        };
        std::vector<Item> items;
        // Differences are modulo 17, as lengths run from 0 to 16. From 3 to 5 the code is 15, and
        // (3 - 15 + 17) % 17 gives 5 back.
        auto diff = [&](int i, int v) { return (previous[i] - v + 17) % 17; };
        int i = 0;
        while (i < n) {
            int same = 1;
            while (i + same < n && current[i + same] == current[i]) same++;
            // Codes 17 and 18 set lengths to zero whatever was there before. A run of 70 zeros
            // becomes 51 under code 18 and 19 under code 17.
            if (current[i] == 0 && same >= 20) {
                int k = std::min(same, 51);
                items.push_back({18, 5, (uint32_t)(k - 20), -1});
                stats.pretreeRuns[1]++;
                i += k;
            } else if (current[i] == 0 && same >= 4 && !opt.zeroRunsAs19) {
                int k = std::min(same, 19);
                items.push_back({17, 4, (uint32_t)(k - 4), -1});
                stats.pretreeRuns[0]++;
                i += k;
            } else if (same >= 4) {
                int k = std::min(same, 5);
                // One difference serves the whole run, taken against the previous length at its
                // first position. The other previous lengths may differ, as the resulting length
                // is repeated.
                items.push_back({19, 1, (uint32_t)(k - 4), diff(i, current[i])});
                stats.pretreeRuns[2]++;
                i += k;
            } else {
                items.push_back({diff(i, current[i]), 0, 0, -1});
                i++;
            }
        }
        std::vector<uint32_t> freq(20, 0);
        for (const Item &it : items) {
            freq[it.symbol]++;
            // The second symbol comes from the same pretree, so it must be counted or it would
            // have no code.
            if (it.second >= 0) freq[it.second]++;
        }
        Tree pre;
        // The pretree's own lengths are sent in 4 bits, so none may exceed 15.
        pre.Build(freq, 15);
        for (int s = 0; s < 20; s++) out.Put(pre.lengths[s], 4);
        for (const Item &it : items) {
            pre.Put(out, it.symbol);
            if (it.extraBits) out.Put(it.extra, it.extraBits);
            if (it.second >= 0) pre.Put(out, it.second);
        }
    }

    void WriteUncompressed(uint32_t size)
    {
        out.Put(LZXENC_UNCOMPRESSED, 3);
        out.Put(size, 24);
        // 1 to 16 bits of filler: a whole word when already on a boundary.
        if (out.bits == 0) out.Put(0, 16);
        out.Align();
        // Replacement offsets stay in R for the blocks that follow, and are written out below so
        // that a decoder takes up the same ones.
        if (opt.uncompressedRepeats.size() == 3)
            for (int r = 0; r < 3; r++) R[r] = opt.uncompressedRepeats[r];
        for (int r = 0; r < 3; r++)
            for (int b = 0; b < 4; b++) out.bytes.push_back((uint8_t)(R[r] >> (8 * b)));
        uint32_t end = pos + size;
        while (pos < end) {
            // Raw bytes are cut at frame boundaries too: 100 bytes from position 32700 go out as
            // 68 and 32.
            uint32_t chunk = std::min(end - pos, kFrame - pos % kFrame);
            out.bytes.insert(out.bytes.end(), data.begin() + pos, data.begin() + pos + chunk);
            pos += chunk;
            FlushFrameIfDue();
        }
        // The filler byte after an odd block; when the block ended with a
        // frame, it opens the next frame's input.
        if (size & 1) out.bytes.push_back(0);
    }

    // The trees precede the tokens in the stream, so the whole block is parsed before anything is
    // written. With size 0 there are no tokens, and the header and all-zero lengths are still
    // written.
    void WriteCoded(int type, uint32_t size)
    {
        const int mainCount = 256 + 8 * slots.count;
        std::vector<Token> tokens;
        for (uint32_t s = pos; s < pos + size;) {
            // Parsing frame by frame keeps a match from crossing a boundary, which FlushFrameIfDue
            // relies on.
            uint32_t e = std::min(pos + size, (s / kFrame + 1) * kFrame);
            Parse(s, e, tokens);
            s = e;
        }
        std::vector<uint32_t> mainFreq(mainCount, 0), lengthFreq(249, 0), alignedFreq(8, 0);
        for (const Token &t : tokens) {
            mainFreq[t.mainSymbol]++;
            if (t.lengthSymbol >= 0) lengthFreq[t.lengthSymbol]++;
            // This must be the same test that picks the aligned tree when writing, or a symbol
            // could turn up without a code.
            if (type == LZXENC_ALIGNED && t.length && t.slot >= 4 && slots.extra[t.slot] >= 3)
                alignedFreq[t.extraValue & 7]++;
        }
        Tree mainTree, lengthTree, alignedTree;
        mainTree.Build(mainFreq, 16);
        lengthTree.Build(lengthFreq, 16);
        for (int s = 0; s < mainCount; s++)
            stats.longestCode = std::max<uint32_t>(stats.longestCode, mainTree.lengths[s]);
        for (int s = 0; s < 249; s++)
            stats.longestCode = std::max<uint32_t>(stats.longestCode, lengthTree.lengths[s]);

        out.Put((uint32_t)type, 3);
        out.Put(size, 24);
        if (type == LZXENC_ALIGNED) {
            // Lengths are stored in 3 bits, hence the limit of 7.
            alignedTree.Build(alignedFreq, 7);
            for (int s = 0; s < 8; s++) out.Put(alignedTree.lengths[s], 3);
        }
        // Literals, match symbols and length symbols each get a pretree of their own.
        WriteLengths(prevMain.data(), mainTree.lengths.data(), 256);
        WriteLengths(prevMain.data() + 256, mainTree.lengths.data() + 256, 8 * slots.count);
        WriteLengths(prevLength.data(), lengthTree.lengths.data(), 249);
        // Replaced only now, since the differences just written needed the old lengths.
        std::copy(mainTree.lengths.begin(), mainTree.lengths.end(), prevMain.begin());
        prevLength = lengthTree.lengths;

        for (const Token &t : tokens) {
            mainTree.Put(out, t.mainSymbol);
            if (t.length == 0) {
                pos++;
                FlushFrameIfDue();
                continue;
            }
            if (t.lengthSymbol >= 0) lengthTree.Put(out, t.lengthSymbol);
            if (t.slot >= 4) {
                int e = slots.extra[t.slot];
                if (type == LZXENC_ALIGNED && e >= 3) {
                    // The high bits go first and raw, the low three as an aligned symbol. With 5
                    // extra bits, 22 is written as raw 2, then symbol 6.
                    if (e > 3) out.Put(t.extraValue >> 3, e - 3);
                    alignedTree.Put(out, (int)(t.extraValue & 7));
                    stats.alignedOffsets++;
                } else {
                    out.Put(t.extraValue, e);
                }
            }
            pos += t.length;
            FlushFrameIfDue();
        }
    }
};

}  // namespace

// Bits fill a 16-bit word from the top, and a full word goes out low byte first: 0x1234 becomes 34
// 12. Up to 15 bits wait in word until more bits or Align complete it.
void LzxBitWriter::Put(uint32_t value, int n)
{
    for (int i = n - 1; i >= 0; i--) {
        word = (word << 1) | ((value >> i) & 1);
        if (++bits == 16) {
            bytes.push_back((uint8_t)word);
            bytes.push_back((uint8_t)(word >> 8));
            word = 0;
            bits = 0;
        }
    }
}

void LzxBitWriter::Align()
{
    if (bits) Put(0, 16 - bits);
}

// Builds a Huffman code and, if it is too deep, flattens the weights and builds again. Symbols
// with a count of 0 keep length 0.
std::vector<uint8_t> LzxEncodeCodeLengths(const std::vector<uint32_t> &freq, int maxLength)
{
    const int n = (int)freq.size();
    std::vector<uint8_t> lengths(n, 0);
    std::vector<int> used;
    for (int s = 0; s < n; s++)
        if (freq[s]) used.push_back(s);
    if (used.empty()) return lengths;
    // A lone symbol would sit at the root with length 0. A second symbol, never used, is given the
    // other 1-bit code to make the code complete, so the alphabet needs at least two symbols.
    if (used.size() == 1) {
        lengths[used[0]] = 1;
        lengths[used[0] == 0 ? 1 : 0] = 1;
        return lengths;
    }
    std::vector<uint64_t> weight(n);
    for (int s : used) weight[s] = freq[s];
    for (;;) {
        // Huffman's construction; ties broken by node number.
        typedef std::pair<uint64_t, int> Entry;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
        // Leaves are numbered first, then the joined nodes in order of creation. The root keeps
        // -1, which ends the depth count below.
        std::vector<int> parent(2 * used.size(), -1);
        for (size_t i = 0; i < used.size(); i++) heap.push({weight[used[i]], (int)i});
        int next = (int)used.size();
        while (heap.size() > 1) {
            Entry a = heap.top();
            heap.pop();
            Entry b = heap.top();
            heap.pop();
            parent[a.second] = parent[b.second] = next;
            heap.push({a.first + b.first, next++});
        }
        int longest = 0;
        for (size_t i = 0; i < used.size(); i++) {
            int depth = 0;
            for (int k = (int)i; parent[k] >= 0; k = parent[k]) depth++;
            lengths[used[i]] = (uint8_t)depth;
            longest = std::max(longest, depth);
        }
        if (longest <= maxLength) return lengths;
        // Weights 1, 2 and 100 become 1, 1 and 51. Repeated halving brings all weights to 1 and so
        // a balanced tree, which means the loop ends as long as the symbols fit in maxLength bits.
        for (int s : used) weight[s] = (weight[s] >> 1) | 1;  // flatten and retry
    }
}

uint32_t LzxEncodeTranslate(uint8_t *bytes, uint32_t len, uint32_t framePos,
                            uint32_t translationSize)
{
    uint32_t changed = 0;
    const int64_t size = translationSize;
    // An E8 in the last 10 bytes is left alone, and a decoder has to stop at the same place.
    for (uint32_t k = 0; k + 10 < len;) {
        if (bytes[k] != 0xE8) {
            k++;
            continue;
        }
        uint8_t *p = bytes + k + 1;
        int32_t rel = (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
                                ((uint32_t)p[3] << 24));
        // 64 bits keep the sums and comparisons below from overflowing or mixing signs. With a
        // size of 10000 and cur 1000, -200 is stored as 800 and 9500 as -500.
        int64_t cur = (int64_t)framePos + k, r = rel, stored = r;
        if (r >= -cur && r < size - cur)
            stored = r + cur;   // absolute target inside the translated range
        else if (r >= size - cur && r < size)
            stored = r - size;  // stored as a negative value the decoder adds size to
        if (stored != r) {
            uint32_t v = (uint32_t)stored;
            for (int b = 0; b < 4; b++) p[b] = (uint8_t)(v >> (8 * b));
            changed++;
        }
        // The four operand bytes are skipped even when unchanged, so an E8 among them is not taken
        // for a call. A decoder steps the same way and stays in line.
        k += 5;
    }
    return changed;
}

std::vector<CabWriteFrame> LzxEncodeFolder(const std::vector<uint8_t> &input, int windowBits,
                                           const LzxEncodeOptions &options, LzxEncodeStats *stats)
{
    LzxEncodeStats localStats;
    Encoder enc(options, stats ? *stats : localStats);
    enc.windowSize = 1u << windowBits;
    MakeSlots(enc.slots, enc.windowSize);
    enc.data = input;
    const uint32_t total = (uint32_t)input.size();
    if (total == 0) return {};
    if (options.translate) {
        // Done for each frame on its own, so no call is translated across a boundary, and before
        // any hashing, as matches are found in the translated bytes. It ends after 32768 frames,
        // the first 1 GiB.
        for (uint32_t f = 0; f * kFrame < total && f < 32768; f++) {
            uint32_t len = std::min(kFrame, total - f * kFrame);
            enc.stats.translatedCalls +=
                LzxEncodeTranslate(&enc.data[f * kFrame], len, f * kFrame, options.translationSize);
        }
    }
    enc.head.assign(65536, -1);
    enc.prev.assign(total, -1);
    // The first block's lengths are coded as differences from zero.
    enc.prevMain.assign(256 + 8 * enc.slots.count, 0);
    enc.prevLength.assign(249, 0);

    // This header appears once, ahead of the first block: a flag bit and, if set, the translation
    // size with its high half first.
    enc.out.Put(options.translate ? 1 : 0, 1);
    if (options.translate) {
        enc.out.Put(options.translationSize >> 16, 16);
        enc.out.Put(options.translationSize & 0xFFFF, 16);
    }
    const std::vector<int> types = options.blockTypes.empty() ? std::vector<int>{1} : options.blockTypes;
    const std::vector<uint32_t> sizes =
        options.blockSizes.empty() ? std::vector<uint32_t>{kFrame} : options.blockSizes;
    // Types and sizes cycle independently. A size of 0 makes an empty block and leaves pos alone,
    // so at least one size must be above 0 for the loop to end.
    for (size_t b = 0; enc.pos < total; b++) {
        int type = types[b % types.size()];
        uint32_t size = std::min(sizes[b % sizes.size()], total - enc.pos);
        // The block header has 24 bits for the size.
        size = std::min<uint32_t>(size, 0xFFFFFF);
        enc.stats.blocks[type & 3]++;
        if (type == LZXENC_UNCOMPRESSED) {
            // The block's own bytes join the chains when the next coded block is parsed, so later
            // matches can reach into uncompressed data.
            enc.InsertUpTo(enc.pos);
            enc.WriteUncompressed(size);
        } else {
            enc.WriteCoded(type, size);
        }
    }
    enc.out.Align();
    // The last frame holds 1 to 32768 bytes; a full one is also pushed here, as FlushFrameIfDue
    // does not cut at the end of the data.
    enc.frames.push_back({enc.out.bytes, (uint16_t)(total - enc.frameStart)});
    return enc.frames;
}
