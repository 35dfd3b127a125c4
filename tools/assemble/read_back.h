// The last step of scrivlet-assemble: the written setup file read back as
// the setup reads it, through the payload's CabIo functions and the
// cabinet engine.
#ifndef TOOLS_ASSEMBLE_READ_BACK_H
#define TOOLS_ASSEMBLE_READ_BACK_H

#include <stdint.h>
#include <string>
#include <vector>

struct ExpectedFile {
    std::string name;
    const std::vector<uint8_t> *data;
    uint16_t date, time, attributes;
};

// Extracts every entry of the cabinet behind the licence in the setup
// file at path into memory and compares it with expected, in order: name,
// bytes, date, time and attributes. With expected empty it only requires
// every entry to extract. info: what was read.
bool ReadBackSetup(const std::string &path, const std::vector<ExpectedFile> &expected,
                   std::string &info, std::string &error);

#endif
