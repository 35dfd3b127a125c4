// Decoding tables of the MSZIP decoder: the numbers of RFC 1951, the build
// of a table from code lengths, and the process-wide fixed tables.
#include "mszip_inflate.h"

#include <string.h>

// Order in which a dynamic block sends the code-length code lengths.
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Literal/length codes 257 to 285; 286 and 287 are never valid.
const uint16_t kLengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                  35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint8_t kLengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                  3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, HUFF_OP_INVALID, HUFF_OP_INVALID};

// Distance codes 0 to 29.
const uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

const uint32_t kBitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                               0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

enum { MAX_CODE_BITS = 16, MAX_SYMBOLS = 288 };

static const HuffEntry kInvalid = {0, HUFF_OP_INVALID, 0};  // bits, op, value

// The low `bits` bits of `code`, in the opposite order. DEFLATE sends a
// Huffman code from its most significant bit, and the bit reader hands out
// the earliest bit lowest, so a table is indexed by the reversed code. The
// 16 bits are reversed by swapping halves of ever smaller groups (bits,
// pairs, nibbles, bytes); the wanted bits are then the top `bits` of them.
static inline unsigned Reverse(unsigned code, unsigned bits)
{
    unsigned r = code & 0xFFFF;
    r = (r & 0x5555) << 1 | (r >> 1 & 0x5555);
    r = (r & 0x3333) << 2 | (r >> 2 & 0x3333);
    r = (r & 0x0F0F) << 4 | (r >> 4 & 0x0F0F);
    r = (r & 0x00FF) << 8 | r >> 8;
    return r >> (16 - bits);
}

static HuffEntry EntryFor(unsigned symbol, unsigned bits, unsigned literals, const uint16_t *base,
                          const uint8_t *extra)
{
    HuffEntry e;
    e.bits = (uint8_t)bits;
    if (symbol < literals) {
        e.op = symbol == 256 ? HUFF_OP_END : HUFF_OP_LITERAL;
        e.value = (uint16_t)symbol;
    } else {
        e.op = extra[symbol - literals];
        e.value = base[symbol - literals];
        // A base consumes its extra bits as well, so that a decoder drops
        // the code and the extra bits at once.
        if (e.op <= 13) e.bits = (uint8_t)(bits + e.op);
    }
    return e;
}

// Writes `e` into every entry of `t` (of 2^tableBits entries) whose low
// `codeBits` index bits are `reversed`.
static void Spread(HuffEntry *t, unsigned tableBits, unsigned reversed, unsigned codeBits, HuffEntry e)
{
    for (unsigned i = reversed; i < (1u << tableBits); i += 1u << codeBits) t[i] = e;
}

int HuffBuild(const uint8_t *lengths, unsigned count, unsigned literals, const uint16_t *base,
              const uint8_t *extra, HuffEntry *space, unsigned spaceSize, const HuffEntry **table,
              unsigned *lookupBits)
{
    // Counted into two lists, even and odd symbols: runs of equal lengths
    // are common, and one list would make each count wait for the last.
    unsigned lengthCount[MAX_CODE_BITS + 1] = {0}, oddCount[MAX_CODE_BITS + 1] = {0};
    for (unsigned s = 0; s + 1 < count; s += 2) {
        lengthCount[lengths[s]]++;
        oddCount[lengths[s + 1]]++;
    }
    if (count & 1) lengthCount[lengths[count - 1]]++;
    for (unsigned len = 0; len <= MAX_CODE_BITS; len++) lengthCount[len] += oddCount[len];

    // No codes at all: a table whose one entry is invalid, so that looking
    // anything up in it fails.
    if (lengthCount[0] == count) {
        if (spaceSize < 1) return HUFF_NO_SPACE;
        space[0] = kInvalid;
        *table = space;
        *lookupBits = 0;
        return HUFF_COMPLETE;
    }

    unsigned shortest = 1, longest = MAX_CODE_BITS;
    while (lengthCount[shortest] == 0) shortest++;
    while (lengthCount[longest] == 0) longest--;
    unsigned root = *lookupBits;
    if (root < shortest) root = shortest;
    if (root > longest) root = longest;
    *lookupBits = root;

    // Bit patterns left over after each length; negative means more codes
    // than patterns.
    int left = 1;
    for (unsigned len = 1; len <= MAX_CODE_BITS; len++) {
        left <<= 1;
        left -= (int)lengthCount[len];
        if (left < 0) return HUFF_OVERSUBSCRIBED;
    }

    // Canonical codes (RFC 1951, 3.2.2): the symbols sorted by length and
    // then by value, which is the order of their codes, so that the code of
    // the symbol at place k of `sorted` is the first code of its length plus
    // its place among that length (CODE_AT).
    unsigned used = count - lengthCount[0];
    unsigned firstCode[MAX_CODE_BITS + 1], firstPlace[MAX_CODE_BITS + 1], offset[MAX_CODE_BITS + 1];
    firstCode[1] = 0;
    firstPlace[1] = 0;
    for (unsigned len = 1; len <= MAX_CODE_BITS; len++) {
        if (len > 1) {
            firstCode[len] = (firstCode[len - 1] + lengthCount[len - 1]) << 1;
            firstPlace[len] = firstPlace[len - 1] + lengthCount[len - 1];
        }
        offset[len] = firstPlace[len];
    }
    uint16_t sorted[MAX_SYMBOLS];
    // Unused symbols come in runs (which the branch predicts), and each of
    // them would wait for the one before if counted into offset[0].
    for (unsigned s = 0; s < count; s++)
        if (lengths[s]) sorted[offset[lengths[s]]++] = (uint16_t)s;
#define CODE_AT(k, len) (firstCode[len] + (k) - firstPlace[len])

    unsigned size = 1u << root;  // entries taken from the space so far
    if (size > spaceSize) return HUFF_NO_SPACE;
    HuffEntry *first = space;
    // A complete code reaches every entry of every table it makes; only an
    // incomplete one (or a lone one-bit code) leaves entries to mark invalid.
    const bool unreached = left > 0;

    // The first level, from the shortest codes up: a table of 2^len entries
    // holds each code of up to len bits wherever its reversed bits end the
    // index; doubling it (a copy of the table behind itself) keeps that true
    // for len + 1 bits, and then each code of len + 1 bits takes the one
    // entry its reversed code names. Entries left for longer codes are
    // written by them or by their sub-table links below.
    unsigned k = 0;
    for (unsigned len = shortest; len <= root; len++) {
        unsigned half = 1u << (len - 1);
        if (len == shortest) {
            if (unreached)
                for (unsigned i = 0; i < 2 * half; i++) first[i] = kInvalid;
        } else {
            memcpy(first + half, first, half * sizeof *first);
        }
        for (unsigned j = 0; j < lengthCount[len]; j++, k++)
            first[Reverse(firstCode[len] + j, len)] = EntryFor(sorted[k], len, literals, base, extra);
    }

    // Codes longer than `root` go into sub-tables, which are linked from the
    // entry of their first bits. A sub-table takes as many index bits as its
    // longest code needs, but no more than `root`: longer codes continue in a
    // sub-table of the sub-table. Codes that share a sub-table are adjacent
    // in code order and grow in length, so the last of them tells its size.
    struct Level {
        HuffEntry *t;
        unsigned start;   // code bits before this table's index bits
        unsigned bits;    // index bits
        unsigned prefix;  // the first `start` code bits that lead here
    } level[MAX_CODE_BITS + 1];
    unsigned depth = 0;
    level[0].t = first;
    level[0].start = 0;
    level[0].bits = root;
    level[0].prefix = 0;

    for (; k < used; k++) {
        unsigned symbol = sorted[k], len = lengths[symbol], c = CODE_AT(k, len);
        // Leave the sub-tables this code does not belong to.
        while (depth > 0 && c >> (len - level[depth].start) != level[depth].prefix) depth--;
        while (len > level[depth].start + level[depth].bits) {
            const Level &at = level[depth];
            unsigned start = at.start + at.bits, prefix = c >> (len - start);
            unsigned last = k;
            while (last + 1 < used) {
                unsigned nlen = lengths[sorted[last + 1]];
                if ((unsigned)(CODE_AT(last + 1, nlen) >> (nlen - start)) != prefix) break;
                last++;
            }
            unsigned bits = lengths[sorted[last]] - start;
            if (bits > root) bits = root;
            unsigned subSize = 1u << bits;
            if (subSize > spaceSize - size) return HUFF_NO_SPACE;
            HuffEntry *sub = space + size;
            if (unreached)
                for (unsigned i = 0; i < subSize; i++) sub[i] = kInvalid;
            HuffEntry link;
            link.op = (uint8_t)(HUFF_OP_LITERAL + bits);
            link.bits = (uint8_t)at.bits;
            link.value = (uint16_t)size;
            at.t[Reverse(prefix & ((1u << at.bits) - 1), at.bits)] = link;
            size += subSize;
            depth++;
            level[depth].t = sub;
            level[depth].start = start;
            level[depth].bits = bits;
            level[depth].prefix = prefix;
        }
        const Level &at = level[depth];
        unsigned rest = len - at.start;
        Spread(at.t, at.bits, Reverse(c & ((1u << rest) - 1), rest), rest,
               EntryFor(symbol, rest, literals, base, extra));
    }

#undef CODE_AT
    *table = first;
    return left > 0 && longest != 1 ? HUFF_INCOMPLETE : HUFF_COMPLETE;
}

// Not inlined: four calls share one copy of the loop in the setup image.
__attribute__((noinline)) void HuffWiden(HuffEntry *table, unsigned *lookupBits, unsigned wanted)
{
    // Index bits above a code's bits choose among copies of the same entry:
    // a copy of the table behind itself is the table one bit wider.
    for (unsigned bits = *lookupBits; bits < wanted; bits++)
        memcpy(table + (1u << bits), table, (sizeof *table) << bits);
    if (*lookupBits < wanted) *lookupBits = wanted;
}

// ---- Fixed tables -------------------------------------------------------------
// Built once, on the first real creation of a decoder, and then only read.
// With -fdata-sections mingw gives every zero-initialised static a section
// of its own that takes room in the file; these stay in .bss.
#if defined(_WIN32) && defined(__GNUC__)
#define MSZIP_BSS __attribute__((section(".bss")))
#else
#define MSZIP_BSS
#endif
// The fixed codes are at most 9 and 5 bits long; their tables are widened
// to the first levels of the dynamic ones, which is what the fast path of
// the code decoder reads.
static HuffEntry fixedLitLenSpace[1u << MSZIP_LITLEN_BITS] MSZIP_BSS;
static HuffEntry fixedDistanceSpace[1u << MSZIP_DIST_BITS] MSZIP_BSS;
static MszipFixedTables fixedTables MSZIP_BSS;
static int fixedBuilt MSZIP_BSS;

void MszipBuildFixedTables(void)
{
    if (fixedBuilt) return;
    uint8_t lengths[288];
    unsigned s = 0;
    for (; s < 144; s++) lengths[s] = 8;
    for (; s < 256; s++) lengths[s] = 9;
    for (; s < 280; s++) lengths[s] = 7;
    for (; s < 288; s++) lengths[s] = 8;
    fixedTables.litLenBits = 9;
    HuffBuild(lengths, 288, 257, kLengthBase, kLengthExtra, fixedLitLenSpace, 520, &fixedTables.litLen,
              &fixedTables.litLenBits);
    HuffWiden(fixedLitLenSpace, &fixedTables.litLenBits, MSZIP_LITLEN_BITS);
    // Thirty codes of five bits: incomplete (the patterns of 30 and 31 stay
    // invalid), which the fixed table accepts.
    for (s = 0; s < 30; s++) lengths[s] = 5;
    fixedTables.distanceBits = 5;
    HuffBuild(lengths, 30, 0, kDistanceBase, kDistanceExtra, fixedDistanceSpace, 32, &fixedTables.distance,
              &fixedTables.distanceBits);
    HuffWiden(fixedDistanceSpace, &fixedTables.distanceBits, MSZIP_DIST_BITS);
    fixedBuilt = 1;
}

const MszipFixedTables *MszipFixed(void) { return &fixedTables; }
