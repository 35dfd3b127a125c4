// An LZX encoder for tests and tools: turns a folder's data into the frames
// of an LZX folder (one CFDATA payload per 32768 bytes of output, the last
// one shorter), ready for the cabinet writer (typeCompress 3 | bits << 8).
//
// It is a test writer first: a hash-chain LZ77 matcher, the three repeated
// offsets, verbatim, aligned offset and uncompressed blocks of any sizes
// (blocks span frames, frames hold several blocks), length trees sent as
// pretree-coded differences with the run codes 17, 18 and 19,
// length-limited canonical codes, and the optional x86 call translation.
// Speed is secondary.
#ifndef TOOLS_LZXENC_H
#define TOOLS_LZXENC_H

#include <stdint.h>
#include <vector>

#include "cabwrite.h"

enum { LZXENC_VERBATIM = 1, LZXENC_ALIGNED = 2, LZXENC_UNCOMPRESSED = 3 };

struct LzxEncodeOptions {
    // Block types and sizes (output bytes), each list cycled block by block;
    // a size of 0 makes an empty block (not emitted at the very end).
    std::vector<int> blockTypes{LZXENC_VERBATIM};
    std::vector<uint32_t> blockSizes{32768};
    // Call translation: header bit set and the forward E8 translation applied
    // (a size below 2^31, as the translation needs).
    bool translate = false;
    uint32_t translationSize = 12000000;
    // Matcher: candidates tried per position (0: literals and repeats only).
    int maxChain = 48;
    bool useRepeats = true;        // code repeated offsets with slots 0-2
    bool zeroRunsAs19 = false;     // code runs of 4-5 zero lengths with 19
    // When set, uncompressed block headers carry these three values as R0-R2
    // (the decoder takes them over) instead of the current offsets.
    std::vector<uint32_t> uncompressedRepeats;
};

// What the encoder used: lets tests prove that a round trip exercised a feature.
struct LzxEncodeStats {
    uint32_t blocks[4] = {0, 0, 0, 0};    // by type
    uint32_t pretreeRuns[3] = {0, 0, 0};  // codes 17, 18, 19
    uint32_t repeatSlots[3] = {0, 0, 0};  // matches coded with slots 0, 1, 2
    uint32_t matches = 0;
    uint32_t alignedOffsets = 0;          // offsets with an aligned symbol
    uint32_t longestMatch = 0;
    uint32_t largestSlot = 0;
    uint32_t longestCode = 0;             // of the main and length trees
    uint32_t translatedCalls = 0;
};

// windowBits 15 to 21. Empty data gives no frames.
std::vector<CabWriteFrame> LzxEncodeFolder(const std::vector<uint8_t> &data, int windowBits,
                                           const LzxEncodeOptions &options,
                                           LzxEncodeStats *stats = nullptr);

// The forward call translation of one frame (exposed for tests): bytes at
// folder offset framePos; the last 10 bytes are left.
uint32_t LzxEncodeTranslate(uint8_t *bytes, uint32_t len, uint32_t framePos,
                            uint32_t translationSize);

// A canonical code with lengths of at most maxLength for the frequencies
// (0: symbol unused). One used symbol gets a partner of length 1, so that
// the code is complete; none gives all lengths 0.
std::vector<uint8_t> LzxEncodeCodeLengths(const std::vector<uint32_t> &freq, int maxLength);

// MSB-first 16-bit little-endian words, as the decoder reads them.
struct LzxBitWriter {
    std::vector<uint8_t> bytes;
    uint32_t word = 0;
    int bits = 0;  // bits in word
    void Put(uint32_t value, int n);
    // Zero bits up to the next 16-bit boundary (none when already on one).
    void Align();
};

#endif
