// Inside the MSZIP decoder: the DEFLATE decoding state, the decoding tables
// and the two halves of the work (table build in mszip_tables.cpp, block
// decoding in mszip_inflate.cpp). Only mszip*.cpp and their tests include it.
#ifndef CAB_MSZIP_INFLATE_H
#define CAB_MSZIP_INFLATE_H

#include <stdint.h>

// One entry of a decoding table. `value` is the literal byte, the length or
// distance base, or, for a sub-table link, the index of the sub-table counted
// from the first entry of the first-level table, also for a sub-table linked
// from a sub-table (an index rather than a pointer keeps the entry at four
// bytes on every host).
struct HuffEntry {
    uint8_t bits;   // input bits this entry consumes: the code's bits (at
                    // this table's level), and for a base also its extra
                    // bits, which follow the code
    uint8_t op;     // see HUFF_OP_*: 0-13 extra bits of a base
    uint16_t value;
};

enum {
    HUFF_OP_END = 15,      // end of block
    HUFF_OP_LITERAL = 16,  // literal byte; 16 + n (n >= 1) links a sub-table of n index bits
    HUFF_OP_INVALID = 99   // no code reaches this entry
};

// Results of HuffBuild.
enum {
    HUFF_COMPLETE = 0,
    HUFF_INCOMPLETE = 1,      // bit patterns no code takes (a lone one-bit code is complete)
    HUFF_OVERSUBSCRIBED = 2,  // more codes of some length than the shorter ones leave room for
    HUFF_NO_SPACE = 3         // the next table would not fit into the space
};

// The dynamic tables live in the state: the code-length table and then the
// literal/length table in the first part, the distance table in the last.
// The first levels are 10 bits (literal/length) and 8 bits (distance) wide,
// so that nearly every code resolves with one lookup. The parts are sized
// for the worst complete code, so that no valid stream is refused for want
// of table space: counted over every complete canonical code, the most a
// literal/length code of 286 symbols can need on a 10-bit first level is
// 1332 entries (3 codes of 2 bits, 1 of 3, 233 of 11, 45 of 12, 1 of 13 and
// 14, 2 of 15), the most a distance code of 30 symbols can need on an
// 8-bit level is 400 (3 of 2 bits, 1 of 3, 4, 5, 13 of 9, 5 of 10, 1 of 11
// to 14, 2 of 15). Sub-tables of both then take at most 7 index bits, never
// more than the first level. Together that is less than the 852 + 1144
// entries of 9- and 6-bit first levels.
enum {
    MSZIP_LITLEN_BITS = 10,
    MSZIP_DIST_BITS = 8,
    MSZIP_LITLEN_SPACE = 1332,
    MSZIP_DIST_SPACE = 400,
    MSZIP_TABLE_SPACE = MSZIP_LITLEN_SPACE + MSZIP_DIST_SPACE,
    MSZIP_WINDOW = 32768   // the output buffer, which is also the history
};

// The bit buffer is one machine word: wide refills cost one load on 64-bit
// hosts and stay cheap on i686. MSZIP_NARROW_BITS forces 32 bits so that the
// tests can run the i686 refill paths on the host as well.
#if defined(MSZIP_NARROW_BITS)
typedef uint32_t MszipBits;
#else
typedef uintptr_t MszipBits;
#endif

// Decoding state of one frame. Everything but the table space is set up
// afresh by every MszipDecompress call.
struct InflateState {
    uint32_t lastBlock;       // final-block bit of the block being decoded
    const uint8_t *input;     // first byte behind "CK"
    uint8_t *outputCursor;    // where the next output byte goes
    uint8_t *windowStart;     // first byte of the output buffer
    uint32_t inputLength;     // bytes behind "CK"
    uint32_t inputPosition;   // bytes taken into the bit buffer, the zeros
                              // supplied past the end counted as well
    uint32_t room;            // output bytes still allowed in this call
    uint32_t maximumOutput;   // copied from the handle record
    MszipBits bitBuffer;      // bits not yet consumed, next bit lowest
    uint32_t bitCount;        // valid bits in bitBuffer
    HuffEntry tableSpace[MSZIP_TABLE_SPACE];
};

// Builds a decoding table for `count` code lengths into `space` (at most
// `spaceSize` entries). Symbols below `literals` are literal-like (256 among
// them is the end of block); symbol s >= literals gets base[s - literals]
// and extra[s - literals]. *lookupBits: in the wanted first-level bits, out
// the bits used. *table receives the first-level table. Returns HUFF_*.
int HuffBuild(const uint8_t *lengths, unsigned count, unsigned literals,
              const uint16_t *base, const uint8_t *extra, HuffEntry *space,
              unsigned spaceSize, const HuffEntry **table, unsigned *lookupBits);

// Widens a table of *lookupBits index bits that has no sub-tables (its
// longest code is *lookupBits long) to `wanted` bits, so that a decoder can
// index it with a fixed number of bits; 2^wanted entries must fit its
// space. A table as wide or wider stays as it is.
void HuffWiden(HuffEntry *table, unsigned *lookupBits, unsigned wanted);

// The RFC 1951 numbers the tables are built from.
extern const uint8_t kCodeLengthOrder[19];
extern const uint16_t kLengthBase[31];
extern const uint8_t kLengthExtra[31];
extern const uint16_t kDistanceBase[30];
extern const uint8_t kDistanceExtra[30];
extern const uint32_t kBitMask[17];

// The fixed literal/length and distance tables (codes of up to 9 and 5
// bits, widened to MSZIP_LITLEN_BITS and MSZIP_DIST_BITS), shared by every
// decoder of the process; MszipBuildFixedTables builds them the first time
// it is called.
struct MszipFixedTables {
    const HuffEntry *litLen;
    const HuffEntry *distance;
    unsigned litLenBits;
    unsigned distanceBits;
};
void MszipBuildFixedTables(void);
const MszipFixedTables *MszipFixed(void);

// Decodes the blocks of the frame set up in `s` until the final block has
// ended or the room is used up. 0 on success, nonzero on any failure.
int InflateFrame(InflateState *s);

#endif
