// The CabIo adapter: the setup file presented as a cabinet file of its own.
// Portable: the host layer is host_io.h, so the seek rules are unit-tested
// natively with the very code the setup runs.
#include "cabio.h"
#include "host_io.h"
#include "layout.h"

int CurrentOutputFile = -1;

void *PayloadAlloc(uint32_t size) { return malloc(size); }

void PayloadFree(void *block) { free(block); }

// The values that cross CabIo, onto the host's. An output file is always
// made new (CREATE_NEW on Windows): an existing file is never written over,
// where its older, longer bytes could stay behind the new ones. The
// extraction clears the name before it opens a file.
static int HostFlags(int flags)
{
    int host = 0;
    if (flags & CAB_OPEN_WRITE_ONLY) host |= HOST_O_WRONLY | HOST_O_EXCL;
    if (flags & CAB_OPEN_READ_WRITE) host |= HOST_O_RDWR;
    if (flags & CAB_OPEN_SEQUENTIAL) host |= HOST_O_SEQUENTIAL;
    if (flags & CAB_OPEN_CREATE) host |= HOST_O_CREAT;
    if (flags & CAB_OPEN_BINARY) host |= HOST_O_BINARY;
    return host;
}

static int HostMode(int mode)
{
    int host = 0;
    if (mode & 0x0100) host |= HOST_S_IREAD;
    if (mode & 0x0080) host |= HOST_S_IWRITE;
    return host;
}

int PayloadOpen(const char *name, int flags, int mode)
{
    int d = HostOpen(name, HostFlags(flags), HostMode(mode));
    if (flags & CAB_OPEN_WRITE_ONLY) {
        CurrentOutputFile = d;
        return d;
    }
    // Any other open is the setup file itself. The move is attempted even
    // on -1, where it fails harmlessly.
    HostSeek(d, CABINET_OFFSET, CAB_SEEK_SET);
    return d;
}

int32_t PayloadRead(int handle, void *buffer, uint32_t count)
{
    return (int32_t)HostRead(handle, buffer, count);
}

int32_t PayloadWrite(int handle, const void *buffer, uint32_t count)
{
    return (int32_t)HostWrite(handle, buffer, count);
}

int PayloadClose(int handle) { return HostClose(handle); }

int32_t PayloadSeek(int handle, int32_t offset, int origin)
{
    int shifted = handle != CurrentOutputFile;
    long long target = offset;
    if (origin == CAB_SEEK_SET && shifted) target += CABINET_OFFSET;
    if (target > 0x7FFFFFFF) return -1; // beyond what the runtime's seek takes
    long long p = (long long)HostSeek(handle, (long)target, origin);
    if (p != -1 && shifted) p -= CABINET_OFFSET;
    return (int32_t)p;
}
