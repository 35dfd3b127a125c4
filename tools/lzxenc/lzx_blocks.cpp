// The LZX compressor's blocks: trees and their costs, and parsed frames
// sent as verbatim, aligned offset or uncompressed blocks.
#include <algorithm>

#include "lzx_compress_internal.h"

namespace lzxc {

// Turns the open block's tokens and counts into frames of the stream. MakePlan derives code
// lengths from the counts and prices the block; FlushBlock weighs that against the raw size and
// calls SendCoded or SendUncompressed, which cut their bytes at frame ends through EndFrame.
// SendLengths both prices and writes the trees, so estimate and output agree. prevMain and
// prevLength must change only once a coded block is kept, because the next trees are sent as
// differences from them.
std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t> &lengths)
{
    uint32_t count[18] = {0}, next[18] = {0};
    for (uint8_t l : lengths) count[l]++;
    // Length 0 means no code, so these symbols must not push up the first code of length 1.
    count[0] = 0;
    uint32_t code = 0;
    for (int bits = 1; bits <= 17; bits++) {
        // Lengths 2, 1, 2 give next[1] = 0 and next[2] = (0 + 1) << 1 = 2, so the codes are 10, 0
        // and 11.
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); s++)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

namespace {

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
    // Each item covers at least one length, so n may not exceed 700; the main tree's larger part
    // has at most 8 * 50 = 400.
    Item items[700];
    int count = 0;
    // The result is 0 to 16: a previous length 3 and a new length 5 give (3 - 5 + 17) % 17 = 15.
    auto diff = [&](int i, int v) { return (uint8_t)((previous[i] - v + 17) % 17); };
    for (int i = 0; i < n;) {
        int same = 1;
        while (i + same < n && current[i + same] == current[i]) same++;
        if (current[i] == 0 && same >= 20) {
            // A run of 60 zeros goes out as code 18 for 51 (extra 31), then code 17 for the other
            // 9 (extra 5).
            int k = std::min(same, 51);
            items[count++] = {18, 5, (uint8_t)(k - 20), -1};
            i += k;
        } else if (current[i] == 0 && same >= 4) {
            int k = std::min(same, 19);
            items[count++] = {17, 4, (uint8_t)(k - 4), -1};
            i += k;
        } else if (same >= 4 && diff(i, current[i]) != 0) {
            int k = std::min(same, 5);
            // The one difference is taken at the run's first position and the decoder repeats the
            // resulting length, so the later previous lengths don't matter.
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
    // The pretree itself takes 20 lengths of 4 bits, which is why its codes are limited to 15
    // bits.
    uint32_t bits = 80;
    for (int j = 0; j < count; j++) {
        bits += lengths[items[j].symbol] + items[j].extraBits;
        if (items[j].second >= 0) bits += lengths[items[j].second];
    }
    if (out) {
        std::vector<uint32_t> codes = CanonicalCodes(lengths);
        for (int s = 0; s < 20; s++) out->Put(lengths[s], 4);
        for (int j = 0; j < count; j++) {
            out->Put(codes[items[j].symbol], lengths[items[j].symbol]);
            if (items[j].extraBits) out->Put(items[j].extra, items[j].extraBits);
            if (items[j].second >= 0) out->Put(codes[items[j].second], lengths[items[j].second]);
        }
    }
    return bits;
}

} // namespace

Plan LzxCompressor::MakePlan(const Freqs &f) const
{
    Plan p;
    p.main = LzxEncodeCodeLengths(f.main, 16);
    p.length = LzxEncodeCodeLengths(f.length, 16);
    std::vector<uint32_t> a(f.aligned, f.aligned + 8);
    p.aligned = LzxEncodeCodeLengths(a, 7);
    uint64_t symbols = CodedBits(f.main, p.main) + CodedBits(f.length, p.length);
    uint64_t alignedSyms = 0;
    for (int i = 0; i < 8; i++) alignedSyms += (uint64_t)f.aligned[i] * p.aligned[i];
    // The main tree goes out in two parts, literals and then matches, each with its own pretree,
    // just as SendCoded writes it.
    uint64_t trees = SendLengths(prevMain.data(), p.main.data(), 256, nullptr) +
                     SendLengths(prevMain.data() + 256, p.main.data() + 256, 8 * slots.count, nullptr) +
                     SendLengths(prevLength.data(), p.length.data(), kLengthSymbols, nullptr);
    // The 24 bits are the eight 3-bit lengths of the aligned tree. Trees and symbols cost the same
    // in both types and are left out here; a tie goes to verbatim.
    uint64_t verbatim = f.verbatimExtra, aligned = f.alignedExtra + alignedSyms + 24;
    p.type = aligned < verbatim ? LZXENC_ALIGNED : LZXENC_VERBATIM;
    // The 27 bits are the type (3) and the size (24). PutHeader's bits are counted neither here
    // nor in RawBits, since either form would send them.
    p.bits = 27 + trees + symbols + std::min(verbatim, aligned);
    return p;
}

void LzxCompressor::PutHeader(BitOut &out)
{
    // The translation header stands once, before the first block of the stream.
    if (headerSent) return;
    headerSent = true;
    bool on = stats.translated;
    out.Put(on ? 1 : 0, 1);
    if (on) {
        out.Put(opt.translationSize >> 16, 16);
        out.Put(opt.translationSize & 0xFFFF, 16);
    }
}

void LzxCompressor::EndFrame(BitOut &out, uint32_t frameEnd, uint32_t &frameStart, std::vector<CabWriteFrame> &to)
{
    // Padding to a whole word leaves no bits in the accumulator, so the next frame starts with its
    // own word.
    out.Align();
    to.push_back({out.bytes, (uint16_t)(frameEnd - frameStart)});
    out.bytes.clear();
    frameStart = frameEnd;
}

std::vector<CabWriteFrame> LzxCompressor::SendUncompressed(uint32_t size)
{
    std::vector<CabWriteFrame> out;
    BitOut bits;
    PutHeader(bits);
    bits.Put(LZXENC_UNCOMPRESSED, 3);
    bits.Put(size, 24);
    // The format wants 1 to 16 bits of padding before the offsets, so a word boundary takes a
    // whole zero word.
    if (bits.n == 0) bits.Put(0, 16);
    bits.Align();
    // The decoder loads these offsets instead of deriving them from matches, so they must be the
    // ones that the following frame was parsed from.
    for (int r = 0; r < 3; r++)
        for (int b = 0; b < 4; b++) bits.bytes.push_back((uint8_t)(blockEndR[r] >> (8 * b)));
    uint32_t pos = blockStart, end = blockStart + size, frameStart = blockStart;
    while (pos < end) {
        uint32_t chunk = std::min(end - pos, kFrame);
        bits.bytes.insert(bits.bytes.end(), data.begin() + pos, data.begin() + pos + chunk);
        pos += chunk;
        // An odd block gets a pad byte outside its size, so that what follows starts on a 16-bit
        // boundary.
        if (size & 1 && pos == end) bits.bytes.push_back(0);
        EndFrame(bits, pos, frameStart, out);
    }
    return out;
}

std::vector<CabWriteFrame> LzxCompressor::SendCoded(const Plan &p, uint32_t size)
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
    std::vector<uint32_t> mainCodes = CanonicalCodes(p.main), lengthCodes = CanonicalCodes(p.length),
                          alignedCodes = CanonicalCodes(p.aligned);
    uint32_t pos = blockStart, frameStart = blockStart;
    for (const Token &t : blockTokens) {
        if (!t.length) {
            bits.Put(mainCodes[t.lit], p.main[t.lit]);
            pos++;
        } else {
            int slot = t.rep < 3 ? t.rep : SlotOf(t.f);
            // For length 12 and f = 100, slot 13 (base 96, 5 extra bits) and h = 7 give symbol 256
            // + 104 + 7 = 367, then length symbol 3. The rest v = 4 goes verbatim in 5 bits, or
            // aligned as 0 in 2 bits and aligned symbol 4.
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
        // This relies on blocks starting at a multiple of kFrame and on no match crossing a
        // frame's end.
        if (pos % kFrame == 0 && pos > frameStart) EndFrame(bits, pos, frameStart, out);
    }
    // Only a shorter last frame of the data is still open here.
    if (pos > frameStart) EndFrame(bits, pos, frameStart, out);
    return out;
}

void LzxCompressor::FlushBlock()
{
    if (!blockFrames) return;
    // The data's last frame may be short, so whole frames could count past its end.
    uint32_t size = std::min<uint32_t>(blockFrames * kFrame, (uint32_t)data.size() - blockStart);
    Plan p = MakePlan(blockFreqs);
    uint64_t raw = RawBits(size);
    bool sentHeader = headerSent;
    std::vector<CabWriteFrame> out;
    int type = LZXENC_UNCOMPRESSED;
    if (p.bits < raw) {
        out = SendCoded(p, size);
        type = p.type;
        // A block can be smaller than raw as a whole and still hold one frame too big for the
        // decoder's buffer; the whole block is then sent uncompressed.
        for (const CabWriteFrame &f : out)
            if (f.data.size() > kFrameInputLimit) type = LZXENC_UNCOMPRESSED;
    }
    if (type == LZXENC_UNCOMPRESSED) {
        // A dropped coded attempt may have written the header into its own bytes, so the flag goes
        // back and SendUncompressed writes it again.
        headerSent = sentHeader;
        out = SendUncompressed(size);
    } else {
        // An uncompressed block carries no trees, so the decoder's lengths change only on this
        // path.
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

} // namespace lzxc
