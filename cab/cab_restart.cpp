// Restarting a folder for a file that lies behind the data in hand.
//
// A folder is decoded forwards, so such a file needs its folder again from
// a point whose history is known. From the folder's first block that is
// always the case, and it is the only way for LZX and Quantum, whose window
// holds the whole history (their cost is bounded by CAB_WORK_PASSES in the
// block reader). Stored and MSZIP folders can do better: the first restart of
// such a folder decodes it from its first block and marks where each block
// lies; from then on a restart goes to the marked block that holds the file.
//
// A stored block needs no history, so resuming at it is exact.
//
// An MSZIP frame is DEFLATE data whose matches reach at most 32768 bytes
// back, into the output buffer that still holds the previous frame. That
// does not make the previous frame enough: the previous frame's own
// matches may reach into the one before it, and so on, so with frames
// chained the way writers make them a frame's bytes depend on every frame
// back to the folder's first, and decoding from "the frame before" copies
// whatever that frame makes of a wrong history. (With frames shorter than
// 32768 bytes the buffer also keeps bytes of frames further back still.)
// What is exact is to start at a frame that takes nothing from its
// history: then it, and the frames after it that reach only into what has
// been decoded since, come out as from the folder's start. Whether a frame
// takes anything from its history can be proved by decoding it twice, over
// two histories that differ in every byte: DEFLATE's codes
// and their lengths and distances depend on the input bits alone, never on
// the bytes in the window, so the two runs copy from the same places, and a
// byte taken from the history comes out different in each. Equal results
// mean the frame's bytes are its own. The frame holding the file's start is
// tried, then the one before it; when neither is self-contained the folder
// is decoded again from its first block.
//
// The marks themselves are taken by the block reader (MarkBlock), since
// every block of a folder passes through it; this file only reads them.
#include "cab_internal.h"

#include <string.h>

void FreeRestartBuffers(CabExtractor *ex)
{
    if (ex->marks) ex->free(ex->marks);
    if (ex->proofBuffer) ex->free(ex->proofBuffer);
    ex->marks = 0;
    ex->proofBuffer = 0;
}

static uint16_t FolderBlocks(CabExtractor *ex) { return CabGet16(ex->folderEntry + FOLDER_BLOCKS); }

// Reads and decodes marked block j as the folder's next block.
static int ReadMarkedBlock(CabExtractor *ex, uint32_t j)
{
    if (SeekData(ex, ex->marks[j].position) == -1)
        return CabFail(ex, CAB_ERROR_CORRUPT);
    ex->blocksLeft = (int16_t)(FolderBlocks(ex) - j);
    if (int rc = NextBlock(ex)) return rc;
    ex->blockStart = ex->marks[j].start;
    return 0;
}

// The block just decoded, decoded again over two histories that differ in
// every byte, all zeros and all ones (the two halves of proofBuffer, kept
// so between proofs): the same bytes mean the frame took none from its
// history, so the decoding in outputBuffer is exact whatever it held.
static int SelfContained(CabExtractor *ex)
{
    uint8_t *zeros = ex->proofBuffer, *ones = ex->proofBuffer + ex->outputSize;
    uint32_t expected = CabGet16(ex->dataHeader + DATA_UNCOMPRESSED);
    uint32_t size = CabGet16(ex->dataHeader + DATA_COMPRESSED);
    uint32_t zerosLength = ex->outputSize, onesLength = ex->outputSize;
    int zerosStatus = CabDecoders[METHOD_MSZIP].decompress(ex->decoder, ex->inputBuffer, size, zeros, &zerosLength);
    int onesStatus = CabDecoders[METHOD_MSZIP].decompress(ex->decoder, ex->inputBuffer, size, ones, &onesLength);
    int ok = zerosStatus == DEC_OK && onesStatus == DEC_OK;
    int same = ok && zerosLength == expected && onesLength == expected && memcmp(zeros, ones, expected) == 0;
    // A failed decoding may have written anywhere in the buffer.
    uint32_t written = ok && zerosLength <= ex->outputSize && onesLength <= ex->outputSize
                           ? (zerosLength > onesLength ? zerosLength : onesLength)
                           : ex->outputSize;
    memset(zeros, 0, written);
    memset(ones, 0xFF, written);
    return same;
}

// 0: the block holding `position`, or one before it, is decoded with its
// history exact; -1: the folder must start again from its first block;
// otherwise the error recorded.
static int Resume(CabExtractor *ex, uint32_t position)
{
    // The last marked block that starts at or before the position.
    uint32_t low = 0, high = ex->marksKept;
    while (high - low > 1) {
        uint32_t middle = low + (high - low) / 2;
        if (ex->marks[middle].start <= position) low = middle;
        else high = middle;
    }
    if ((ex->method & 15) == METHOD_NONE) return ReadMarkedBlock(ex, low);
    if (!ex->proofBuffer) {
        ex->proofBuffer = (uint8_t *)ex->alloc(2 * ex->outputSize);
        if (!ex->proofBuffer) return -1; // the slower way needs nothing
        memset(ex->proofBuffer, 0, ex->outputSize);
        memset(ex->proofBuffer + ex->outputSize, 0xFF, ex->outputSize);
    }
    uint32_t earliest = low > 0 ? low - 1 : 0;
    for (uint32_t j = low + 1; j-- > earliest;) {
        if (int rc = ReadMarkedBlock(ex, j)) return rc;
        if (SelfContained(ex)) return j == low ? 0 : NextBlock(ex);
    }
    return -1;
}

int RestartFolder(CabExtractor *ex, int32_t folder, uint32_t position)
{
    int behind = folder == ex->currentFolder;
    if (int rc = ResetDecoder(ex)) return rc;
    if (int rc = ReadFolderEntry(ex, folder, -1)) return rc;
    int method = ex->method & 15;
    if (method == METHOD_NONE || method == METHOD_MSZIP) {
        if (ex->markFolder == folder && ex->marksKept > 0) {
            int rc = Resume(ex, position);
            if (rc >= 0) return rc;
            // Back to the first block, as a folder selection leaves it.
            if (SeekData(ex, (int32_t)CabGet32(ex->folderEntry + FOLDER_COFF_START)) == -1)
                return CabFail(ex, CAB_ERROR_CORRUPT);
            ex->blocksLeft = (int16_t)FolderBlocks(ex);
            if (int rc2 = ResetDecoder(ex)) return rc2;
        } else if (behind) {
            // The first restart of this folder: its blocks are marked as
            // they are decoded again. Without the memory it goes on unmarked.
            if (!ex->marks)
                ex->marks = (CabBlockMark *)ex->alloc(CAB_MAX_BLOCKS * sizeof(CabBlockMark));
            if (ex->marks) {
                ex->markFolder = folder;
                ex->marksKept = 0;
            }
        }
    }
    if (int rc = NextBlock(ex)) return rc;
    ex->blockStart = 0;
    return 0;
}
