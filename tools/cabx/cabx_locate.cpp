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

static bool HoldsTogether(int fd, off_t at)
{
    CabDirectory dir;
    std::string reason;
    int code;
    return ReadDirectory(fd, at, true, dir, reason, code);
}

bool LocateCabinet(int fd, off_t &base, std::string &reason, int &code)
{
    base = 0;
    char head[4] = {};
    if (pread(fd, head, 4, 0) < 2 || memcmp(head, "MZ", 2) != 0) return true; // a cabinet, or the engine says why not
    if (memcmp(head, "MSCF", 4) == 0) return true;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        reason = "cannot read the file";
        code = CAB_ERROR_OPEN_FAILED;
        return false;
    }
    // The setup's own layout: the whole rest of the file is the cabinet.
    CabDirectory dir;
    std::string why;
    int c;
    if (ReadDirectory(fd, CABINET_OFFSET, true, dir, why, c) && (off_t)dir.length == st.st_size - CABINET_OFFSET) {
        base = CABINET_OFFSET;
        return true;
    }
    // Chunks overlap by 35 bytes, so that each start is seen once with its
    // 36 bytes at hand. The fixed header is checked in memory first, so that
    // a file full of "MSCF" costs little more than reading it.
    std::vector<uint8_t> chunk(1 << 20);
    const size_t step = chunk.size() - 35;
    for (off_t at = 0; at < st.st_size; at += (off_t)step) {
        ssize_t n = pread(fd, chunk.data(), chunk.size(), at);
        if (n < 36) break;
        for (size_t i = 0; (i += CabDirFindHeader(chunk.data() + i, (size_t)n - i, (uint64_t)(st.st_size - at) - i)) <
                           (size_t)n;
             i++)
            if (HoldsTogether(fd, at + (off_t)i)) {
                base = at + (off_t)i;
                return true;
            }
        if (n < (ssize_t)chunk.size()) break;
    }
    reason = "a program that carries no cabinet";
    code = CAB_ERROR_NOT_CABINET;
    return false;
}
