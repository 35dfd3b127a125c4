// Quantum encoder: models, arithmetic encoder, raw bits and a hash-chain
// matcher with one step of lazy matching. See quantumenc.h.
#include "quantumenc.h"

#include <algorithm>

namespace {

// Codes a folder's bytes as Quantum frames, one per frameSize bytes of input. QuantumEncodeFolder
// finds matches through hash chains and drives a QuantumEncoder: BeginFrame, then a Literal or
// Match per step, then EndFrame to collect the bytes. Both code a selector symbol first and the
// rest through adaptive models, which EncodeSymbol updates after use, so symbols must be coded in
// exactly the order the decoder reads them. Code bits and raw extra bits wait in separate lists
// until EndFrame merges them.
uint32_t PositionExtra(uint32_t slot) { return slot < 2 ? 0 : slot / 2 - 1; }
uint32_t LengthExtra(uint32_t slot) { return (slot < 6 || slot == 26) ? 0 : (slot - 2) / 4; }

} // namespace

QuantumEncoder::QuantumEncoder(int windowBits) : windowBits_(windowBits)
{
    positionBase_[0] = 0;
    // A slot covers 2^extra values, so the bases run 0, 1, 2, 3, 4, 6, 8, 12, 16, 24 and on. The
    // first 2 * windowBits slots cover exactly the window: 20 slots reach offset 1024.
    for (uint32_t s = 0; s + 1 < 42; s++) positionBase_[s + 1] = positionBase_[s] + (1u << PositionExtra(s));
    lengthBase_[0] = 0;
    // The bases end at 254 for slot 26, which has no extra bits and stands for length 259 alone.
    for (uint32_t s = 0; s + 1 < 27; s++) lengthBase_[s + 1] = lengthBase_[s] + (1u << LengthExtra(s));
    Reset();
}

void QuantumEncoder::InitModel(Model &m, uint32_t entries)
{
    m.entries = entries;
    m.shiftsLeft = 4;
    m.cum.resize(entries + 1);
    m.sym.resize(entries + 1);
    for (uint32_t i = 0; i <= entries; i++) {
        // cum falls from entries to 0, and the symbol at index i owns cum[i] - cum[i + 1], here 1.
        // The last entry must stay 0.
        m.cum[i] = entries - i;
        m.sym[i] = i;
    }
}

void QuantumEncoder::Reset()
{
    uint32_t w2 = 2u * (uint32_t)windowBits_;
    InitModel(selector_, 7);
    for (auto &m : literal_) InitModel(m, 64);
    InitModel(length_, 27);
    InitModel(position_[0], std::min(24u, w2));
    InitModel(position_[1], std::min(36u, w2));
    InitModel(position_[2], w2);
}

// Shrinks the counts once their total passes 3800. The first three calls after InitModel only
// halve and the fourth sorts by frequency; from then on every 50th call sorts.
void QuantumEncoder::Rescale(Model &m)
{
    uint32_t n = m.entries;
    if (--m.shiftsLeft) {
        for (uint32_t i = n; i-- > 0;) {
            m.cum[i] >>= 1;
            // Halving can make neighbours equal, which would leave a symbol no interval: 5 over 4
            // becomes 2 over 2 and is raised to 3 over 2. Going downwards, cum[i + 1] is already
            // final.
            if (m.cum[i] <= m.cum[i + 1]) m.cum[i] = m.cum[i + 1] + 1;
        }
        return;
    }
    m.shiftsLeft = 50;
    std::vector<uint32_t> freq(n);
    for (uint32_t i = 0; i < n; i++) freq[i] = (m.cum[i] - m.cum[i + 1] + 1) >> 1;
    // The order of symbols with equal counts depends on these exact swaps, so another sorting
    // method could put the model out of step with the decoder's.
    for (uint32_t i = 0; i < n; i++)
        for (uint32_t j = i + 1; j < n; j++)
            if (freq[j] > freq[i]) {
                std::swap(freq[i], freq[j]);
                std::swap(m.sym[i], m.sym[j]);
            }
    for (uint32_t i = n; i-- > 0;) m.cum[i] = freq[i] + m.cum[i + 1];
}

void QuantumEncoder::PutCodeBit(uint32_t bit)
{
    code_.push_back((uint8_t)bit);
    // Bits held back by the underflow case are the opposite of the bit that settles them.
    for (; pending_; pending_--) code_.push_back((uint8_t)!bit);
}

void QuantumEncoder::EncodeSymbol(Model &m, uint32_t symbol)
{
    uint32_t i = 0;
    while (m.sym[i] != symbol) i++;
    uint32_t total = m.cum[0];
    uint32_t range = high_ - low_ + 1;
    // Both ends come from the old low_ and range, so low_ is replaced only afterwards. The total
    // is at most 3800 here, so the product fits 32 bits.
    uint32_t newHigh = low_ + (m.cum[i] * range) / total - 1;
    uint32_t newLow = low_ + (m.cum[i + 1] * range) / total;
    high_ = newHigh & 0xFFFF;
    low_ = newLow & 0xFFFF;
    for (;;) {
        if (((low_ ^ high_) & 0x8000) == 0) {
            PutCodeBit(high_ >> 15);
        } else if ((low_ & 0x4000) && !(high_ & 0x4000)) {
            // The interval straddles the middle too closely to settle a bit. For example 0x7000 to
            // 0x8FFF widens to 0x6000 to 0x9FFF, with one more bit pending.
            pending_++;
            low_ &= 0x3FFF;
            high_ |= 0x4000;
        } else {
            break;
        }
        low_ = (low_ << 1) & 0xFFFF;
        high_ = ((high_ << 1) | 1) & 0xFFFF;
        shifts_++;
    }
    // Raising all entries up to i adds 8 to this symbol's count alone.
    for (uint32_t k = 0; k <= i; k++) m.cum[k] += 8;
    if (m.cum[0] > 3800) Rescale(m);
}

void QuantumEncoder::PutRaw(uint32_t value, uint32_t bits)
{
    // The decoder reads these after 16 + shifts code bits.
    if (bits) raw_.push_back({16 + shifts_, value, bits});
}

void QuantumEncoder::BeginFrame()
{
    low_ = 0;
    high_ = 0xFFFF;
    pending_ = 0;
    shifts_ = 0;
    code_.clear();
    raw_.clear();
}

void QuantumEncoder::Literal(uint8_t b)
{
    EncodeSymbol(selector_, b >> 6);
    EncodeSymbol(literal_[b >> 6], b & 63);
}

// Both refusals come before the first EncodeSymbol, so a false return leaves the models untouched.
// Length 20 at offset 100 codes selector 6, length slot 10 with raw 1 in 2 bits, then position
// slot 13 with raw 3 in 5 bits.
bool QuantumEncoder::Match(uint32_t length, uint32_t offset)
{
    uint32_t windowSize = 1u << windowBits_;
    if (offset < 1 || offset > windowSize || length < 3 || length > 259) return false;
    uint32_t v = offset - 1;
    int which = length == 3 ? 0 : length == 4 ? 1 : 2;
    Model &pos = position_[which];
    uint32_t slot = 0;
    while (slot + 1 < 42 && positionBase_[slot + 1] <= v) slot++;
    if (slot >= pos.entries) return false;
    EncodeSymbol(selector_, 4 + (uint32_t)which);
    if (which == 2) {
        uint32_t lv = length - 5, q = 0;
        while (q + 1 < 27 && lengthBase_[q + 1] <= lv) q++;
        EncodeSymbol(length_, q);
        PutRaw(lv - lengthBase_[q], LengthExtra(q));
    }
    EncodeSymbol(pos, slot);
    PutRaw(v - positionBase_[slot], PositionExtra(slot));
    return true;
}

std::vector<uint8_t> QuantumEncoder::EndFrame(uint32_t *bitsNeeded)
{
    // Settle a value inside the final interval: "01" or "10" and the
    // pending bits; then the decoder still reads 14 more bits before its
    // last renormalisation ends, so the code string is padded to 16 + shifts.
    pending_++;
    PutCodeBit(low_ >= 0x4000 ? 1 : 0);
    while (code_.size() < 16 + shifts_) code_.push_back(0);

    std::vector<uint8_t> out;
    uint32_t acc = 0, n = 0, total = 0;
    auto put = [&](uint32_t bit) {
        acc = (acc << 1) | bit;
        total++;
        if (++n == 8) {
            out.push_back((uint8_t)acc);
            acc = n = 0;
        }
    };
    size_t r = 0;
    // Raw bits go in front of the code bit whose index equals their count. The loop includes
    // code_.size() because values queued after the last shift belong behind the final code bit.
    for (size_t c = 0; c <= code_.size(); c++) {
        for (; r < raw_.size() && raw_[r].after == c; r++)
            for (uint32_t k = raw_[r].bits; k-- > 0;) put((raw_[r].value >> k) & 1);
        if (c < code_.size()) put(code_[c]);
    }
    if (bitsNeeded) *bitsNeeded = total;
    while (n) put(0);
    return out;
}

std::vector<CabWriteFrame> QuantumEncodeFolder(const std::vector<uint8_t> &data, int windowBits,
                                               const QuantumEncodeOptions &options)
{
    QuantumEncoder enc(windowBits);
    const uint32_t windowSize = 1u << windowBits;
    const size_t n = data.size();
    const uint32_t hashBits = 16;
    std::vector<int64_t> head(1u << hashBits, -1);
    std::vector<int64_t> prev(n, -1);
    auto hash = [&](size_t p) {
        uint32_t h = (uint32_t)data[p] << 16 | (uint32_t)data[p + 1] << 8 | data[p + 2];
        return (h * 2654435761u) >> (32 - hashBits);
    };
    size_t inserted = 0; // positions below this are in the chains
    auto insertUpTo = [&](size_t q) {
        for (; inserted < q; inserted++) {
            // The last two positions have no three bytes to hash, so they are passed over.
            if (inserted + 3 > n) continue;
            uint32_t h = hash(inserted);
            prev[inserted] = head[h];
            head[h] = (int64_t)inserted;
        }
    };
    // The longest match at p that can be coded and ends by end.
    auto find = [&](size_t p, size_t end, uint32_t &bestOff) {
        uint32_t bestLen = 0;
        if (options.maxChain <= 0 || p + 3 > end) return bestLen;
        insertUpTo(p);
        uint32_t limit = (uint32_t)std::min<size_t>(259, end - p);
        int chain = options.maxChain;
        for (int64_t c = head[hash(p)]; c >= 0 && chain-- > 0; c = prev[(size_t)c]) {
            uint32_t off = (uint32_t)(p - (size_t)c);
            // Chains run from the newest position to older ones, so every further candidate is
            // farther away still.
            if (off > windowSize) break;
            uint32_t len = 0;
            while (len < limit && data[(size_t)c + len] == data[p + len]) len++;
            // Lengths 3 and 4 have position models of fewer slots.
            if (len < 3 || (len == 3 && off > 4096) || (len == 4 && off > (1u << 18))) continue;
            // Only a strictly longer match replaces the best, so equal lengths keep the nearest
            // offset.
            if (len > bestLen) {
                bestLen = len;
                bestOff = off;
                if (len == limit) break;
            }
        }
        return bestLen;
    };

    std::vector<CabWriteFrame> frames;
    size_t p = 0;
    while (p < n) {
        size_t start = p;
        size_t end = std::min(n, p + options.frameSize);
        enc.BeginFrame();
        while (p < end) {
            uint32_t off = 0, nextOff = 0;
            uint32_t len = find(p, end, off);
            // One step of lazy matching: a longer match at the next byte
            // is worth a literal first.
            if (len >= 3 && len < 64 && find(p + 1, end, nextOff) > len) len = 0;
            if (len >= 3 && enc.Match(len, off)) {
                p += len;
            } else {
                enc.Literal(data[p]);
                p++;
            }
        }
        CabWriteFrame f;
        f.data = enc.EndFrame();
        // The size passes through 16 bits, so a frame must stay below 65536 bytes.
        f.uncompressedSize = (uint16_t)(end - start);
        frames.push_back(f);
    }
    return frames;
}
