// Public interface of the cabinet engine.
//
// The engine reads MS-CAB cabinets (version 1.3: sets, reserve areas, the
// methods none, MSZIP, Quantum and LZX). It has no file access and no
// allocator of its own: every byte of memory and I/O goes through the seven
// CabIo functions that the caller supplies to CabCreate, and every decision
// about a file is the caller's, taken in its notification handler.
#ifndef CAB_CAB_H
#define CAB_CAB_H

#include <stdint.h>

// ---- Caller functions ------------------------------------------------------
// Handles are integers chosen by the caller; -1 means "no handle".
typedef void *(*CabAllocFn)(uint32_t size);
typedef void (*CabFreeFn)(void *block);
typedef int (*CabOpenFn)(const char *name, int flags, int mode);
typedef int32_t (*CabReadFn)(int handle, void *buffer, uint32_t count);
typedef int32_t (*CabWriteFn)(int handle, const void *buffer, uint32_t count);
typedef int (*CabCloseFn)(int handle);
typedef int32_t (*CabSeekFn)(int handle, int32_t offset, int origin);

// The seven functions, in the order the engine is given them.
struct CabIo {
    CabAllocFn alloc;
    CabFreeFn free;
    CabOpenFn open;
    CabReadFn read;
    CabWriteFn write;
    CabCloseFn close;
    CabSeekFn seek;
};

// Flags and modes the engine and its decoders pass to `open` (the C
// runtime's low-level values): the access in the low two bits (read only
// when both are clear), then what else the open does.
enum {
    CAB_OPEN_ACCESS = 0x0003,
    CAB_OPEN_WRITE_ONLY = 0x0001,
    CAB_OPEN_READ_WRITE = 0x0002,
    CAB_OPEN_SEQUENTIAL = 0x0020,
    CAB_OPEN_CREATE = 0x0100,
    CAB_OPEN_TRUNCATE = 0x0200,
    CAB_OPEN_EXCLUSIVE = 0x0400,
    CAB_OPEN_BINARY = 0x8000,
    CAB_MODE_READ_WRITE = 0x0180
};

enum { CAB_SEEK_SET = 0, CAB_SEEK_CUR = 1, CAB_SEEK_END = 2 };

// ---- Errors ----------------------------------------------------------------
enum {
    CAB_ERROR_OPEN_FAILED = 1,
    CAB_ERROR_NOT_CABINET = 2,
    CAB_ERROR_VERSION = 3,
    CAB_ERROR_CORRUPT = 4,
    CAB_ERROR_NO_MEMORY = 5,
    CAB_ERROR_METHOD = 6,
    CAB_ERROR_DECODER = 7,
    CAB_ERROR_OUTPUT = 8,
    CAB_ERROR_RESERVE_SIZE = 9,
    CAB_ERROR_SET_MISMATCH = 10,
    CAB_ERROR_ABORTED = 11
};

// Owned by the caller; written only when an error is recorded, never cleared.
//
// Parts of this interface belong to its contract with every caller although
// nothing in this program acts on them: hasError here and CabCreate's
// decoderOption. They stay, with the meaning given.
struct CabError {
    int32_t code;
    int32_t detail;   // the version word with CAB_ERROR_VERSION, else 0
    int32_t hasError; // 1 once any error has been recorded
};

// Name of an error code ("CAB_ERROR_CORRUPT"), "CAB_ERROR_NONE" for 0 and
// "CAB_ERROR_UNKNOWN" for anything else.
const char *CabErrorName(int code);

// ---- Notifications ---------------------------------------------------------
enum {
    CAB_NOTIFY_CABINET_OPENED = 0,
    CAB_NOTIFY_FILE_CONTINUED = 1,
    CAB_NOTIFY_FILE_BEGIN = 2,
    CAB_NOTIFY_FILE_END = 3,
    CAB_NOTIFY_CABINET_NEEDED = 4,
    CAB_NOTIFY_DIRECTORY = 5
};

// What each kind sets, and what the handler answers. Every field a kind
// does not set is 0 (a null text); every kind sets userData (CabCopy's,
// unchanged). The record is valid only during the call.
//
//  kind                 fields set                                 answer
//  0 CABINET_OPENED     text1 next cabinet's name, text2 next      -1 aborts,
//                       disk's name (both "" when the cabinet      else go on
//                       names no successor), text3 cabinetPath,
//                       setId, cabinetIndex (the cabinet's own)
//  1 FILE_CONTINUED     as FILE_BEGIN; the entry's data began in   -1 aborts,
//                       an earlier cabinet and is not written      else go on
//  2 FILE_BEGIN         size cbFile, text1 file name, text2        -1 aborts,
//                       previous cabinet's name, text3 previous    0 skips the
//                       disk's name, date, time, attributes,       file, else the
//                       folderIndex the entry's iFolder            output handle
//  3 FILE_END           size 1 when the run attribute (0x40) is    -1 aborts,
//                       set, else 0; text1 file name, output the   0 fails the
//                       handle to close, date, time, attributes    copy (output),
//                       without the run bit, folderIndex iFolder   else go on
//  4 CABINET_NEEDED     text1 the name to open (the handler may    -1 aborts,
//                       rewrite it in place, up to 256            else the
//                       characters), text2 its disk's name,        engine tries
//                       text3 cabinetPath, setId, cabinetIndex     to open text1
//                       (the index wanted), error 0 at the first
//                       request, else the failed attempt's code
//  5 DIRECTORY          size the position of the next file entry   -1 aborts,
//                       (the handler may move it), setId,          else go on
//                       folderIndex the file entries left (the     with the
//                       handler may change them; 0 ends the pass)  fields left
//
// Kind 5 comes before the first file entry and again whenever the entries
// left run out. FILE_END hands back the handle FILE_BEGIN gave: on any
// answer but -1 the handler has taken it; on -1, or when writing the file
// fails (no FILE_END then), the engine closes it.
struct CabNotification {
    int32_t size;
    char *text1;
    char *text2;
    char *text3;
    void *userData;
    int output;
    uint16_t date;       // MS-DOS date
    uint16_t time;       // MS-DOS time
    uint16_t attributes; // the entry's attribs
    uint16_t setId;
    uint16_t cabinetIndex;
    uint16_t folderIndex;
    int32_t error;
};

typedef int (*CabNotifyHandler)(int kind, CabNotification *notification);

// ---- Data hook -------------------------------------------------------------
enum { CAB_HOOK_CABINET = 0, CAB_HOOK_FOLDER = 1, CAB_HOOK_BLOCK = 2 };

// The data hook's record: kind and userData, the fields of its kind, 0 in
// every other one.
struct CabHookInfo {
    int32_t kind;
    void *userData;
    uint8_t *reserve; // the reserve area concerned, null when its size is 0
    uint16_t reserveSize;
    union {
        uint16_t setId;       // kind 0
        uint16_t folderIndex; // kind 1
    };
    union {
        uint32_t cabinetIndex; // kind 0
        uint8_t *data;         // kind 2: this part's bytes in the input buffer
    };
    uint16_t dataSize; // kind 2: compressed size including carried bytes
    int32_t split;     // kind 2: 1 when the block is split across cabinets
    uint16_t carried;  // kind 2: bytes carried over from the previous cabinet
};

typedef int (*CabDataHook)(CabHookInfo *info);

// ---- Operations ------------------------------------------------------------
struct CabExtractor;

// Null on failure, with CAB_ERROR_NO_MEMORY recorded in *error.
// decoderOption is kept and handed, unchanged, to every Quantum decoder as
// the second word of its configuration; nothing in the engine acts on it.
CabExtractor *CabCreate(const CabIo *io, int32_t decoderOption, CabError *error);

// 1 when every file entry of the pass has been dealt with, else 0 with the
// error recorded. cabinetPath is placed, as it stands, before every cabinet
// name (a path that is not empty ends with a separator). flags: 0, or
// CAB_COPY_HANDLER_ORDER (below).
int CabCopy(CabExtractor *extractor, const char *cabinetName, const char *cabinetPath,
            int flags, CabNotifyHandler notify, CabDataHook hook, void *userData);

// Always 1.
int CabDestroy(CabExtractor *extractor);

// CabCopy's flags. Every bit not named here is ignored.
enum {
    // CAB_NOTIFY_DIRECTORY comes before every file entry, not only when the
    // entries left run out, so that the handler chooses each entry to read
    // (by its position and a count of 1), also right after a switch to the
    // next cabinet: a caller can extract in the order the data lies, whatever
    // the order of the directory.
    CAB_COPY_HANDLER_ORDER = 0x0001
};

// The MS-CAB data block checksum.
uint32_t CabChecksum(const uint8_t *bytes, uint32_t length, uint32_t seed);

#endif
