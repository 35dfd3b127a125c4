// A reader of one cabinet's structure, written apart from the engine so that
// tests can hand decoders the CFDATA payloads without it: the header, the
// folders with their data blocks, and the files. It checks only what it needs
// to walk the bytes.
#ifndef TESTS_SUPPORT_CAB_WALK_H
#define TESTS_SUPPORT_CAB_WALK_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct CabWalkBlock {
    uint32_t checksum;
    uint16_t compressedSize, uncompressedSize;  // cbData, cbUncomp
    size_t dataAt;                              // offset of the payload in the cabinet
};

struct CabWalkFolder {
    uint32_t dataOffset;  // coffCabStart
    uint16_t blockCount;  // cCFData
    uint16_t typeCompress;
    std::vector<CabWalkBlock> blocks;
    unsigned Method() const { return typeCompress & 15; }
};

struct CabWalkFile {
    std::string name;
    uint32_t size, offset;  // within the folder's uncompressed bytes
    uint16_t folder, date, time, attribs;
};

struct CabWalk {
    uint32_t cabinetSize, filesOffset;
    uint16_t flags, setId, index;
    uint16_t headerReserve;
    uint8_t folderReserve, dataReserve;
    std::vector<CabWalkFolder> folders;
    std::vector<CabWalkFile> files;
};

// Fills `walk` from the cabinet in `bytes`; false (with the reason in
// *error) when the bytes are not a cabinet or run out before its end.
bool WalkCabinet(const uint8_t *bytes, size_t size, CabWalk *walk, std::string *error = nullptr);

#endif
