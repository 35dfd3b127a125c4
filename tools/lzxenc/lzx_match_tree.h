// Match finding for the LZX compressor: a binary tree of the window's
// positions, ordered by the bytes that follow them, rooted per 3-byte
// hash, plus the last position of every 2-byte pair.
//
// Walking down the tree from its most recent position visits earlier
// positions with longer and longer common prefixes; each is re-linked
// on the way so that the tree stays ordered with the new position on top.
// A search therefore reports, for each length it reaches, one match of at
// least that length, the nearest the walk met.
#ifndef TOOLS_LZXENC_LZX_MATCH_TREE_H
#define TOOLS_LZXENC_LZX_MATCH_TREE_H

#include <stdint.h>
#include <vector>

struct LzxMatch {
    uint32_t length;
    uint32_t offset; // distance back, 1 or more
};

struct LzxMatchTree {
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    uint32_t maxOffset = 0;
    uint32_t cycleMask = 0; // tree nodes are kept per position modulo the cycle
    uint32_t niceLength = 0;
    uint32_t depth = 0;
    uint32_t pos = 0;       // next position to insert
    std::vector<uint32_t> head3, head2, nodes;
};

// maxOffset: the largest distance a match may have (the window less 3).
void LzxMatchTreeInit(LzxMatchTree &tree, const uint8_t *data, uint32_t size, uint32_t maxOffset,
                      uint32_t niceLength, uint32_t depth);

// Inserts tree.pos and writes its matches to out (ascending lengths, at
// most 257, longer than 1); returns their number. The longest is extended
// past niceLength by plain comparison.
int LzxMatchTreeFind(LzxMatchTree &tree, LzxMatch *out);

// Inserts tree.pos without reporting matches.
void LzxMatchTreeSkip(LzxMatchTree &tree);

// Length of the common prefix of data + a and data + b, at most limit.
uint32_t LzxCommonLength(const uint8_t *a, const uint8_t *b, uint32_t limit);

#endif
