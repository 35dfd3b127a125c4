/*
 * Decodes Quantum frames with an adaptive arithmetic coder. Frame loads 16 bits of code value,
 * then Symbol yields a selector that leads to a literal or to a match, whose length and offset are
 * built from further symbols and raw bits. Literal and Match write each byte to both the output
 * and the window. Window, write position and models carry over between frames while the bit reader
 * and the interval start afresh, so frames must come in order.
 */
#include "quantum_reference.h"

namespace {

const uint8_t kPositionExtra[42] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,
                                    6,  6,  7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12,
                                    13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18, 19, 19};
const uint8_t kLengthExtra[27] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                  3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

} // namespace

QuantumReference::QuantumReference(int windowBits)
    : windowBits_(windowBits), windowSize_(1u << windowBits), window_(windowSize_, 0)
{
    // Slot s starts at base_[s] and covers 1 << kPositionExtra[s] values: the bases run 0, 1, 2,
    // 3, 4, 6, 8, so slot 5 covers 6 and 7. InitModels reads base_, so the tables come first.
    base_[0] = 0;
    for (int s = 0; s < 41; s++) base_[s + 1] = base_[s] + (1u << kPositionExtra[s]);
    lengthBase_[0] = 0;
    for (int s = 0; s < 26; s++) lengthBase_[s + 1] = lengthBase_[s] + (1u << kLengthExtra[s]);
    InitModels();
}

void QuantumReference::Reset()
{
    position_ = 0;
    InitModels();
}

void QuantumReference::InitModel(Model &m, uint32_t entries)
{
    m.entries = entries;
    m.shiftsLeft = 4;
    m.cumFreq.assign(entries + 1, 0);
    m.sym.assign(entries + 1, 0);
    for (uint32_t i = 0; i <= entries; i++) {
        // Falling sums give every symbol frequency 1; the final 0 is what stops the search in
        // Symbol.
        m.cumFreq[i] = entries - i;
        m.sym[i] = i;
    }
}

void QuantumReference::InitModels()
{
    auto slots = [&](uint32_t limit) {
        uint32_t n = 0;
        // A window of 1024 bytes gets 20 slots, as base_[20] is 1024; the limit 4096 allows at
        // most 24.
        for (uint32_t s = 0; s < 42; s++)
            if (base_[s] < limit && base_[s] < windowSize_) n++;
        return n;
    };
    InitModel(selector_, 7);
    for (Model &m : literal_) InitModel(m, 64);
    InitModel(length_, 27);
    InitModel(position_4_, slots(4096));
    InitModel(position_5_, slots(1u << 18));
    InitModel(position_6_, slots(windowSize_));
}

void QuantumReference::Rescale(Model &m)
{
    std::vector<uint32_t> &c = m.cumFreq;
    // Starting from 4, three calls halve and the fourth sorts; from 50 on, 49 halvings come
    // between sorts.
    m.shiftsLeft--;
    if (m.shiftsLeft != 0) {
        for (int i = (int)m.entries - 1; i >= 0; i--) {
            c[i] = c[i] >> 1;
            // Sums must stay strictly falling, or a symbol could no longer be coded: 9 and 8 both
            // halve to 4, so the first becomes 5.
            if (c[i] <= c[i + 1]) c[i] = c[i + 1] + 1;
        }
        return;
    }
    m.shiftsLeft = 50;
    for (uint32_t i = 0; i < m.entries; i++) c[i] = (c[i] - c[i + 1] + 1) >> 1;
    // The order left among equal frequencies depends on this exact exchange sort: 2, 2, 3 swaps
    // the first and last, which reverses the two equal ones. A stable sort would decode
    // differently.
    for (uint32_t i = 0; i < m.entries; i++)
        for (uint32_t j = i + 1; j < m.entries; j++)
            if (c[j] > c[i]) {
                std::swap(c[i], c[j]);
                std::swap(m.sym[i], m.sym[j]);
            }
    for (int i = (int)m.entries - 1; i >= 0; i--) c[i] = c[i] + c[i + 1];
}

uint32_t QuantumReference::Bit()
{
    if (bitCount_ == 0) {
        if (inAvail_ == 0) {
            // The missing bits read as zeros, so the current token still completes before Frame
            // stops and reports failure.
            exhausted_ = true;
            return 0;
        }
        bitByte_ = *in_++;
        inAvail_--;
        bitCount_ = 8;
    }
    bitByte_ <<= 1;
    bitCount_--;
    return (bitByte_ >> 8) & 1;
}

uint32_t QuantumReference::Bits(uint32_t n)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; i++) v = (v << 1) | Bit();
    return v;
}

uint32_t QuantumReference::Symbol(Model &m)
{
    std::vector<uint32_t> &c = m.cumFreq;
    uint32_t total = c[0];
    uint32_t range = (uint32_t)high_ - low_ + 1;
    uint32_t f = (((uint32_t)value_ - low_ + 1) * total - 1) / range;
    // Kept to 16 bits and sign-extended: from 0x8000 up it becomes a huge unsigned number, and the
    // search stops at index 0.
    f = (uint32_t)(int32_t)(int16_t)(uint16_t)f;
    uint32_t i = 0;
    while (c[i + 1] > f) i++;
    uint32_t sym = m.sym[i];
    uint32_t low = low_;
    high_ = (uint16_t)(low + (c[i] * range) / total - 1);
    low_ = (uint16_t)(low + (c[i + 1] * range) / total);
    for (;;) {
        if ((low_ & 0x8000) != (high_ & 0x8000)) {
            // The interval straddles the middle with low at 01... and high at 10...; dropping the
            // second bit widens it: 0x7FFF and 0x8000 become 0x7FFE and 0x8001.
            if ((low_ & 0x4000) && !(high_ & 0x4000)) {
                value_ ^= 0x4000;
                low_ &= 0x3FFF;
                high_ |= 0x4000;
            } else {
                break;
            }
        }
        low_ = (uint16_t)(low_ << 1);
        high_ = (uint16_t)((high_ << 1) | 1);
        value_ = (uint16_t)((value_ << 1) | Bit());
    }
    // Raising all sums up to i adds 8 to the frequency of entry i alone. The symbol was fetched
    // earlier because Rescale may move it.
    for (uint32_t j = 0; j <= i; j++) c[j] += 8;
    if (c[0] > 3800) Rescale(m);
    return sym;
}

void QuantumReference::Literal(uint8_t b)
{
    remaining_--;
    window_[position_ & (windowSize_ - 1)] = b;
    position_++;
    *out_++ = b;
}

void QuantumReference::Match(uint32_t length, uint32_t offset)
{
    // A match that does not fit is not copied even in part; it ends the frame as failed.
    if (remaining_ < length) {
        overrun_ = true;
        remaining_ = 0;
        return;
    }
    remaining_ -= length;
    uint32_t source = (position_ - offset) & (windowSize_ - 1);
    // Going byte by byte lets a match read its own output: offset 1 repeats the last byte length
    // times.
    for (uint32_t k = 0; k < length; k++) {
        uint8_t b = window_[source];
        source = (source + 1) & (windowSize_ - 1);
        window_[position_ & (windowSize_ - 1)] = b;
        position_++;
        *out_++ = b;
    }
}

bool QuantumReference::Frame(const uint8_t *input, uint32_t inputSize, uint8_t *out, uint32_t size,
                             uint32_t *produced)
{
    remaining_ = size;
    out_ = out;
    overrun_ = false;
    in_ = input;
    inAvail_ = inputSize;
    exhausted_ = false;
    bitCount_ = 0;
    // Read even for a frame of size 0, which therefore fails on less than two bytes of input.
    value_ = (uint16_t)Bits(16);
    low_ = 0;
    high_ = 65535;
    while (remaining_ > 0 && !exhausted_) {
        uint32_t s = Symbol(selector_);
        if (s < 4) {
            Literal((uint8_t)(Symbol(literal_[s]) + 64 * s));
            continue;
        }
        uint32_t length;
        Model *positions;
        if (s == 4) {
            length = 3;
            positions = &position_4_;
        } else if (s == 5) {
            length = 4;
            positions = &position_5_;
        } else {
            uint32_t q = Symbol(length_);
            // Lengths run from 5 to 259: symbol 6 has base 6 and one extra bit, giving 11 or 12,
            // and symbol 26 gives 254 + 5.
            length = lengthBase_[q] + Bits(kLengthExtra[q]) + 5;
            positions = &position_6_;
        }
        uint32_t p = Symbol(*positions);
        uint32_t offset = base_[p] + Bits(kPositionExtra[p]) + 1;
        Match(length, offset);
    }
    if (produced) *produced = (uint32_t)(out_ - out);
    return !exhausted_ && !overrun_;
}
