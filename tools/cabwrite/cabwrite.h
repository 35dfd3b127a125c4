// A cabinet writer for tests and for the payload build (host only).
//
// The writer lays out CFHEADER, CFFOLDER, CFFILE and CFDATA records for one
// cabinet or a set of several. Stored and MSZIP folders are encoded here
// (MSZIP: "CK" plus raw DEFLATE from zlib, one frame per 32768 bytes, the
// history chained across the frames of a folder). LZX and Quantum folders
// are encoded by their own encoders, called by the writer or by the caller,
// which then hands the writer finished frames.
// Deliberate faults let tests build the malformed cabinets they need.
//
// The same writer streams (CabWriteStream): the files' bytes are read when
// their folder is encoded, the frames wait in a spool file, and the
// cabinets go out piece by piece, so that memory holds the directory and
// what the folder's encoder needs (today a folder's bytes) whatever the
// size of the files.
#ifndef TOOLS_CABWRITE_H
#define TOOLS_CABWRITE_H

#include <stdint.h>
#include <functional>
#include <string>
#include <vector>

// One CFDATA payload: the compressed bytes and what they decode to.
struct CabWriteFrame {
    std::vector<uint8_t> data;
    uint16_t uncompressedSize;
};

struct CabWriteFile {
    std::string name;
    std::vector<uint8_t> data; // CabWriteStream: empty, the bytes come from its reader
    uint32_t size = 0;         // CabWriteStream: the file's size (CabWriteBuild: data's)
    uint16_t date = 0x5A21;  // MS-DOS date (2025-01-01)
    uint16_t time = 0x6000;  // MS-DOS time (12:00:00)
    uint16_t attribs = 0x20; // archive
    int folder = 0;          // index into CabWritePlan::folders
};

struct CabWriteFolder {
    uint16_t typeCompress = 0;     // method in bits 0-3, window bits in 8-12
    std::vector<uint8_t> reserve;  // per-folder reserve area (size: CabWritePlan::folderReserveSize)
    // Leave empty and the writer encodes the concatenated data of the
    // folder's files (in file order): stored (0), MSZIP (1), Quantum (2,
    // window bits 10-21 in bits 8-12, the Quantum encoder) and LZX (3,
    // window bits 15-21, the LZX compressor of lzx_compress.h). Any method:
    // fill with pre-encoded frames whose uncompressed sizes add up to the
    // folder's data; the writer then stores them as they are.
    std::vector<CabWriteFrame> frames;
    int mszipLevel = 6;            // zlib level for MSZIP
    int effort = -1;               // LZX and Quantum: how hard to search, 0 to 9 (-1: 6, the encoders' defaults)
    int mszipStrategy = 0;         // zlib strategy (Z_DEFAULT_STRATEGY ...)
    bool mszipIndependent = false; // true: each frame starts with no history
};

// Deliberate faults (all off by default).
struct CabWriteFaults {
    bool badChecksum = false;       // every block's csum off by one
    bool zeroChecksum = false;      // csum 0 (not verified by readers)
    uint16_t version = 0x0103;      // versionMajor << 8 | versionMinor
    bool badSignature = false;      // "MSCE" instead of "MSCF"
    long truncateAt = -1;           // cut every cabinet file to this many bytes
    bool unterminatedName = false;  // last file name has no NUL (filled to 256 bytes)
    int oversizeBlockBytes = 0;     // first block's cbData raised by this much (data padded)
};

struct CabWritePlan {
    std::vector<CabWriteFolder> folders;
    std::vector<CabWriteFile> files;
    // Reserve areas; any nonzero size (or forceReserveFlag) sets cfhdrRESERVE_PRESENT.
    std::vector<uint8_t> headerReserve;
    uint8_t folderReserveSize = 0;
    uint8_t dataReserveSize = 0;
    uint8_t dataReserveByte = 0; // fill of every data block's reserve area
    bool forceReserveFlag = false;
    uint16_t setId = 0x1234;
    // Sets: when maxCabinetSize > 0 the output is split into several
    // cabinets, each at most that many bytes (headers included), splitting
    // files and blocks across cabinets (a file, and a block, may continue
    // into the next cabinet). Names come from
    // cabinetNames (cabinet i) or "<base>N.cab".
    uint32_t maxCabinetSize = 0;
    std::vector<std::string> cabinetNames;
    std::vector<std::string> diskNames;
    CabWriteFaults faults;
};

// Builds the cabinet(s) in memory: one byte vector per cabinet of the set.
// Returns false with a message in *error when the CabWritePlan cannot be written.
bool CabWriteBuild(const CabWritePlan &plan, std::vector<std::vector<uint8_t>> &cabinets,
                   std::string *error);

// Where a streamed build takes the files' bytes and puts the cabinets.
struct CabWriteStreamIo {
    // The files of each folder are read in plan order, each once from its
    // start: open, reads of exactly `count` bytes that together make its
    // `size`, close (which may check that nothing follows). false, with the
    // reason in *error, stops the build.
    std::function<bool(size_t file, std::string *error)> open;
    std::function<bool(uint8_t *buffer, size_t count, std::string *error)> read;
    std::function<bool(std::string *error)> close;
    // The bytes of cabinet `cabinet` (0, 1, ... of the set), in order; each
    // cabinet is complete before the next one begins.
    std::function<bool(int cabinet, const uint8_t *bytes, size_t count, std::string *error)> write;
    // Optional: bytes of the files handed to the encoders so far, of `total`.
    std::function<void(uint64_t done, uint64_t total)> progress;
};

// Builds the plan's cabinets with the files' bytes read through io (each
// file's data empty, its size given) and writes them through io. The
// encoded frames wait in an unnamed temporary file in TMPDIR (or /tmp).
bool CabWriteStream(const CabWritePlan &plan, const CabWriteStreamIo &io, std::string *error);

// Builds and writes the cabinets into folder dir (names as above, base
// "cab"); returns the paths written.
bool CabWriteFiles(const CabWritePlan &plan, const std::string &dir,
                   std::vector<std::string> &paths, std::string *error);

// A method as the tools name it: "none" (or "stored"), "mszip", "lzx" or
// "lzx:N" (window bits 15 to 21, default 21), "quantum" or "quantum:N"
// (10 to 21, default 21). False, with the reason, for anything else.
bool CabWriteParseMethod(const std::string &text, uint16_t *typeCompress, std::string *error);

// A date as the tools take it, "YYYY-MM-DD", naming a day of the calendar
// from 1980-01-01 to 2107-12-31 (the range of an MS-DOS date): its MS-DOS
// date word. False, with the reason naming the text, for anything else.
bool CabWriteParseDate(const std::string &text, uint16_t *dosDate, std::string *error);

// A time "HH:MM:SS", 00:00:00 to 23:59:59: its MS-DOS time word, which
// holds seconds in steps of two. An odd second is taken down to the even
// one, or refused when evenOnly. False, with the reason, for anything else.
bool CabWriteParseTime(const std::string &text, bool evenOnly, uint16_t *dosTime, std::string *error);

// Helpers for encoders: the MSZIP frames of a folder's data.
std::vector<CabWriteFrame> CabWriteMszipFrames(const std::vector<uint8_t> &data, int level,
                                               int strategy, bool independent);
std::vector<CabWriteFrame> CabWriteStoredFrames(const std::vector<uint8_t> &data);

#endif
