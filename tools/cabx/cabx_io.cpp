// The CabIo of cabx: the engine's seven functions over the host's files.
// An open of the name "*" with the flags 0x8102 is a decoder asking for a
// temporary file: it gets a real one that is gone once closed.
#include "cabx.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

static void *HostAlloc(uint32_t size) { return malloc(size ? size : 1); }
static void HostFree(void *block) { free(block); }

static int TemporaryFile()
{
    const char *dir = getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/cabx-XXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd != -1) unlink(name.data()); // deleted when closed
    return fd;
}

static int HostOpen(const char *name, int flags, int mode)
{
    if (strcmp(name, "*") == 0 && flags == (CAB_OPEN_BINARY | CAB_OPEN_CREATE | CAB_OPEN_READ_WRITE))
        return TemporaryFile();
    int access = flags & 3;
    int host = access == CAB_OPEN_WRITE_ONLY ? O_WRONLY : access == CAB_OPEN_READ_WRITE ? O_RDWR : O_RDONLY;
    if (flags & CAB_OPEN_CREATE) host |= O_CREAT;
    if (flags & 0x0200) host |= O_TRUNC;
    if (flags & 0x0400) host |= O_EXCL;
    return open(name, host | O_CLOEXEC, 0644);
}

static int32_t HostRead(int handle, void *buffer, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = read(handle, (char *)buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done ? (int32_t)done : -1;
        if (n == 0) break;
        done += (uint32_t)n;
    }
    return (int32_t)done;
}

static int32_t HostWrite(int handle, const void *buffer, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = write(handle, (const char *)buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (uint32_t)n;
    }
    return (int32_t)done;
}

static int HostClose(int handle) { return close(handle); }

static int32_t HostSeek(int handle, int32_t offset, int origin)
{
    int whence = origin == CAB_SEEK_SET ? SEEK_SET : origin == CAB_SEEK_CUR ? SEEK_CUR : SEEK_END;
    off_t at = lseek(handle, offset, whence);
    if (at < 0 || at > 0x7FFFFFFF) return -1;
    return (int32_t)at;
}

const CabIo kHostIo = {HostAlloc, HostFree, HostOpen, HostRead, HostWrite, HostClose, HostSeek};
