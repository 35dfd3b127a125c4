// An in-memory CabIo for the engine tests: named files, integer handles,
// the temporary file "*" (each open a fresh, empty file that can be written
// and read back), and counters for every allocation, open, close, read and
// seek, so that tests can prove what the engine did and did not do. Files
// opened for output by a test (OpenOutput) collect what is written to them.
#ifndef TESTS_SUPPORT_MEM_IO_H
#define TESTS_SUPPORT_MEM_IO_H

#include "cab.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct MemHandle {
    std::string name;
    std::vector<uint8_t> *data = nullptr;
    int64_t position = 0;
    bool open = false;
    bool output = false;  // written to (an output, or the temporary file)
    bool input = true;    // read from (an input, or the temporary file)
};

struct MemRead {
    int handle;
    int64_t position;
    uint32_t count;
};

struct MemSeek {
    int handle;
    int32_t offset;
    int origin;
};

struct MemFs {
    std::map<std::string, std::vector<uint8_t>> files;
    std::map<std::string, std::vector<uint8_t>> outputs;
    std::map<int, std::vector<uint8_t>> temporaries;  // by handle
    std::vector<MemHandle> handles;
    // Allocation accounting.
    int allocCalls = 0, freeCalls = 0;
    std::vector<uint32_t> allocSizes;
    std::map<void *, uint32_t> live;
    int failAllocAt = -1;          // the n-th alloc (0-based) returns null
    uint32_t failAllocOfSize = 0;  // every alloc of exactly this size returns null
    int allocFill = -1;            // when set, new blocks are filled with this byte
    // File accounting.
    int openCalls = 0, closeCalls = 0, writeCalls = 0;
    std::vector<int> closed;       // handles in the order they were closed
    std::vector<std::string> openNames;
    std::vector<MemRead> reads;
    std::vector<MemSeek> seeks;
    int openFlags = -1, openMode = -1;  // of the last open
    // The decoders ask for the temporary file with "*" and the flags 0x8102;
    // the window size they want follows the name's zero: the 6 bytes of the
    // last such request.
    std::vector<uint8_t> temporaryRequest;
    int failOpenAt = -1;           // the n-th open (0-based) returns -1
    int closeResult = 0;           // what close answers
    int shortWriteAt = -1;         // the n-th write returns one byte less
    size_t tempLimit = 0;          // a write that would take a "*" file past this size fails (0: none)

    int OpenOutput(const std::string &name);
    const std::vector<uint8_t> &Output(const std::string &name) { return outputs[name]; }
    int OpenHandles() const;
    // Opens asked for with `name` (refused ones too), and closes of handles
    // opened with it.
    int Opens(const std::string &name) const;
    int Closes(const std::string &name) const;
    int LiveBlocks() const { return (int)live.size(); }
};

// The one file system the CabIo functions work on.
extern MemFs *g_fs;
extern const CabIo kMemIo;

#endif
