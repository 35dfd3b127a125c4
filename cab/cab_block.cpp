// Data blocks: the checksum, reading one CFDATA (or one cabinet's part of
// a split block) into the input buffer, and stepping a folder on by one
// decoded block (NextBlock), switching cabinets where the folder runs on
// into the next one of its set. Calls the set switch and the dispatch.
#include "cab_internal.h"
#include <string.h>

// A 64-bit little-endian host takes two words with one load (Load64).
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && UINTPTR_MAX > 0xFFFFFFFFu
#define CHECKSUM_BY_TWO_WORDS 1
static inline uint64_t Load64(const uint8_t *p)
{
    uint64_t v;
    memcpy(&v, p, sizeof v); // one unaligned load where the host has it
    return v;
}
#endif

uint32_t CabChecksum(const uint8_t *bytes, uint32_t length, uint32_t seed)
{
    uint32_t c = seed;
    uint32_t words = length / 4;
    // XOR makes the grouping free, so whole words may be taken in any
    // bundles, then single words, then the tail.
#ifdef CHECKSUM_BY_TWO_WORDS
    // An 8-byte load holds two words, the first in its low half: four loads
    // per round into two lanes, folded at the end, give the XOR of all the
    // words they cover.
    uint64_t lane0 = 0, lane1 = 0;
    while (words >= 8) {
        lane0 ^= Load64(bytes) ^ Load64(bytes + 16);
        lane1 ^= Load64(bytes + 8) ^ Load64(bytes + 24);
        bytes += 32;
        words -= 8;
    }
    lane0 ^= lane1;
    c ^= (uint32_t)lane0 ^ (uint32_t)(lane0 >> 32);
#else
    while (words >= 4) {
        c ^= CabGet32(bytes) ^ CabGet32(bytes + 4) ^ CabGet32(bytes + 8) ^ CabGet32(bytes + 12);
        bytes += 16;
        words -= 4;
    }
#endif
    while (words--) {
        c ^= CabGet32(bytes);
        bytes += 4;
    }
    // The tail bytes count with the first of them highest.
    uint32_t tail = 0;
    switch (length & 3) {
    case 3: tail = ((uint32_t)bytes[0] << 16) | ((uint32_t)bytes[1] << 8) | bytes[2]; break;
    case 2: tail = ((uint32_t)bytes[0] << 8) | bytes[1]; break;
    case 1: tail = bytes[0]; break;
    }
    return c ^ tail;
}

// One CFDATA (or one cabinet's part of a split block) read into the input
// buffer at offset, checked against its checksum and shown to the hook.
// cbData in dataHeader is made the whole block's, carried bytes included.
//
// When the folder has another block in this cabinet (blocksLeft counts the
// ones after this) and the input buffer has room behind the data, the same
// read takes that block's header too: it lies right behind the data in the
// stream. Held there (heldHeader), it is the header of the next ReadBlock,
// which is the next block in the stream unless the stream is moved first,
// and every move drops it. So a block costs one read instead of two.
//
// The block lies at dataPosition; one that lies at or beyond the frontier
// is new data, which the work bound (NextBlock) counts.
static int ReadBlock(CabExtractor *ex, uint32_t offset)
{
    uint8_t *header = ex->dataHeader;
    uint32_t headerSize = (uint32_t)ex->dataHeaderSize;
    if (ex->heldHeader) {
        memcpy(header, ex->heldHeader, headerSize);
        ex->heldHeader = 0;
    } else if (ex->read(ex->dataHandle, header, headerSize) != (int32_t)headerSize) {
        return CabFail(ex, CAB_ERROR_CORRUPT);
    }
    uint32_t size = CabGet16(header + DATA_COMPRESSED);
    if (offset + size > ex->inputSize || (uint32_t)ex->dataPosition + headerSize + size > ex->dataLimit)
        return CabFail(ex, CAB_ERROR_CORRUPT);
    uint8_t *data = ex->inputBuffer + offset;
    uint32_t ahead = (uint16_t)ex->blocksLeft != 0 && offset + size + headerSize <= ex->inputRoom ? headerSize : 0;
    int32_t got = ex->read(ex->dataHandle, data, size + ahead);
    if (got < (int32_t)size || got > (int32_t)(size + ahead)) return CabFail(ex, CAB_ERROR_CORRUPT);
    // Less than the whole next header: the stream ends behind this block (a
    // folder that claims more blocks than the cabinet holds). Nothing is
    // held; a read of that header fails at the end as it always did, and
    // only when a file needs the block.
    if (ahead && got == (int32_t)(size + ahead)) ex->heldHeader = data + size;
    int32_t at = ex->dataPosition;
    ex->dataPosition = at + (int32_t)(headerSize + size);
    if (at >= ex->dataFrontier) {
        ex->blocksRead++;
        ex->dataFrontier = ex->dataPosition;
    }
    uint32_t csum = CabGet32(header + DATA_CSUM);
    if (csum != 0) {
        uint32_t d = CabChecksum(data, size, 0);
        if (CabChecksum(header + 4, (uint32_t)ex->dataHeaderSize - 4, d) != csum)
            return CabFail(ex, CAB_ERROR_CORRUPT);
    }
    CabPut16(header + DATA_COMPRESSED, (uint16_t)(size + offset));
    if (ex->hook) {
        CabHookInfo *h = NewHookInfo(ex, CAB_HOOK_BLOCK);
        h->reserveSize = (uint16_t)(ex->dataHeaderSize - 8);
        h->reserve = h->reserveSize ? header + 8 : 0;
        h->data = data;
        h->dataSize = (uint16_t)(size + offset);
        h->split = (offset != 0 || CabGet16(header + DATA_UNCOMPRESSED) == 0) ? 1 : 0;
        h->carried = (uint16_t)offset;
        if (ex->hook(h) == -1) return CabFail(ex, CAB_ERROR_ABORTED);
    }
    return 0;
}

// While a folder is being marked (markFolder, cab_restart.cpp): where its
// next block lies and where that block's bytes start. Blocks are read in
// order from the first one, so the marks grow at their end; a block read
// again after a resume is already marked.
static void MarkBlock(CabExtractor *ex)
{
    uint32_t index = (uint32_t)CabGet16(ex->folderEntry + FOLDER_BLOCKS) - 1 - (uint16_t)ex->blocksLeft;
    if (index != ex->marksKept || index >= CAB_MAX_BLOCKS) return;
    ex->marks[index].position = ex->dataPosition;
    // NextBlock has already moved blockStart on; the first block's start
    // is set only after it has been read.
    ex->marks[index].start = index == 0 ? 0 : ex->blockStart;
    ex->marksKept++;
}

int NextBlock(CabExtractor *ex)
{
    ex->blockStart += CabGet16(ex->dataHeader + DATA_UNCOMPRESSED);
    if (ex->blocksLeft == 0) {
        if (int rc = NextCabinet(ex, -1)) return rc;
        // As for the second part of a split block: the next cabinet must
        // list blocks of the continued folder, or there is none to read.
        if ((uint16_t)ex->blocksLeft == 0) return CabFail(ex, CAB_ERROR_CORRUPT);
    }
    ex->blocksLeft--;
    if (ex->markFolder == ex->currentFolder) MarkBlock(ex);
    if (int rc = ReadBlock(ex, 0)) return rc;
    if (CabGet16(ex->dataHeader + DATA_UNCOMPRESSED) == 0) {
        uint32_t firstPart = CabGet16(ex->dataHeader + DATA_COMPRESSED);
        // The first part lies in the input buffer of the folder's method: a
        // next cabinet that gives the folder another method would replace
        // that buffer, and the part with it, so it is not taken.
        if (int rc = NextCabinet(ex, ex->method)) return rc;
        // The second part must be there: a continued folder without blocks
        // in the next cabinet is damaged (the count is cCFData, unsigned).
        if ((uint16_t)ex->blocksLeft == 0) return CabFail(ex, CAB_ERROR_CORRUPT);
        ex->blocksLeft--; // before the read, which looks at the blocks after this part
        if (int rc = ReadBlock(ex, firstPart)) return rc;
        // A second part that again marks a continued block would have the
        // next block switch cabinets once more with nothing decoded: every
        // switch must bring data, or a set could switch without end.
        if (CabGet16(ex->dataHeader + DATA_UNCOMPRESSED) == 0) return CabFail(ex, CAB_ERROR_CORRUPT);
    }
    if (++ex->blocksDecoded > (uint64_t)CAB_WORK_PASSES * ex->blocksRead + CAB_WORK_FLOOR)
        return CabFail(ex, CAB_ERROR_CORRUPT);
    uint32_t expected = CabGet16(ex->dataHeader + DATA_UNCOMPRESSED);
    uint32_t produced = 0;
    if (int rc = DecodeBlock(ex, expected, &produced)) return rc;
    if (produced != expected) return CabFail(ex, CAB_ERROR_DECODER);
    return 0;
}
