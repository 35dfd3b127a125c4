// Finding the cabinet in a file: a cabinet file starts with it; this
// setup carries it at a fixed offset behind its padded image and its
// licence; another program with a cabinet behind its image is searched for
// an "MSCF" header whose fields all hold together, so that four stray
// bytes in code or data are never taken for a cabinet.
#include "cabx.h"
#include "layout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

// The setup's own layout: the whole rest of the file is the cabinet, or
// was before the file was cut short.
static bool SetupCabinet(int fd, off_t size)
{
    std::vector<uint8_t> bytes(64 << 10);
    ssize_t n = pread(fd, bytes.data(), bytes.size(), CABINET_OFFSET);
    if (n < 36) return false;
    uint32_t declared = bytes[8] | bytes[9] << 8 | bytes[10] << 16 | (uint32_t)bytes[11] << 24;
    return declared >= (uint64_t)(size - CABINET_OFFSET) && CabDirHoldsTogether(bytes.data(), (size_t)n, declared);
}

bool LocateCabinet(int fd, off_t &base, std::string &reason, int &code)
{
    base = 0;
    char head[4] = {};
    if (pread(fd, head, 4, 0) < 2 || memcmp(head, "MZ", 2) != 0) return true; // a cabinet, or the engine says why not
    struct stat st;
    if (fstat(fd, &st) != 0) {
        reason = "cannot read the file";
        code = CAB_ERROR_OPEN_FAILED;
        return false;
    }
    if (SetupCabinet(fd, st.st_size)) {
        base = CABINET_OFFSET;
        return true;
    }
    DescriptorAt file = {fd, 0};
    uint64_t found;
    if (CabDirFindCabinet(DescriptorSource(&file), 0, &found)) {
        base = (off_t)found;
        return true;
    }
    reason = "a program that carries no cabinet";
    code = CAB_ERROR_NOT_CABINET;
    return false;
}
