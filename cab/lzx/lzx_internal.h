// The LZX decoder's records and the operations its files share.
//
// LzxHandle is what LzxCreate hands out; LzxDecoder is the working state
// (window, trees, bit reader, block and translation state). The bit reader
// lives here as inline functions because the frame decoder's inner loop and
// the tree readers both use it.
#ifndef CAB_LZX_INTERNAL_H
#define CAB_LZX_INTERNAL_H

#include "../decoder.h"

enum {
    LZX_BLOCK_VERBATIM = 1,
    LZX_BLOCK_ALIGNED = 2,
    LZX_BLOCK_UNCOMPRESSED = 3
};

enum {
    LZX_MIN_WINDOW = 1u << 15,
    LZX_MAX_WINDOW = 1u << 21,
    LZX_MIRROR = 257,          // window bytes 0-256 repeated behind the window
    LZX_WINDOW_SPARE = 261,    // the mirror plus 4 spare bytes
    LZX_MAX_SLOTS = 50,
    LZX_MAIN_MAX = 256 + 8 * LZX_MAX_SLOTS, // 656 symbols; the arrays hold 672
    LZX_MAIN_ARRAY = 672,
    LZX_LENGTH_SYMBOLS = 249,
    LZX_ALIGNED_SYMBOLS = 8,
    LZX_PRETREE_SYMBOLS = 20,
    LZX_MAIN_BITS = 12,        // wider than the 10 bits the format suggests: fewer node walks
    LZX_LENGTH_BITS = 8,
    LZX_PRETREE_BITS = 8,
    LZX_ALIGNED_BITS = 7,
    LZX_TRANSLATE_FRAMES = 32768  // frames translated after a reset
};

// A node of the overflow trees below a lookup table: successors for the
// next bit 0 (left) and 1 (right); >= 0 a symbol, < 0 another node.
struct LzxNode {
    int16_t left;
    int16_t right;
};

// The word-by-word bit reader of block headers and trees (below). The
// decoder is one, so the reader's functions take either; tree reading runs
// on a copy of its own, which stays in registers: a byte stored through a
// pointer could be any field of the decoder, and stores of code lengths
// would send every field back to memory.
struct LzxBitReader {
    const uint8_t *inCursor;    // next unread input byte
    const uint8_t *inLimit;     // end of the input plus 4: the overrun limit
    const uint8_t *inEnd;       // end of the input: bytes from here on read as 0
    uint32_t bitBuffer;         // next bit in bit 31
    int32_t bitsLeft;           // valid bits in bitBuffer minus 16
    uint8_t inputOverrun;
};

struct LzxDecoder : LzxBitReader {
    uint8_t *window;            // windowSize + 261 bytes
    // Window bytes from 0 up to here may hold data of this folder: a reset
    // zeroes them (and the 261 bytes behind the window), so that a match
    // reaching before the folder's first byte copies zeros, never bytes of
    // an earlier folder or whatever the allocator left there.
    uint32_t windowDirty;
    uint32_t windowSize;
    uint32_t windowMask;
    uint32_t R0, R1, R2;
    int16_t mainTable[1 << LZX_MAIN_BITS];
    int16_t lengthTable[1 << LZX_LENGTH_BITS];
    // The code length of the symbol in each table entry (0 for an entry that
    // names a node): the frame decoder can shift the bit buffer without
    // waiting for the symbol first.
    uint8_t mainTableLengths[1 << LZX_MAIN_BITS];
    uint8_t lengthTableLengths[1 << LZX_LENGTH_BITS];
    uint8_t mainLengths[LZX_MAIN_ARRAY];
    uint8_t lengthLengths[LZX_LENGTH_SYMBOLS];
    uint8_t alignedTable[1 << LZX_ALIGNED_BITS];
    uint8_t alignedLengths[LZX_ALIGNED_SYMBOLS];
    // alignedTable with each symbol's code length in bits 3-5: the coded
    // runs take symbol and length with one read.
    uint8_t alignedCodes[1 << LZX_ALIGNED_BITS];
    LzxNode mainNodes[2 * LZX_MAIN_ARRAY];
    LzxNode lengthNodes[2 * LZX_LENGTH_SYMBOLS];
    uint8_t *outBuffer;
    uint8_t prevMainLengths[LZX_MAIN_ARRAY];
    uint8_t prevLengthLengths[LZX_LENGTH_SYMBOLS];
    uint8_t positionSlots;
    uint8_t headerPending;
    // Set by tests and the fuzzer only: coded runs take the careful loop
    // for every symbol, so that the fast loop can be held against it.
    uint8_t carefulOnly;
    // Set by tests only: where the coded runs are also built for BMI2
    // (LZX_HOST_CLONES), they take the loop built for any x86-64. Set and
    // read only there.
    uint8_t plainLoop;
    uint32_t windowPos;
    uint32_t translationSize;
    uint32_t translationPos;
    uint32_t framesDecoded;
    uint32_t blockSize;
    int32_t blockRemaining;
    uint32_t blockType;
    uint32_t needBlockHeader;   // 1 before a block header, 2 inside a block
};

// The handle keeps the caller's functions as the decoder contract hands
// them over; LZX decodes in memory and itself calls only `free`, when it is
// destroyed.
struct LzxHandle {
    uint32_t tag;               // LZX_TAG while alive
    CabAllocFn alloc;
    CabFreeFn free;
    CabOpenFn open;
    CabReadFn read;
    CabWriteFn write;
    CabCloseFn close;
    CabSeekFn seek;
    uint32_t maxFrame;
    LzxDecoder *decoderState;
};

// g++ on x86-64 Linux builds the coded runs twice, for BMI2 and for any
// x86-64 (lzx_coded.cpp); the Windows image and clang builds have one.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
#define LZX_HOST_CLONES 1
#else
#define LZX_HOST_CLONES 0
#endif

// Position slots (lzx_state.cpp): extra bits and position base minus 2.
extern const uint8_t LzxExtraBits[LZX_MAX_SLOTS + 1];
extern const int32_t LzxPositionBase[LZX_MAX_SLOTS + 1];

// The number of position slots for a window of windowSize bytes.
int LzxCountPositionSlots(uint32_t windowSize);
void LzxResetState(LzxDecoder *d);

// ---- Bit reader --------------------------------------------------------------
// 16-bit little-endian words, most significant bit first. The engine's input
// buffer ends at inEnd with no spare room, so every fetch at or beyond inEnd
// reads zeros; a well-formed frame never depends on those bytes.
static inline uint32_t LzxFetchWord(const LzxBitReader *d, const uint8_t *p)
{
    if (p + 2 <= d->inEnd) return (uint32_t)p[0] | ((uint32_t)p[1] << 8);
    return p < d->inEnd ? p[0] : 0;
}

static inline uint8_t LzxFetchByte(const LzxBitReader *d, const uint8_t *p)
{
    return p < d->inEnd ? *p : 0;
}

static inline void LzxPrime(LzxDecoder *d)
{
    if (d->blockType == LZX_BLOCK_UNCOMPRESSED) return;
    d->bitBuffer = (LzxFetchWord(d, d->inCursor) << 16) | LzxFetchWord(d, d->inCursor + 2);
    d->inCursor += 4;
    d->bitsLeft = 16;
}

// n at most 17. At the limit the buffer is not refilled: zeros come in.
static inline void LzxDropBits(LzxBitReader *d, int n)
{
    d->bitBuffer <<= n;
    d->bitsLeft -= n;
    for (int refill = 0; refill < 2 && d->bitsLeft <= 0; refill++) {
        if (d->inCursor >= d->inLimit) {
            d->inputOverrun = 1;
            return;
        }
        d->bitBuffer |= LzxFetchWord(d, d->inCursor) << -d->bitsLeft;
        d->inCursor += 2;
        d->bitsLeft += 16;
    }
}

// n from 1 to 16.
static inline uint32_t LzxReadBits(LzxBitReader *d, int n)
{
    uint32_t value = d->bitBuffer >> (32 - n);
    LzxDropBits(d, n);
    return value;
}

// ---- Trees (lzx_trees.cpp) -----------------------------------------------------
int LzxMakeTable(int symbolCount, const uint8_t *lengths, int tableBits, int16_t *table,
                 LzxNode *nodes, uint8_t *entryLengths = 0);
int LzxMakeAlignedTable(const uint8_t *lengths, uint8_t *table);
int LzxReadAlignedTree(LzxDecoder *d);
int LzxReadLengths(LzxDecoder *d, int n, const uint8_t *previous, uint8_t *current);
int LzxReadTrees(LzxDecoder *d);

// ---- Frames (lzx_frame.cpp, lzx_coded.cpp, lzx_translate.cpp) ---------------------
// c bytes of the current verbatim or aligned offset block at windowPos: 1
// when decoded, 0 when the run fails.
int LzxDecodeCodedRun(LzxDecoder *d, uint32_t c);
// Returns the bytes produced (always n) or -1 when the frame cannot be decoded.
int32_t LzxDecodeFrame(LzxDecoder *d, uint32_t n);
void LzxTranslate(LzxDecoder *d, uint8_t *bytes, uint32_t len);

#endif
