// A small reader of cabinet files for the Quantum tests: the folders with
// their CFDATA blocks (a block split across two cabinets of a set joined)
// and the file entries, so that folders can be decoded block by block
// without the engine. Also built for Windows (tests/windows/quantum).
#ifndef TESTS_QUANTUM_CAB_READER_H
#define TESTS_QUANTUM_CAB_READER_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct CabReadBlock {
    std::vector<uint8_t> data;
    uint16_t uncompressed;
};
struct CabReadFolder {
    uint16_t typeCompress;
    std::vector<CabReadBlock> blocks;
};
struct CabReadFile {
    std::string name;
    uint32_t size, offset;
    size_t folder; // index into the set's folders
};

std::vector<uint8_t> CabReadWholeFile(const std::string &path);

// Reads the cabinets of a set in order; false when one is missing or cut.
// A cabinet with a next one continues its last folder in the next
// cabinet's first folder; a block split across them has cbUncomp 0 in its
// first part. Files continued over cabinets are listed once.
bool CabReadSet(const std::vector<std::string> &paths, std::vector<CabReadFolder> &folders,
                std::vector<CabReadFile> &files);

#endif
