// Deterministic test data for the decoders, the encoders and the benchmarks:
// for a kind, a size and a seed, always the same bytes.
#ifndef TESTS_SUPPORT_TEST_DATA_H
#define TESTS_SUPPORT_TEST_DATA_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

typedef std::vector<uint8_t> Bytes;

enum class DataKind {
    Text,      // prose of made-up words, lines of 72 columns
    Binary,    // something like a program image: opcodes, address tables, names, padding
    Random,    // incompressible
    Runs,      // runs of one byte and repeats of short patterns
    Words,     // a 20-word vocabulary, few distinct strings
    Records,   // 12- and 16-byte records with far repeats of old stretches
    X86,       // code-like bytes rich in E8 calls to near and far targets
    LongRuns,  // runs of up to 5000 bytes of four values
    Lettered,  // every third byte random, the others one of the letters a-g
};
const char *DataKindName(DataKind kind);
Bytes MakeData(DataKind kind, size_t size, uint32_t seed = 1);

// A small deterministic generator (xorshift64) for tests that draw their own
// cases: sizes, offsets, bits to flip. `shift` picks which 32 bits of the
// state are returned (the data generators take other bits than the tests,
// which keeps the bytes each has always made).
struct TestRng {
    uint64_t s;
    unsigned shift;
    explicit TestRng(uint64_t seed, unsigned shift = 11) : s(seed * 0x9E3779B97F4A7C15ull + 1), shift(shift) {}
    uint32_t Next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (uint32_t)(s >> shift);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
};

#endif
