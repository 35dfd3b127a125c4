// MSZIP for the tests and the benchmark: frames made by zlib, a folder
// decoder over MszipDecompress, and a bit writer for hand-built frames.
#ifndef TESTS_SUPPORT_MSZIP_FRAMES_H
#define TESTS_SUPPORT_MSZIP_FRAMES_H

#include <stdint.h>

#include <string>
#include <vector>

#include "canonical.h"
#include "test_data.h"

// ---- Frames made by zlib (raw DEFLATE, window bits -15) ------------------------
// Chained: one deflate stream over the folder, sync-flushed every 32768
// bytes, so that frames refer back into earlier ones; a frame that would
// not fit into 32780 bytes is stored instead and the stream starts over
// with the last 32768 bytes as its dictionary. Independent: every frame a
// stream of its own. Each frame starts with "CK". A folder of 0 bytes gives
// one frame that decodes to nothing.
std::vector<Bytes> ZlibFrames(const Bytes &data, int level, int strategy, bool chained);
// How many frames of the last ZlibFrames call had to be stored.
extern int gStoredFallbacks;

// ---- Decoding ----------------------------------------------------------------
// Creates a decoder with malloc/free and decodes the frames in order into one
// 32768-byte buffer, as the engine does. Returns the first status that is
// not DEC_OK (with the frame's index in *failedFrame) or DEC_OK.
int DecodeFrames(const std::vector<Bytes> &frames, Bytes *out, size_t *failedFrame = 0);

// ---- Hand-built DEFLATE ----------------------------------------------------------
struct BitWriter {
    Bytes bytes;
    BitWriter()
    {
        bytes.push_back('C');
        bytes.push_back('K');
    }
    unsigned used = 0;  // bits used in the last byte (0: start a new one)
    // `n` bits of `value`, lowest first (header fields, extra bits).
    void Put(uint32_t value, unsigned n);
    // A Huffman code of `n` bits, most significant bit first.
    void Code(uint32_t code, unsigned n);
    void AlignToByte() { used = 0; }
    void Byte(uint8_t b) { AlignToByte(); bytes.push_back(b); }
};


// Writes the header of a dynamic block (the final bit and type included):
// the code-length code gives symbols 0-15 four bits each, so every length
// goes out as it is, without repeats. Returns the literal/length and
// distance codes to write the block's symbols with.
struct DynamicCodes {
    std::vector<uint8_t> litLengths, distLengths;
    std::vector<uint32_t> lit, dist;
    void Literal(BitWriter &w, unsigned symbol) const { w.Code(lit[symbol], litLengths[symbol]); }
    void Distance(BitWriter &w, unsigned symbol) const { w.Code(dist[symbol], distLengths[symbol]); }
};
DynamicCodes PutDynamicHeader(BitWriter &w, bool final, const std::vector<uint8_t> &litLengths,
                              const std::vector<uint8_t> &distLengths);

// Fixed-code symbols.
void PutFixedLiteral(BitWriter &w, unsigned symbol);     // 0-287
void PutFixedDistance(BitWriter &w, unsigned symbol);    // 0-31
// A match of `length` (3-258) at `distance` (1-32768) in a fixed block.
void PutFixedMatch(BitWriter &w, unsigned length, unsigned distance);

#endif
