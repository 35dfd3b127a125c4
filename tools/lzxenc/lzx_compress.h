// The LZX compressor of the setup builder: the frames of one LZX folder for
// the cabinet writer (typeCompress 3 | windowBits << 8), as small as the
// format allows within a few passes.
//
// Matches come from a binary tree over the window; each frame is parsed by
// cost (a forward search over literals, the three repeated offsets and the
// tree's matches, the repeated offsets carried along every path) with the
// code lengths of the block it would join. A frame joins the open block
// while one set of trees for both costs less than two blocks; a frame that
// starts a block is parsed again with the lengths its own parse gives.
// Each block is sent verbatim, with aligned offsets or uncompressed,
// whichever is smallest. Code holding x86 calls
// is sent with the E8 translation.
//
// The stream keeps the decoder's limits: frames of 32768 bytes (the last
// one shorter), no match across a frame's end, offsets within the window,
// and no frame's input above 32768 + 6144 bytes.
#ifndef TOOLS_LZXENC_LZX_COMPRESS_H
#define TOOLS_LZXENC_LZX_COMPRESS_H

#include <stdint.h>
#include <vector>

#include "cabwrite.h"

enum { LZX_TRANSLATE_AUTO = -1, LZX_TRANSLATE_OFF = 0, LZX_TRANSLATE_ON = 1 };

struct LzxCompressOptions {
    int translate = LZX_TRANSLATE_AUTO; // AUTO: on when the data looks like x86 code
    uint32_t translationSize = 12000000;
    int niceLength = 96;  // a match this long is taken without weighing others
    int searchDepth = 40; // tree nodes visited per position
    int passes = 2;       // parses of a frame that starts a block
};

// What the compressor chose (for tests and the benchmark).
struct LzxCompressStats {
    uint32_t blocks[4] = {0, 0, 0, 0}; // by type: verbatim 1, aligned 2, uncompressed 3
    uint32_t frames = 0;
    uint32_t matches = 0, repeatMatches = 0, literals = 0;
    bool translated = false;
};

// windowBits 15 to 21. Empty data gives no frames.
std::vector<CabWriteFrame> LzxCompressFolder(const std::vector<uint8_t> &data, int windowBits,
                                             const LzxCompressOptions &options = {},
                                             LzxCompressStats *stats = nullptr);

#endif
