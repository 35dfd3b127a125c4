// The checks of scrivlet-assemble: each takes a whole input file and either
// fills a one-line description for the build log or an error message.
#ifndef TOOLS_ASSEMBLE_CHECKS_H
#define TOOLS_ASSEMBLE_CHECKS_H

#include <stdint.h>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// A PE image exactly LICENCE_OFFSET bytes long whose last section's raw
// data ends there, with a checksum field of 0.
bool CheckImage(const Bytes &image, std::string &info, std::string &error);

// LICENCE_LENGTH bytes of 7-bit ASCII, no zero byte, every line ended by
// CR LF (the last one too), no lone CR or LF.
bool CheckLicence(const Bytes &licence, std::string &info, std::string &error);

// One MS-CAB cabinet that is a set of its own (no previous or next cabinet,
// no file continued from or into another) whose cbCabinet is its length and
// whose entry names are plain file names that the setup can write: none
// ending in a suffix of its own (paths.h), each fitting its paths, suffix
// included, under the longer default destination.
bool CheckCabinet(const Bytes &cabinet, std::string &info, std::string &error);

#endif
