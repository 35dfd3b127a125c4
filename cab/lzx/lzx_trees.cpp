// LZX decoder: canonical Huffman lookup tables and the trees at the head of
// verbatim and aligned offset blocks.
#include <string.h>

#include "lzx_internal.h"

// The `n` entries of one code (a power of two): symbol c in the table and,
// when given, length len in the entry lengths. The main table is built for
// every block, and most of its codes fill 1, 2 or 4 entries: those are
// written with one store of their size to each array, wider ones 8 bytes at
// a time (4 table entries, 8 lengths; n is then a multiple of 8). Every
// store writes only entries of this code. The callers go through the codes
// length by length, so the choice goes the same way for a whole group.
static inline void LzxFillEntries(int16_t *table, uint8_t *lengths, uint32_t n, int c, int len)
{
    const uint64_t four = 0x0001000100010001ull * (uint16_t)c;
    const uint64_t eight = 0x0101010101010101ull * (uint8_t)len;
    switch (n) {
    case 1:
        memcpy(table, &four, 2);
        if (lengths) memcpy(lengths, &eight, 1);
        break;
    case 2:
        memcpy(table, &four, 4);
        if (lengths) memcpy(lengths, &eight, 2);
        break;
    case 4:
        memcpy(table, &four, 8);
        if (lengths) memcpy(lengths, &eight, 4);
        break;
    default:
        for (uint32_t i = 0; i < n; i += 4) memcpy(table + i, &four, 8);
        if (lengths)
            for (uint32_t i = 0; i < n; i += 8) memcpy(lengths + i, &eight, 8);
        break;
    }
}

// Canonical code table with overflow nodes for codes longer than tableBits.
// Entries >= 0 are symbols; -k names node k (k counted from symbolCount).
// entryLengths, when given, receives the code length of each entry's symbol
// (0 for an entry that names a node or for an all-zero code).
int LzxMakeTable(int symbolCount, const uint8_t *lengths, int tableBits, int16_t *table,
                 LzxNode *nodes, uint8_t *entryLengths)
{
    // The symbols are counted and sorted by length in four stretches of
    // the alphabet side by side, each with counters of its own: one set of
    // counters makes every symbol wait for the store of the one before it
    // whenever both have the same length, which is most of the time.
    // Stretch q is [q * quarter, (q + 1) * quarter), the last one up to
    // symbolCount.
    const int quarter = symbolCount / 4;
    uint32_t counts[4][17] = {{0}};
    for (int c = 0; c < quarter; c++) {
        counts[0][lengths[c]]++;
        counts[1][lengths[c + quarter]]++;
        counts[2][lengths[c + 2 * quarter]]++;
        counts[3][lengths[c + 3 * quarter]]++;
    }
    for (int c = 4 * quarter; c < symbolCount; c++) counts[3][lengths[c]]++;
    uint32_t count[17];
    for (int k = 0; k <= 16; k++) count[k] = counts[0][k] + counts[1][k] + counts[2][k] + counts[3][k];

    uint32_t start[18];
    uint32_t weight[17];

    start[1] = 0;
    for (int k = 1; k <= 16; k++) start[k + 1] = start[k] + (count[k] << (16 - k));
    if (start[17] != 65536) {
        if (start[17] != 0) return 0;  // over-subscribed or incomplete
        memset(table, 0, sizeof(int16_t) << tableBits);
        if (entryLengths) memset(entryLengths, 0, (size_t)1 << tableBits);
        return 1;
    }

    int shift = 16 - tableBits;
    for (int k = 1; k <= tableBits; k++) weight[k] = 1u << (tableBits - k);
    for (int k = tableBits + 1; k <= 16; k++) weight[k] = 1u << (16 - k);

    uint32_t tableSize = 1u << tableBits;
    // The prefixes of the codes longer than the table.
    uint32_t prefixes = start[tableBits + 1] >> shift;
    for (uint32_t i = prefixes; i < tableSize; i++) table[i] = 0;
    if (entryLengths) memset(entryLengths + prefixes, 0, tableSize - prefixes);

    // The codes that fit the table fill it front to back in canonical order
    // (by length, then by symbol): with the symbols sorted by length first,
    // the loop has no branch per symbol on its length, which goes either
    // way without a pattern in a main tree. Within a length the stretches'
    // symbols follow one another in stretch order, so the sort keeps symbol
    // order: next[q][k] is where stretch q puts its next symbol of length k;
    // after the sort next[3][k] is where the codes of length k end.
    // (symbolCount is at most LZX_MAIN_ARRAY.)
    uint16_t sorted[LZX_MAIN_ARRAY];
    uint32_t next[4][17];
    for (int k = 0, at = 0; k <= 16; k++) {
        for (int q = 0; q < 4; q++) {
            next[q][k] = (uint32_t)at;
            at += (int)counts[q][k];
        }
    }
    for (int c = 0; c < quarter; c++) {
        sorted[next[0][lengths[c]]++] = (uint16_t)c;
        sorted[next[1][lengths[c + quarter]]++] = (uint16_t)(c + quarter);
        sorted[next[2][lengths[c + 2 * quarter]]++] = (uint16_t)(c + 2 * quarter);
        sorted[next[3][lengths[c + 3 * quarter]]++] = (uint16_t)(c + 3 * quarter);
    }
    for (int c = 4 * quarter; c < symbolCount; c++) sorted[next[3][lengths[c]]++] = (uint16_t)c;
    // Length by length, the weight of a code is the same for the whole
    // group.
    uint32_t pos = 0, n = count[0];
    for (int len = 1; len <= tableBits; len++) {
        const uint32_t w = weight[len];
        for (; n < next[3][len]; n++) {
            if (pos + w > prefixes) return 0;
            LzxFillEntries(table + pos, entryLengths ? entryLengths + pos : 0, w, sorted[n], len);
            pos += w;
        }
    }

    // The longer codes below their prefixes, in the same canonical order;
    // their nodes are numbered from symbolCount as they are made.
    int nextNode = symbolCount;
    for (int len = tableBits + 1; len <= 16; len++) {
        for (; n < next[3][len]; n++) {
            uint32_t k = start[len];
            start[len] = k + weight[len];
            int16_t *slot = &table[k >> shift];
            for (int bit = 15 - tableBits; bit >= 16 - len; bit--) {
                if (*slot == 0) {
                    *slot = (int16_t)-nextNode;
                    nodes[nextNode].left = nodes[nextNode].right = 0;
                    nextNode++;
                }
                LzxNode *node = &nodes[-*slot];
                slot = ((k >> bit) & 1) ? &node->right : &node->left;
            }
            *slot = (int16_t)sorted[n];
        }
    }
    return 1;
}

// The aligned offset tree: 8 symbols, lengths 0-7, a 7-bit table of bytes.
int LzxMakeAlignedTable(const uint8_t *lengths, uint8_t *table)
{
    uint32_t count[8] = {0};
    uint32_t start[9];
    uint32_t weight[8];
    for (int c = 0; c < LZX_ALIGNED_SYMBOLS; c++) count[lengths[c] & 7]++;
    start[1] = 0;
    for (int k = 1; k <= 7; k++) start[k + 1] = start[k] + (count[k] << (16 - k));
    // A complete code sums to 65536, an empty one (all lengths 0) to 0. The
    // sum is kept whole: taken modulo 65536, an over-subscribed code such as
    // two codes of length 1 and four of length 2 would pass as complete.
    if (start[8] != 65536 && start[8] != 0) return 0;
    for (int k = 1; k <= 7; k++) {
        start[k] >>= 9;
        weight[k] = 1u << (7 - k);
    }
    memset(table, 0, 1 << LZX_ALIGNED_BITS);
    for (int c = 0; c < LZX_ALIGNED_SYMBOLS; c++) {
        int len = lengths[c] & 7;
        if (len == 0) continue;
        uint32_t next = start[len] + weight[len];
        if (next > (1u << LZX_ALIGNED_BITS)) return 0;
        for (uint32_t i = start[len]; i < next; i++) table[i] = (uint8_t)c;
        start[len] = next;
    }
    return 1;
}

int LzxReadAlignedTree(LzxDecoder *d)
{
    for (int c = 0; c < LZX_ALIGNED_SYMBOLS; c++)
        d->alignedLengths[c] = (uint8_t)LzxReadBits(d, 3);
    if (d->inputOverrun) return 0;
    if (!LzxMakeAlignedTable(d->alignedLengths, d->alignedTable)) return 0;
    for (int k = 0; k < (1 << LZX_ALIGNED_BITS); k++)
        d->alignedCodes[k] = (uint8_t)(d->alignedTable[k] | (d->alignedLengths[d->alignedTable[k]] << 3));
    return 1;
}

// One symbol of a tree with an 8-bit table, nodes followed from bit 23.
static inline int LzxDecodePretree(LzxBitReader *d, const int16_t *table, const LzxNode *nodes,
                                   const uint8_t *lengths)
{
    int s = table[d->bitBuffer >> 24];
    for (uint32_t bit = 1u << 23; s < 0 && bit; bit >>= 1)
        s = (d->bitBuffer & bit) ? nodes[-s].right : nodes[-s].left;
    if (s < 0) return -1;
    LzxDropBits(d, lengths[s]);
    return s;
}

int LzxReadLengths(LzxDecoder *decoder, int n, const uint8_t *previous, uint8_t *current)
{
    LzxBitReader reader = *decoder;  // the reader's fields, in registers
    LzxBitReader *d = &reader;
    uint8_t preLengths[LZX_PRETREE_SYMBOLS];
    int16_t preTable[1 << LZX_PRETREE_BITS];
    LzxNode preNodes[47];

    for (int c = 0; c < LZX_PRETREE_SYMBOLS; c++) preLengths[c] = (uint8_t)LzxReadBits(d, 4);
    *(LzxBitReader *)decoder = reader;
    if (d->inputOverrun) return 0;
    if (!LzxMakeTable(LZX_PRETREE_SYMBOLS, preLengths, LZX_PRETREE_BITS, preTable, preNodes))
        return 0;

    // The lengths are made in a local array and copied out at the end, for
    // the same reason as the reader's copy. A damaged tree leaves the
    // lengths made before the damage, as if they had been stored one by
    // one. (n is at most LZX_MAIN_ARRAY.)
    uint8_t made[LZX_MAIN_ARRAY];
    int i = 0, ok = 1;
    while (i < n) {
        int s = LzxDecodePretree(d, preTable, preNodes, preLengths);
        if (s < 0 || d->inputOverrun) {
            ok = 0;
            break;
        }
        if (s == 17 || s == 18) {
            int run = s == 17 ? (int)LzxReadBits(d, 4) + 4 : (int)LzxReadBits(d, 5) + 20;
            if (run > n - i) run = n - i;
            memset(made + i, 0, (size_t)run);
            i += run;
        } else if (s == 19) {
            int run = (int)LzxReadBits(d, 1) + 4;
            int s2 = LzxDecodePretree(d, preTable, preNodes, preLengths);
            if (s2 < 0) {
                ok = 0;
                break;
            }
            // Taken modulo 17 as a non-negative remainder, so that even a
            // run code (17-19) in this place gives a length from 0 to 16.
            uint8_t v = (uint8_t)((previous[i] + 34 - s2) % 17);
            if (run > n - i) run = n - i;
            memset(made + i, v, (size_t)run);
            i += run;
        } else {
            // (previous - s) modulo 17, previous and s from 0 to 16.
            uint32_t v = (uint32_t)previous[i] + 17 - (uint32_t)s;
            made[i] = (uint8_t)(v >= 17 ? v - 17 : v);
            i++;
        }
    }
    memcpy(current, made, (size_t)i);
    *(LzxBitReader *)decoder = reader;
    return ok && !d->inputOverrun;
}

int LzxReadTrees(LzxDecoder *d)
{
    int matchSymbols = 8 * d->positionSlots;
    if (!LzxReadLengths(d, 256, d->prevMainLengths, d->mainLengths)) return 0;
    if (!LzxReadLengths(d, matchSymbols, d->prevMainLengths + 256, d->mainLengths + 256))
        return 0;
    if (!LzxMakeTable(256 + matchSymbols, d->mainLengths, LZX_MAIN_BITS, d->mainTable,
                      d->mainNodes, d->mainTableLengths))
        return 0;
    if (!LzxReadLengths(d, LZX_LENGTH_SYMBOLS, d->prevLengthLengths, d->lengthLengths)) return 0;
    if (!LzxMakeTable(LZX_LENGTH_SYMBOLS, d->lengthLengths, LZX_LENGTH_BITS, d->lengthTable,
                      d->lengthNodes, d->lengthTableLengths))
        return 0;
    return 1;
}
