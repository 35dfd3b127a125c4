// The LZX compressor's parse: the tree's matches of a frame, the costs of
// a model, and the cheapest way through the frame.
#include <algorithm>

#include "lzx_compress_internal.h"

namespace lzxc {

// Turns symbol counts into prices in bits: each symbol costs the length of the code it would get
// from these counts. Parse then weighs its choices with these prices, so counts from one parse can
// steer the next.
void LzxCompressor::SetModel(const Freqs &f)
{
    auto costs = [](const std::vector<uint32_t> &freq, std::vector<uint32_t> &cost) {
        std::vector<uint32_t> smoothed(freq.size());
        // The added 1 gives unseen symbols a real code length. With a count of 0 their length
        // would be 0, and Parse would take them as free. Scaling by 4 first keeps the distortion
        // small: counts 0 and 3 become 1 and 13.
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
    // The 24 bits are the eight 3-bit lengths of the aligned tree. With 100 offsets of 5 extra
    // bits, verbatim takes 500 bits; aligned takes 200 raw bits plus the symbols, so at 2 bits a
    // symbol it wins with 424 and at 3 it loses with 524.
    modelAligned = f.alignedExtra + alignedSyms + 24 < f.verbatimExtra;
}

// Fixed prices that need no counts, for use before there is a parse to count. They only have to
// rank choices plausibly: far slots and long lengths cost more.
void LzxCompressor::SetStartModel()
{
    mainCost.assign(mainCount, 0);
    for (int s = 0; s < 256; s++) mainCost[s] = 8;
    // The low three bits of m are the length header, the rest the slot. Slot 20 with header 6
    // costs 7 + 2 + 2 = 11 bits.
    for (int m = 0; m < 8 * slots.count; m++) mainCost[256 + m] = 7 + (m & 7) / 3 + (m >> 3) / 8;
    lengthCost.assign(kLengthSymbols, 0);
    for (int l = 0; l < kLengthSymbols; l++) lengthCost[l] = 4 + std::min(l / 8, 10);
    for (int i = 0; i < 8; i++) alignedCost[i] = 3;
    modelAligned = false;
}

// Position start + k owns the matches from matchAt[k] up to matchAt[k + 1], so one more entry than
// positions is kept. The tree moves on by one position a call and has no seek: its next position
// must be start on entry, and ranges must come in order.
void LzxCompressor::FindMatches(uint32_t start, uint32_t end)
{
    matches.clear();
    matchAt.assign(end - start + 1, 0);
    // The lengths found rise strictly from 2 to at most 257, so one position yields no more than
    // 256 matches.
    LzxMatch found[300];
    for (uint32_t p = start; p < end;) {
        matchAt[p - start] = (uint32_t)matches.size();
        int n = LzxMatchTreeFind(tree, found);
        matches.insert(matches.end(), found, found + n);
        p++;
        if (n && found[n - 1].length >= (uint32_t)opt.niceLength) {
            // Inside a long match nothing else is weighed: insert only.
            uint32_t skipTo = std::min(end, p - 1 + found[n - 1].length);
            // p has already moved on, hence the p - 1. A match of 100 at position 50 makes 51 to
            // 149 insert only; they get empty ranges but stay findable for later positions.
            for (; p < skipTo; p++) {
                matchAt[p - start] = (uint32_t)matches.size();
                LzxMatchTreeSkip(tree);
            }
        }
    }
    matchAt[end - start] = (uint32_t)matches.size();
}

// A shortest-path search: node j stands for the position segment + j and keeps the cheapest way
// found to reach it. Steps lead only forward, so a node is final when the loop gets to it. A very
// long match ends the segment early, and the search starts afresh behind it.
void LzxCompressor::Parse(uint32_t start, uint32_t end, std::vector<Token> &out)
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
                // The repeated offsets depend on the path, so they are rebuilt from the
                // predecessor once this node's best step is settled. Only the cheapest path's
                // offsets are kept, so a dearer path with better offsets for later is lost.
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
                // A distance above i would reach before the start of the data.
                if (dist > i || dist > maxOffset || maxLen < 2) continue;
                if ((r > 0 && dist == node.R[0]) || (r > 1 && dist == node.R[1])) continue;
                repLen[r] = LzxCommonLength(d + i - dist, d + i, maxLen);
                if (repLen[r] > bestRep) bestRep = repLen[r], bestRepIndex = r;
            }
            const LzxMatch *m = matches.data() + matchAt[i - start];
            const LzxMatch *mEnd = matches.data() + matchAt[i - start + 1];
            // Matches ascend in length, so the last is the longest. It may run past the end of the
            // range and is clipped here.
            uint32_t longest = mEnd > m ? std::min(mEnd[-1].length, maxLen) : 0;
            if (bestRep >= nice || longest >= nice) {
                stop = j;
                // A repeat needs no offset bits, so it wins even when one byte shorter: 40 against
                // 41 takes the repeat, 40 against 42 the new offset. When this happens at j = 0
                // the path is empty and the forced match alone moves the segment on.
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
                // Length 12 pays for the eighth main symbol and for length symbol 3.
                for (uint32_t k = std::max<uint32_t>(from, 9); k <= to; k++) {
                    uint32_t cost = longCost + lengthCost[k - 9];
                    Node &n = nodes[j + k];
                    if (cost < n.cost) n.cost = cost, n.length = (uint16_t)k, n.rep = rep, n.f = f;
                }
            };
            for (int r = 0; r < 3; r++)
                if (repLen[r] >= 2) relax(2, repLen[r], base, &mainCost[256 + 8 * r], (uint8_t)r, 0);
            // k is the shortest length not yet priced. Matches of length 3 at distance 10 and
            // length 6 at distance 500 price lengths 2 and 3 with the nearer one, and 4 to 6 with
            // the farther.
            uint32_t k = 2;
            for (; m < mEnd && k <= maxLen; m++) {
                uint32_t dist = m->offset;
                // This distance was priced above as a repeat, without offset bits, so its lengths
                // are passed over.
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
        // Nodes know only their predecessor, so the path comes out backwards and is reversed
        // below. A literal is length 1 in a node but length 0 in a token.
        for (uint32_t j = stop; j > 0;) {
            const Node &node = nodes[j];
            if (node.length == 1)
                path.push_back({0, data[segment + j - 1], 0, 0});
            else
                path.push_back({node.length, 0, node.rep, node.f});
            j -= node.length;
        }
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            // R moves only with the tokens chosen, in output order, so the next segment starts
            // from the offsets that a decoder would hold there.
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

// Adds to f without clearing it, so several token lists can be summed. Offset bits are totalled
// for both block types at once, which lets SetModel compare them.
void LzxCompressor::Count(const std::vector<Token> &tokens, Freqs &f) const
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
                // Slots with 3 or more extra bits start at multiples of 8, so the low bits of f
                // equal those of its distance from the slot's base.
                f.aligned[t.f & 7]++;
                f.alignedExtra += (uint32_t)(e - 3);
            } else {
                f.alignedExtra += (uint32_t)e;
            }
        }
    }
}

} // namespace lzxc
