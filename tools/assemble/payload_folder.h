// The product folder that scrivlet-assemble packs: every file directly in
// it, under the lower-case name the cabinet stores, ordered by extension
// (from the last dot on, empty without one), then by name.
#ifndef TOOLS_ASSEMBLE_PAYLOAD_FOLDER_H
#define TOOLS_ASSEMBLE_PAYLOAD_FOLDER_H

#include <stdint.h>
#include <string>
#include <vector>

struct PayloadFile {
    std::string name; // as stored in the cabinet: lower case
    std::string path; // where it was read
    std::vector<uint8_t> data;
};

// The most files one cabinet lists (its file count has 16 bits).
const uint32_t kMaxPayloadFiles = 65535;
// The most bytes one folder holds: at most 65535 data blocks of 32768 bytes.
const uint64_t kMaxPayloadBytes = 65535ull * 32768;

// Reads every entry of dir in that order, so that neither the
// file system's listing order nor anything but the names and bytes of the
// files reaches the cabinet. Refuses, with the reason, what the setup
// could not install: a sub-folder or other non-file, a name the
// extraction would refuse or Windows does not allow, two names that are
// one when case is ignored, more files or bytes than a cabinet holds, an
// empty folder.
bool ReadPayloadFolder(const std::string &dir, std::vector<PayloadFile> &files, std::string &error);

#endif
