// The product folder that scrivlet-assemble packs: every file directly in
// it, under the lower-case name the cabinet stores, ordered by extension
// (from the last dot on, empty without one), then by name.
#ifndef TOOLS_ASSEMBLE_PAYLOAD_FOLDER_H
#define TOOLS_ASSEMBLE_PAYLOAD_FOLDER_H

#include <stdint.h>
#include <sys/stat.h>

#include <string>
#include <vector>

struct PayloadFile {
    std::string name;  // as stored in the cabinet: lower case
    std::string entry; // as the folder lists it
    struct stat st;    // as listed: its size, and the file to expect when it is read
};

struct PayloadFolder {
    std::string path;
    int fd = -1;       // the folder, open while it is packed
    struct stat st;
    std::vector<PayloadFile> files;
    uint64_t bytes = 0;
};

// The most files one cabinet lists (its file count has 16 bits).
const uint32_t kMaxPayloadFiles = 65535;
// The most bytes one folder holds: at most 65535 data blocks of 32768 bytes.
const uint64_t kMaxPayloadBytes = 65535ull * 32768;

// Lists dir in that order from the names and sizes alone (no file is
// read), so that neither the file system's listing order nor anything but
// the names and bytes of the files reaches the cabinet. Refuses what the
// setup could not install, each problem a line of its own in problems: a
// sub-folder, a symbolic link or any other non-file, a name the setup
// cannot install (EntryNameFault), two names that are one when case is
// ignored, more files or bytes than a cabinet holds, an empty folder.
bool ListPayloadFolder(const std::string &dir, PayloadFolder &folder, std::vector<std::string> &problems);

// Opens file i of the listed folder for reading: the very file listed, not
// a link, with the size it had. -1 with the reason.
int OpenPayloadFile(const PayloadFolder &folder, size_t i, std::string &why);
// File i as a path, for messages.
std::string PayloadFilePath(const PayloadFolder &folder, size_t i);

void ClosePayloadFolder(PayloadFolder &folder);

#endif
