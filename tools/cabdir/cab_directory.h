// A cabinet's directory read on its own, apart from the engine: the fixed
// header, the reserve sizes, the set names, the folder table, the file
// entries and, on request, a folder's data block headers. The host tools
// read with it before the engine runs (cabx's listing and set checks, the
// assembler's refusals) and the test kit walks cabinets with it.
//
// Bytes come through a caller's read function, so that one reader serves a
// file descriptor, a buffer in memory and a cabinet inside a program alike.
// Positions are counted from the cabinet's first byte. Portable C++: no
// engine, no operating system.
#ifndef TOOLS_CABDIR_CAB_DIRECTORY_H
#define TOOLS_CABDIR_CAB_DIRECTORY_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// Copies `count` bytes from position `at` of the cabinet into `buffer`;
// the number copied, fewer where the bytes end early. The reader asks
// only for bytes below the source's `size`.
typedef size_t (*CabDirReadFn)(void *context, uint64_t at, void *buffer, size_t count);

struct CabDirSource {
    CabDirReadFn read;
    void *context;
    uint64_t size;  // bytes there are from the cabinet's first byte on
    // The `size` bytes themselves, for a source in memory: read in place,
    // without copies. Null for a source that only the read function serves.
    const uint8_t *bytes = nullptr;
};

// The cabinet held whole in memory.
CabDirSource CabDirMemory(const uint8_t *bytes, size_t size);

// What stopped a read. The first group is met by every read; the second
// only by a strict one, which asks that every field hold together as a
// writer leaves it (a header found by searching inside another file).
enum CabDirFault {
    CABDIR_OK,
    CABDIR_NO_SIGNATURE,       // fewer than 36 bytes, or no "MSCF"
    CABDIR_VERSION,            // a version other than 1.3 (header fields kept)
    CABDIR_HEADER_SHORT,       // the reserve sizes or the header's reserve area are cut short
    CABDIR_HEADER_RESERVE,     // a header reserve area over 60000 bytes
    CABDIR_PREV_NAME,          // the previous cabinet's or disk's name
    CABDIR_NEXT_NAME,          // the next cabinet's or disk's name
    CABDIR_FOLDERS_SHORT,      // the folder table is cut short (strict; a lenient read keeps
                               // the folders read whole and reads the entries on)
    CABDIR_FILES_SHORT,        // an entry's 16 fixed bytes are cut short, or the file table
                               // lies beyond the engine's 2 GiB of positions
    CABDIR_NAME_UNTERMINATED,  // no NUL within an entry's first 256 name bytes
    CABDIR_BLOCKS_SHORT,       // CabDirReadBlocks: a block runs past the end

    CABDIR_HEADER_IMPLAUSIBLE,   // CabDirHeaderPlausible says no
    CABDIR_FOLDERS_IMPLAUSIBLE,  // a folder's data outside the cabinet, or method over 3
    CABDIR_FILES_OVERLAP,        // coffFiles inside the header or folder table
    CABDIR_FILES_IMPLAUSIBLE,    // empty name, folder out of range, entry past cbCabinet
    CABDIR_BLOCKS_IMPLAUSIBLE,   // a folder's first block is not the size of a real one
};

struct CabDirFolder {
    uint32_t at;         // where its CFFOLDER lies
    uint32_t dataStart;  // coffCabStart
    uint16_t blocks;     // cCFData
    uint16_t typeCompress;
};

struct CabDirEntry {
    uint32_t at;      // where its CFFILE lies
    uint32_t size;    // cbFile
    uint32_t offset;  // uoffFolderStart
    uint16_t folder;  // iFolder as stored
    uint16_t date, time, attribs;
    std::string name;
};

// Bits of the header's flags.
enum {
    CABDIR_FLAG_PREV_CABINET = 0x0001,    // names a previous cabinet and disk
    CABDIR_FLAG_NEXT_CABINET = 0x0002,    // names a next cabinet and disk
    CABDIR_FLAG_RESERVE_PRESENT = 0x0004, // carries the reserve sizes
};

// iFolder values of entries continued over cabinets.
enum {
    CABDIR_CONTINUED_FROM_PREV = 0xFFFD,
    CABDIR_CONTINUED_TO_NEXT = 0xFFFE,
    CABDIR_CONTINUED_PREV_AND_NEXT = 0xFFFF,
};

// What a read found, as far as it got (a lenient read stops where the
// engine's reading of the same bytes would fail, and at nothing else): the
// fields of the fixed header are set unless the fault is
// CABDIR_NO_SIGNATURE, and the tables hold every item read whole before the
// fault. On CABDIR_NAME_UNTERMINATED the entry
// whose name has no end is the last of `entries`, its fixed fields read and
// its name as far as the 256 bytes or the cabinet went.
struct CabDirectory {
    CabDirFault fault = CABDIR_OK;
    uint32_t length = 0;       // cbCabinet
    uint32_t filesOffset = 0;  // coffFiles
    uint16_t version = 0;      // 0x0103 for 1.3
    uint16_t folderCount = 0, fileCount = 0;  // cFolders, cFiles as stored
    uint16_t flags = 0, setId = 0, index = 0;
    uint16_t headerReserve = 0;  // cbCFHeader (0 without cfhdrRESERVE_PRESENT)
    uint8_t folderReserve = 0, dataReserve = 0;
    std::string prevCabinet, prevDisk, nextCabinet, nextDisk;
    std::vector<CabDirFolder> folders;
    std::vector<CabDirEntry> entries;
};

struct CabDirBlock {
    uint32_t at;        // where its CFDATA header lies
    uint32_t checksum;  // csum as stored
    uint16_t compressedSize, uncompressedSize;  // cbData, cbUncomp
    uint32_t dataAt;    // where its payload lies, behind the data reserve
};

// Whether the 36 bytes at `h` are the fixed header of a cabinet as a writer
// leaves it, in a file that has `room` bytes from `h` on: "MSCF", version
// 1.3, the three reserved fields 0, no flag bits beyond the three defined,
// at least one folder and one file, cbCabinet from 36 up to `room`, and
// coffFiles within it behind the fixed header. A strict read starts with
// this check.
bool CabDirHeaderPlausible(const uint8_t *h, uint64_t room);

// The first position in `bytes` (`count` of them, the first of `room` bytes
// there are) where CabDirHeaderPlausible holds, with the 36 bytes within
// `count`; `count` when there is none. The search for a cabinet inside a
// program runs this over each chunk it reads before it asks for a strict
// read: the check costs nothing beyond the bytes in hand.
size_t CabDirFindHeader(const uint8_t *bytes, size_t count, uint64_t room);

// Whether the `count` bytes at `bytes`, the first of `room` there are in
// the file, begin a cabinet whose directory holds together as a strict
// read asks, as far as it is checked here: the header, the names and the
// first 16 folders (with their first blocks) and entries, where they lie
// within the `count` bytes (what lies beyond them is not looked at). A
// bounded check, so that a search costs the same for every candidate.
bool CabDirHoldsTogether(const uint8_t *bytes, size_t count, uint64_t room);

// The first cabinet inside `file` from position `from` on: a header found
// by CabDirFindHeader for which CabDirHoldsTogether holds over the 64 KiB
// from it. Its position in *at; false when there is none. The file is read
// once, in pieces of a little over a megabyte, however many candidates it
// holds.
bool CabDirFindCabinet(const CabDirSource &file, uint64_t from, uint64_t *at);

// Reads the header, the names, the folder table and the file entries.
// strict: also every field must hold together (the second group of
// faults), including the first data block of each folder. false when a
// fault stopped the read; `dir` holds what was read.
bool CabDirRead(const CabDirSource &source, bool strict, CabDirectory &dir);

// The CFDATA headers of folder `folder` of a directory read whole, in
// order. false, with CABDIR_BLOCKS_SHORT in `dir.fault`, when a header or a
// payload runs past the source's end; `blocks` holds those read whole.
bool CabDirReadBlocks(const CabDirSource &source, CabDirectory &dir, unsigned folder,
                      std::vector<CabDirBlock> &blocks);

// The folder an entry's data lies in within its cabinet: entries continued
// from the previous cabinet lie in the first folder, those continued into
// the next (or both ways) in the last.
unsigned CabDirEntryFolder(const CabDirectory &dir, const CabDirEntry &entry);

// The engine's error code (CAB_ERROR_ in cab.h) for the fault that stopped
// a read, 0 for none: the engine meets each fault of the first group, in
// its own reading of the same bytes, with this code (the header's faults
// are "not a cabinet", the version's "version", the names' and entries'
// "corrupt"); the faults only a strict read finds are "not a cabinet".
int CabDirFaultError(const CabDirectory &dir);

// The fault in words, for a message ("the folder table is cut short");
// the version and the entry are taken from `dir`.
std::string CabDirFaultText(const CabDirectory &dir);

#endif
