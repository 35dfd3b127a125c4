// The engine's context record and the procedures its files share. Only the
// engine's own files include this header; the other layers see cab.h.
//
// Every internal procedure returns 0 on success or the CAB_ERROR_ code it
// has just recorded in the caller's CabError, so a caller can both pass a
// failure on and tell which failure it was (the cabinet switch retries on
// every failure except an abort).
#ifndef CAB_CAB_INTERNAL_H
#define CAB_CAB_INTERNAL_H

#include "cab.h"
#include "decoder.h"

enum {
    CAB_NAME_BUFFER = 257, // a name of at most 255 characters, or 256 set by a handler
    CAB_FULL_NAME = 258,   // cabinetPath followed by a cabinet name
    CAB_NAME_LIMIT = 256,  // bytes ReadName looks at for one name
    CAB_NO_FOLDER = 0xFFFF,
    CAB_NO_METHOD = 15,
    CAB_UNKNOWN_SIZE = 0xFFFF,
    CAB_OUTPUT_SIZE = 32768,
    CAB_HEADER_SIZE = 36,
    CAB_DATA_HEADER_MAX = 8 + 255, // a CFDATA header with the largest reserve area
    CAB_FILE_ENTRY_SIZE = 16,
    // OpenCabinet's expected index for the first cabinet of a CabCopy: a
    // value no 16-bit iCabinet can take, so that every next cabinet,
    // 0xFFFF included, is checked.
    CAB_ANY_CABINET = -1
};

// Header flags and the special folder indexes of a file entry.
enum {
    CAB_FLAG_PREV_CABINET = 0x0001,
    CAB_FLAG_NEXT_CABINET = 0x0002,
    CAB_FLAG_RESERVE_PRESENT = 0x0004,
    CAB_FOLDER_CONTINUED_FROM_PREV = 0xFFFD,
    CAB_FOLDER_CONTINUED_TO_NEXT = 0xFFFE,
    CAB_FOLDER_CONTINUED_PREV_AND_NEXT = 0xFFFF,
    CAB_ATTRIB_RUN = 0x40
};

// Where one block of a folder lies in the data stream and where its bytes
// begin in the folder's uncompressed data.
struct CabBlockMark {
    int32_t position;
    uint32_t start;
};

enum {
    CAB_MAX_BLOCKS = 0xFFFF, // cCFData is 16-bit: the blocks of a folder in one cabinet
    // The blocks a CabCopy decodes (for the files' bytes, to reach a file's
    // start, and again for a folder started again for a file behind the
    // data in hand) may number at most this many times the blocks it has
    // read from the cabinets, each block counted once however often it is
    // read, and CAB_WORK_FLOOR more (128 MiB of output, for small folders
    // with many files out of order). So the work is bounded by the data a
    // cabinet really holds, whatever its order of files and whatever its
    // folder entries declare: blocks that are not there, or entries that
    // overlap, cost no more than that.
    CAB_WORK_PASSES = 9,
    CAB_WORK_FLOOR = 4096,
    // markFolder while no folder is marked: no folder index, nor the
    // CAB_NO_FOLDER and -1 that currentFolder and a folder lookup can hold.
    CAB_NO_MARKS = -2
};

// The context: one per CabCreate, used by one CabCopy at a time.
struct CabExtractor {
    CabError *error; // the caller's record (cab_error.cpp)
    // The caller's functions (CabIo) and decoderOption, kept by CabCreate.
    CabFreeFn free;
    CabAllocFn alloc;
    CabOpenFn open;
    CabReadFn read;
    CabWriteFn write;
    CabCloseFn close;
    CabSeekFn seek;
    int32_t decoderOption;
    CabNotifyHandler notify; // this CabCopy's handler, hook, userData and flags
    CabDataHook hook;
    int32_t copyFlags;
    int32_t folderTablePos; // where the folder entries of this cabinet begin
    // Folder bytes before the block in outputBuffer. While a file is being
    // written its position in the folder is at or after blockStart.
    uint32_t blockStart;
    void *decoder; // the current method's handle; null for stored and none
    void *userData;
    // The current method's buffers (cab_dispatch.cpp): both null with no
    // method current, one buffer in both roles for a stored folder.
    uint8_t *inputBuffer;
    uint8_t *outputBuffer;
    // The next block's CFDATA header, read together with the data of the
    // block before it where the input buffer has room behind that data
    // (inputRoom bytes in all); null when none is held. Every move of
    // dataHandle drops it (SeekData, OpenCabinet); a method change, which
    // replaces the buffer, comes only with a folder entry read by a seek.
    uint8_t *heldHeader;
    // Records sized once per context by the first cabinet's reserve fields.
    uint8_t *folderEntry;   // the current folder's CFFOLDER
    uint8_t *dataHeader;    // the current block's CFDATA header; cbData made the whole block's
    uint8_t *headerReserve; // the header's reserve area, when it has one
    uint8_t header[CAB_HEADER_SIZE];         // the open cabinet's CFHEADER
    uint8_t fileEntry[CAB_FILE_ENTRY_SIZE];  // the current CFFILE
    // Two streams on the open cabinet: the directory is read in order, the
    // data stream seeks to folder entries and blocks. -1 when closed.
    int dataHandle;
    int dirHandle;
    int outputHandle; // the file being written, -1 between files
    int32_t currentFolder; // folder index of this cabinet, CAB_NO_FOLDER, or -1
    uint32_t outputSize;
    uint32_t inputSize; // the largest block the method takes
    uint32_t inputRoom; // the bytes allocated for inputBuffer
    // 1 once a folder has been followed into this cabinet: only entries of
    // that folder (continued from the previous cabinet) are copied here.
    int32_t continuationMode;
    int32_t headerReserveSize; // CAB_UNKNOWN_SIZE until the first cabinet is read
    int32_t folderEntrySize;
    int32_t dataHeaderSize;
    int16_t filesLeft;  // file entries of this pass not yet read (cFiles counts down)
    // Entries continued into the next cabinet that it lists again first and
    // NextCabinet passes over: those declined here, and the file being written.
    int16_t skipCount;
    int16_t blocksLeft; // blocks of the current folder in this cabinet not yet read
    uint16_t method;    // typeCompress of the current decoder, CAB_NO_METHOD for none
    char fileName[CAB_NAME_BUFFER];
    char prevCabinet[CAB_NAME_BUFFER];
    char prevDisk[CAB_NAME_BUFFER];
    char nextCabinet[CAB_NAME_BUFFER];
    char nextDisk[CAB_NAME_BUFFER];
    char cabinetPath[CAB_NAME_BUFFER];
    char fullName[CAB_FULL_NAME];
    CabNotification notification;
    CabHookInfo hookInfo;
    // Restarts (cab_restart.cpp). marks and proofBuffer are allocated the
    // first time a restart needs them and kept until CabDestroy.
    CabBlockMark *marks;    // CAB_MAX_BLOCKS entries for the blocks of markFolder
    uint8_t *proofBuffer;   // 2 x outputSize bytes: all zeros, all ones (MSZIP proofs)
    int32_t markFolder;     // folder of this cabinet the marks describe, or CAB_NO_MARKS
    uint32_t marksKept;     // marks[0 .. marksKept) are known
    // The work bound (CAB_WORK_PASSES). dataPosition is where the data
    // stream's next block lies, set by every seek of it (SeekData) and moved
    // on by every block read; a block that lies at or beyond dataFrontier,
    // the end of the furthest block read from this cabinet, is one not read
    // before.
    int32_t dataPosition;
    int32_t dataFrontier;
    // Where the next folder of the cabinet has its first block: the current
    // folder's blocks end there (ReadFolderEntry), so that no two folders
    // read the same bytes. 0xFFFFFFFF behind the last folder.
    uint32_t dataLimit;
    uint32_t blocksRead;    // blocks read in this CabCopy, each once
    uint32_t blocksDecoded; // blocks decoded in this CabCopy
};

// ---- The methods ------------------------------------------------------------
// The method bits (low 4) of a folder's typeCompress word.
enum { METHOD_NONE = 0, METHOD_MSZIP = 1, METHOD_QUANTUM = 2, METHOD_LZX = 3, METHOD_COUNT = 4 };

typedef int (*DecoderCreatePlainFn)(uint32_t *maxOutput, CabAllocFn alloc, CabFreeFn free,
                                    uint32_t *inputSize, void **handle);
typedef int (*DecoderCreateFn)(uint32_t *maxOutput, const DecoderConfig *config, CabAllocFn alloc,
                               CabFreeFn free, uint32_t *inputSize, void **handle, CabOpenFn open,
                               CabReadFn read, CabWriteFn write, CabCloseFn close, CabSeekFn seek);
typedef int (*DecoderDecompressFn)(void *handle, const uint8_t *input, uint32_t inputLength,
                                   uint8_t *output, uint32_t *outputLength);
typedef int (*DecoderHandleFn)(void *handle);

// One row per method: its decoder's four operations (decoder.h) and how the
// dispatch calls them. A decoder has exactly one of the two creates, in the
// form its contract gives it; the stored method's row is all zeros.
struct CabMethod {
    DecoderCreatePlainFn createPlain; // MSZIP: no configuration, no file functions
    DecoderCreateFn create;           // Quantum, LZX
    DecoderDecompressFn decompress;
    DecoderHandleFn reset;
    DecoderHandleFn destroy;
    // Configuration: 1 gives {window bits, decoderOption} (Quantum), 0 gives
    // {window size 2^bits, 0} (LZX).
    uint8_t windowAsBits;
    // Decompress's output length on entry: 1 the block's cbUncomp (Quantum,
    // LZX), 0 the room in the output buffer (MSZIP).
    uint8_t lengthIsExpected;
};

// The process-wide table of the methods (cab_dispatch.cpp), indexed by the
// method bits; tests put a test double in a row.
extern CabMethod CabDecoders[METHOD_COUNT];

// ---- Little-endian fields ----------------------------------------------------
static inline uint16_t CabGet16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static inline uint32_t CabGet32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static inline void CabPut16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// Offsets of the fields the engine reads.
enum {
    HDR_COFF_FILES = 16, HDR_VERSION = 24, HDR_FOLDERS = 26, HDR_FILES = 28,
    HDR_FLAGS = 30, HDR_SET_ID = 32, HDR_CABINET_INDEX = 34,
    FOLDER_COFF_START = 0, FOLDER_BLOCKS = 4, FOLDER_TYPE = 6,
    FILE_SIZE = 0, FILE_FOLDER_START = 4, FILE_FOLDER = 8, FILE_DATE = 10, FILE_TIME = 12,
    FILE_ATTRIBS = 14,
    DATA_CSUM = 0, DATA_COMPRESSED = 4, DATA_UNCOMPRESSED = 6
};

// The data stream moved elsewhere: a header read ahead no longer lies at
// its position. Every seek of dataHandle that moves it goes through here.
static inline int32_t SeekData(CabExtractor *ex, int32_t position)
{
    ex->heldHeader = 0;
    ex->dataPosition = position;
    return ex->seek(ex->dataHandle, position, CAB_SEEK_SET);
}

// ---- Procedures shared between the engine's files ---------------------------
// Listed from the bottom up: each file calls only the ones above its own
// section (and the error record), so the calls between files go one way:
// copy -> restart -> block -> set -> reader -> dispatch -> error, and
// CabCreate/CabDestroy (cab_extractor.cpp) -> restart, dispatch.

// ---- cab_error.cpp: the error record -----------------------------------------
int CabFail(CabExtractor *ex, int code);
// CAB_ERROR_VERSION with the version word as detail.
int CabFailVersion(CabExtractor *ex, uint16_t version);

// ---- cab_dispatch.cpp: the current decoder ------------------------------------
// fromFolder: 1 for a folder's typeCompress word, 0 for CabDestroy's 15.
int SelectMethod(CabExtractor *ex, uint16_t typeCompress, int fromFolder);
int ResetDecoder(CabExtractor *ex);
int DecodeBlock(CabExtractor *ex, uint32_t expected, uint32_t *produced);

// ---- cab_reader.cpp: header and directory -------------------------------------
// cabinetIndex: the iCabinet wanted (with setId), or CAB_ANY_CABINET.
int OpenCabinet(CabExtractor *ex, const char *name, uint16_t setId, int32_t cabinetIndex);
int ReadFileEntry(CabExtractor *ex);
// The notification record, or the hook's of the given kind, cleared for
// the next call: its kind's fields are then set and every other one is 0.
CabNotification *NewNotification(CabExtractor *ex);
CabHookInfo *NewHookInfo(CabExtractor *ex, int32_t kind);
// requiredType: the typeCompress word the entry must carry, or -1 for any.
int ReadFolderEntry(CabExtractor *ex, int32_t index, int32_t requiredType);

// ---- cab_set.cpp: the cabinet-set switch --------------------------------------
// requiredType as for ReadFolderEntry, for the continued folder.
int NextCabinet(CabExtractor *ex, int32_t requiredType);

// The marks describe blocks of one folder of the cabinet open now: a new
// CabCopy and a switch of cabinets forget them (the memory stays).
static inline void ForgetMarks(CabExtractor *ex)
{
    ex->markFolder = CAB_NO_MARKS;
    ex->marksKept = 0;
}

// ---- cab_block.cpp: data blocks ---------------------------------------------
// The folder's next block read, checked and decoded into outputBuffer
// (and marked, in the folder markFolder names).
int NextBlock(CabExtractor *ex);

// ---- cab_restart.cpp: a folder started again -----------------------------------
// Makes folder f current with the block that holds `position` (or an
// earlier one) decoded, for a file that lies behind the data in hand or in
// a folder whose blocks have been marked.
int RestartFolder(CabExtractor *ex, int32_t folder, uint32_t position);
void FreeRestartBuffers(CabExtractor *ex);

#endif
