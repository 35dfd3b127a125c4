// A cabinet's directory read on its own, before the engine runs: the
// listing shows it, the set is walked and checked with it before anything
// is written, and the search for a cabinet inside a program asks it
// whether a candidate header holds together. The reading is the directory
// reader's; here are its source over a descriptor, the engine's error code
// for each fault, and the names of the methods.
#include "cabx.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FileAt {
    int fd;
    off_t base;
};

size_t ReadFileAt(void *context, uint64_t at, void *buffer, size_t count)
{
    const FileAt *file = (const FileAt *)context;
    ssize_t n = pread(file->fd, buffer, count, file->base + (off_t)at);
    return n > 0 ? (size_t)n : 0;
}

} // namespace

bool ReadDirectory(int fd, off_t base, bool strict, CabDirectory &dir, std::string &reason, int &code)
{
    FileAt file = {fd, base};
    struct stat st;
    off_t room = fstat(fd, &st) == 0 && st.st_size > base ? st.st_size - base : 0;
    if (CabDirRead(CabDirSource{ReadFileAt, &file, (uint64_t)room}, strict, dir)) return true;
    reason = CabDirFaultText(dir);
    code = CabDirFaultError(dir);
    return false;
}

std::string MethodName(uint16_t t)
{
    switch (t & 15) {
    case 0: return "none";
    case 1: return "mszip";
    case 2: return "quantum";
    case 3: return "lzx";
    default: return "method " + std::to_string(t & 15);
    }
}

unsigned MethodWindow(uint16_t t)
{
    switch (t & 15) {
    case 1: return 15; // MSZIP's 32 KiB
    case 2:
    case 3: return (t >> 8) & 31;
    default: return 0;
    }
}
