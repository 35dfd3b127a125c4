// The last step of scrivlet-assemble: the written setup file read back as
// the setup reads it, through the payload's CabIo functions and the
// cabinet engine.
#ifndef TOOLS_ASSEMBLE_READ_BACK_H
#define TOOLS_ASSEMBLE_READ_BACK_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

struct ExpectedFile {
    std::string name;
    uint32_t size;
    uint16_t date, time, attributes;
};

struct ReadBackPlan {
    std::vector<ExpectedFile> expected; // empty: only every entry must extract
    // Opens the file expected entry i came from, to compare its bytes as
    // they come out: a descriptor, or -1 with the reason.
    std::function<int(size_t i, std::string &why)> openSource;
    std::function<void(uint64_t done)> progress; // bytes extracted so far
};

// Extracts every entry of the cabinet behind the licence in the setup
// file at path and compares it with plan.expected, in order: name, size,
// date, time, attributes and, read from its source, every byte. info: what
// was read. error names the entry that failed by its number and name.
bool ReadBackSetup(const std::string &path, const ReadBackPlan &plan, std::string &info, std::string &error);

#endif
