// A cabinet set read as one, over the tools' directory reader
// (cab_directory.h): each folder with the payloads of its CFDATA blocks, a
// folder continued in the next cabinet joined to its start, and a block
// split across two cabinets (cbUncomp 0 in its first part) joined into one;
// files continued over cabinets are listed once. So that tests can hand a
// decoder a folder block by block without the engine.
#ifndef TESTS_SUPPORT_CAB_SET_H
#define TESTS_SUPPORT_CAB_SET_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct CabSetBlock {
    std::vector<uint8_t> data;
    uint16_t uncompressedSize;
};

struct CabSetFolder {
    uint16_t typeCompress;
    std::vector<CabSetBlock> blocks;
};

struct CabSetFile {
    std::string name;
    uint32_t size, offset;  // within the folder's uncompressed bytes
    size_t folder;          // index into the set's folders
};

// Reads the cabinets of a set, in order; false (with the reason in *error)
// when one is missing, not a cabinet or cut short.
bool ReadCabinetSet(const std::vector<std::string> &paths, std::vector<CabSetFolder> *folders,
                    std::vector<CabSetFile> *files, std::string *error = nullptr);

#endif
