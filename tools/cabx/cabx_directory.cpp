// A cabinet's directory read on its own, before the engine runs: the
// listing shows it, and the set is walked and planned with it. The reading
// is the directory reader's; here are its source over a descriptor and the
// names of the methods.
#include "cabx.h"

#include <sys/stat.h>
#include <unistd.h>

size_t ReadDescriptor(void *context, uint64_t at, void *buffer, size_t count)
{
    const DescriptorAt *file = (const DescriptorAt *)context;
    ssize_t n = pread(file->fd, buffer, count, file->base + (off_t)at);
    return n > 0 ? (size_t)n : 0;
}

CabDirSource DescriptorSource(DescriptorAt *file)
{
    struct stat st;
    off_t room = fstat(file->fd, &st) == 0 && st.st_size > file->base ? st.st_size - file->base : 0;
    return CabDirSource{ReadDescriptor, file, (uint64_t)room};
}

bool ReadDirectory(int fd, off_t base, CabDirectory &dir, std::string &reason, int &code)
{
    DescriptorAt file = {fd, base};
    if (CabDirRead(DescriptorSource(&file), false, dir)) return true;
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
