/*
 * Makes repeatable bytes from a kind, a size and a seed; MakeData picks the generator. The first
 * four kinds draw from one Rng, the next four start their own Rng32 from the seed, and Lettered
 * steps a multiplier of its own. Most append to a vector until it reaches the size and then cut
 * the excess. Every draw advances the state, so adding, dropping or reordering one changes the
 * bytes after it.
 */
#include "test_data.h"

#include <string.h>

#include <string>

namespace {

struct Rng : TestRng {
    explicit Rng(uint32_t seed) : TestRng(seed, 16) {}
    // Skewed towards small values, like word and opcode frequencies.
    uint32_t Skewed(uint32_t n)
    {
        // u is a 24-bit fraction from 0 to just under 1, so the result stays below n. Cubing pulls
        // it down: with n = 600 and u = 0.5 the result is 75, so half the draws fall in the lowest
        // eighth.
        double u = (Next() & 0xFFFFFF) / 16777216.0;
        return (uint32_t)(n * u * u * u);
    }
};

Bytes Text(size_t size, Rng &r)
{
    static const char *syllables[] = {"the", "an", "ing", "er", "tion", "re", "con", "st", "al", "ed",
                                      "ou",  "pro", "ly", "ex", "in",  "de", "com", "a", "o", "is",
                                      "ar",  "ment", "ble", "for", "ver", "ter", "per", "mi", "na", "se"};
    std::vector<std::string> words;
    for (int i = 0; i < 600; i++) {
        std::string w;
        int n = 1 + (int)(r.Next() % 3);
        while (n--) w += syllables[r.Next() % 30];
        words.push_back(w);
    }
    Bytes out;
    size_t column = 0;
    bool capital = true;
    while (out.size() < size) {
        std::string w = words[r.Skewed(600)];
        if (capital) w[0] = (char)(w[0] - 32);
        capital = false;
        uint32_t p = r.Next() % 100;
        if (p < 8) w += ",";
        else if (p < 14) { w += "."; capital = true; }
        if (column + w.size() > 72) {
            out.push_back('\n');
            column = 0;
        } else if (column) {
            out.push_back(' ');
            column++;
        }
        out.insert(out.end(), w.begin(), w.end());
        column += w.size();
    }
    out.resize(size);
    return out;
}

// Something like a program image: instructions drawn from a skewed set of
// byte patterns with varying operands, tables of ascending 32-bit words,
// names, and zero padding.
Bytes Binary(size_t size, Rng &r)
{
    std::vector<Bytes> ops;
    for (int i = 0; i < 300; i++) {
        Bytes op(1 + r.Next() % 4);
        for (auto &b : op) b = (uint8_t)(r.Skewed(256));
        ops.push_back(op);
    }
    Bytes out;
    uint32_t address = 0x00401000;
    while (out.size() < size) {
        // Of 100 draws about 80 give code, 10 an address table, 6 names and 4 padding; these are
        // shares of blocks, not of bytes.
        uint32_t kind = r.Next() % 100;
        if (kind < 80) {
            for (int n = 0; n < 64; n++) {
                const Bytes &op = ops[r.Skewed(300)];
                out.insert(out.end(), op.begin(), op.end());
                // Values 0 and 3 add no operand. 1 adds one byte, a multiple of 4 up to 252; 2
                // adds a 32-bit address, low byte first, at most 65520 above the current one.
                uint32_t operand = r.Next() % 4;
                if (operand == 1) out.push_back((uint8_t)(r.Skewed(64) * 4));
                if (operand == 2) {
                    uint32_t a = address + r.Skewed(4096) * 16;
                    for (int k = 0; k < 4; k++) out.push_back((uint8_t)(a >> (8 * k)));
                }
            }
        } else if (kind < 90) {
            for (int n = 0; n < 32; n++) {
                // address carries over between blocks, so a table continues above the last one and
                // later code refers to addresses from there on.
                address += 4 + r.Skewed(64);
                for (int k = 0; k < 4; k++) out.push_back((uint8_t)(address >> (8 * k)));
            }
        } else if (kind < 96) {
            for (int n = 0; n < 8; n++) {
                for (uint32_t k = 0, len = 4 + r.Next() % 12; k < len; k++) out.push_back((uint8_t)('a' + r.Skewed(26)));
                out.push_back(0);
            }
        } else {
            out.insert(out.end(), r.Next() % 512, 0);
        }
    }
    out.resize(size);
    return out;
}

Bytes Random(size_t size, Rng &r)
{
    Bytes out(size);
    for (auto &b : out) b = (uint8_t)r.Next();
    return out;
}

// Runs of one byte and repeats of short patterns.
Bytes Runs(size_t size, Rng &r)
{
    Bytes out;
    while (out.size() < size) {
        uint32_t len = 1 + r.Next() % 300;
        if (r.Next() % 2) {
            out.insert(out.end(), len, (uint8_t)r.Next());
        } else {
            uint8_t pattern[7];
            // The period is 2 to 7, which pattern can hold; all seven bytes are drawn whatever the
            // period.
            uint32_t period = 2 + r.Next() % 6;
            for (auto &b : pattern) b = (uint8_t)r.Next();
            for (uint32_t i = 0; i < len; i++) out.push_back(pattern[i % period]);
        }
    }
    out.resize(size);
    return out;
}


// The generator of the Words, Records, X86 and LongRuns kinds.
struct Rng32 {
    // Must not be 0: the shifts and xors would then return 0 for ever. The constant each caller
    // adds makes seed 0 usable.
    uint32_t s;
    uint32_t Next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
};

Bytes Words(size_t n, uint32_t seed)
{
    static const char *words[] = {"the", "editor", "opens", "a", "file", "and", "saves", "it",
                                  "with", "macros", "Scrivlet", "window", "text", "line",
                                  "search", "replace", "of", "to", "in", "setup"};
    Rng32 r{seed * 2654435761u + 1};
    Bytes out;
    while (out.size() < n) {
        const char *w = words[r.Below(20)];
        out.insert(out.end(), w, w + strlen(w));
        uint32_t k = r.Below(16);
        out.push_back(k == 0 ? '\n' : k == 1 ? ',' : k == 2 ? '.' : ' ');
    }
    out.resize(n);
    return out;
}

Bytes Records(size_t n, uint32_t seed)
{
    Rng32 r{seed * 3266489917u + 3};
    Bytes out;
    uint32_t counter = 0;
    while (out.size() < n) {
        uint32_t kind = r.Below(4);
        uint8_t rec[16];
        uint32_t a = counter++, b = r.Below(256), c = r.Below(1 << 20);
        memcpy(rec, &a, 4);
        memcpy(rec + 4, &b, 4);
        memcpy(rec + 8, &c, 4);
        rec[12] = (uint8_t)kind;
        rec[13] = rec[14] = rec[15] = 0;
        // Kind 3 leaves out the last four bytes, the kind itself among them, so the record length
        // varies.
        out.insert(out.end(), rec, rec + (kind == 3 ? 12 : 16));
        if (r.Below(64) == 0) {  // copy an old stretch, far back
            size_t len = 16 + r.Below(300);
            // The stretch must lie wholly in what is already written, and the bound passed to
            // Below must not be 0, as it divides by it. With 1000 bytes and len 100, from is at
            // most 899 and the copy ends at index 998.
            if (out.size() > len + 1) {
                size_t from = r.Below((uint32_t)(out.size() - len));
                for (size_t i = 0; i < len; i++) out.push_back(out[from + i]);
            }
        }
    }
    out.resize(n);
    return out;
}

Bytes X86(size_t n, uint32_t seed)
{
    Rng32 r{seed * 668265263u + 11};
    Bytes out;
    uint32_t targets[32];
    // Targets are drawn within the output, so they depend on n: a shorter result need not be the
    // start of a longer one. An n of 0 becomes 1 because Below divides by it.
    for (auto &t : targets) t = r.Below((uint32_t)(n ? n : 1));
    static const uint8_t ops[] = {0x55, 0x8B, 0xEC, 0x83, 0xC4, 0x89, 0x45, 0xFC, 0x50, 0x5D, 0xC3};
    while (out.size() < n) {
        if (r.Below(4) == 0) {
            // The distance is counted from the E8 byte itself, so one target gives different
            // operands at different places: target 1000 gives 800 at position 200 and 400 at
            // position 600.
            int32_t rel = (int32_t)targets[r.Below(32)] - (int32_t)out.size();
            if (r.Below(8) == 0) rel = -(int32_t)r.Below(0x7FFFFFFF);  // far call
            out.push_back(0xE8);
            for (int b = 0; b < 4; b++) out.push_back((uint8_t)((uint32_t)rel >> (8 * b)));
        } else {
            out.push_back(ops[r.Below(sizeof ops)]);
        }
    }
    out.resize(n);
    return out;
}

// Neighbouring runs can draw the same value and join, so a stretch of one byte can exceed 5000.
Bytes LongRuns(size_t n, uint32_t seed)
{
    Rng32 r{seed * 374761393u + 5};
    Bytes out;
    while (out.size() < n) out.insert(out.end(), 1 + r.Below(5000), (uint8_t)r.Below(4));
    out.resize(n);
    return out;
}

Bytes Lettered(size_t size, uint32_t seed)
{
    Bytes out(size);
    uint32_t x = seed + 7;
    for (size_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345u;
        // The bits are taken from 16 up because the low bits of such a generator repeat after few
        // steps.
        out[i] = (i % 3) ? (uint8_t)('a' + (x >> 16) % 7) : (uint8_t)(x >> 16);
    }
    return out;
}

}  // namespace

const char *DataKindName(DataKind kind)
{
    switch (kind) {
    case DataKind::Text: return "text";
    case DataKind::Binary: return "binary";
    case DataKind::Random: return "random";
    case DataKind::Runs: return "runs";
    case DataKind::Words: return "words";
    case DataKind::Records: return "records";
    case DataKind::X86: return "x86";
    case DataKind::LongRuns: return "longruns";
    case DataKind::Lettered: return "lettered";
    }
    return "?";
}

Bytes MakeData(DataKind kind, size_t size, uint32_t seed)
{
    Rng r(seed);
    switch (kind) {
    case DataKind::Text: return Text(size, r);
    case DataKind::Binary: return Binary(size, r);
    case DataKind::Random: return Random(size, r);
    case DataKind::Runs: return Runs(size, r);
    case DataKind::Words: return Words(size, seed);
    case DataKind::Records: return Records(size, seed);
    case DataKind::X86: return X86(size, seed);
    case DataKind::LongRuns: return LongRuns(size, seed);
    case DataKind::Lettered: return Lettered(size, seed);
    }
    return Bytes();
}

