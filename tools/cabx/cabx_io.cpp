// The CabIo of cabx: the engine's seven functions over the host's files.
// An open of the name "*" with the flags 0x8102 is a decoder asking for a
// temporary file: it gets a real one that is gone once closed. Every other
// open that only reads is a cabinet, opened by its plain name in the
// cabinet folder (or, for a name given a descriptor, on that descriptor);
// a cabinet inside another file gets positions counted from its first
// byte.
#include "cabx.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// A cabinet handle keeps its own position and reads with pread, so that
// the engine's two handles on one cabinet (and a cabinet read from a
// spooled standard input, where both are copies of one descriptor) never
// move each other. The engine reads a block's header and its data
// separately, two calls for every block; a handle reads ahead in pieces of
// kReadAhead bytes instead and serves the engine's reads from there, also
// after a seek that lands inside the piece.
const uint32_t kReadAhead = 128 * 1024;
struct Cabinet {
    off_t base = 0;       // where the cabinet begins in the file
    int64_t position = 0; // the engine's position, counted from base
    std::vector<uint8_t> bytes;
    int64_t piece = 0;    // the position of bytes[0]
    uint32_t held = 0;    // bytes[0, held) hold the file's bytes there
};
std::map<int, Cabinet> gCabinets;

struct Named {
    off_t base;
    int fd; // -1: opened by name in the folder
};
int gFolder = -1;
std::map<std::string, Named> gNamed;
int gCounted = -1;
uint64_t gWritten = 0;
int gLastErrno = 0;
void (*gWriteHook)() = nullptr;
int gDiscard = -1;

} // namespace

void HostSetCabinetFolder(int folderFd) { gFolder = folderFd; }
void HostSetCabinetBase(const std::string &name, off_t base, int fd)
{
    gNamed.clear(); // one first cabinet at a time; its set's other parts are files of their own
    gNamed[name] = Named{base, fd};
}
void HostCountWrites(int fd) { gCounted = fd; }
int HostDiscardHandle()
{
    if (gDiscard == -1) gDiscard = open("/dev/null", O_WRONLY | O_CLOEXEC);
    return gDiscard;
}
uint64_t HostBytesWritten() { return gWritten; }
void HostSetWriteHook(void (*hook)()) { gWriteHook = hook; }
int HostLastErrno() { return gLastErrno; }

int OpenInFolder(int folderFd, const std::string &name, std::string *found)
{
    int at = folderFd == -1 ? AT_FDCWD : folderFd;
    int fd = openat(at, name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd != -1 || errno != ENOENT || name.find('/') != std::string::npos) {
        if (found) *found = name;
        return fd;
    }
    // Cabinets copied from other systems keep the case of their disks
    // while the names inside them may be written in another one.
    int dup = openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = dup == -1 ? nullptr : fdopendir(dup);
    if (!d) {
        if (dup != -1) close(dup);
        errno = ENOENT;
        return -1;
    }
    std::string match;
    int matches = 0;
    while (struct dirent *e = readdir(d))
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            match = e->d_name;
            matches++;
        }
    closedir(d);
    if (matches != 1) {
        errno = ENOENT;
        return -1;
    }
    if (found) *found = match;
    return openat(at, match.c_str(), O_RDONLY | O_CLOEXEC);
}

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

static int OpenCabinet(const char *name)
{
    auto named = gNamed.find(name);
    int fd = named != gNamed.end() && named->second.fd != -1 ? fcntl(named->second.fd, F_DUPFD_CLOEXEC, 0)
                                                             : OpenInFolder(gFolder, name, nullptr);
    if (fd == -1) return -1;
    Cabinet &c = gCabinets[fd];
    c = Cabinet();
    c.bytes.resize(kReadAhead);
    if (named != gNamed.end()) c.base = named->second.base;
    return fd;
}

static int HostOpen(const char *name, int flags, int mode)
{
    (void)mode;
    if (strcmp(name, "*") == 0 && flags == (CAB_OPEN_BINARY | CAB_OPEN_CREATE | CAB_OPEN_READ_WRITE))
        return TemporaryFile();
    int access = flags & CAB_OPEN_ACCESS;
    int fd;
    if (access == 0 && !(flags & CAB_OPEN_CREATE)) {
        fd = OpenCabinet(name);
    } else {
        int host = access == CAB_OPEN_WRITE_ONLY ? O_WRONLY : access == CAB_OPEN_READ_WRITE ? O_RDWR : O_RDONLY;
        if (flags & CAB_OPEN_CREATE) host |= O_CREAT;
        if (flags & CAB_OPEN_TRUNCATE) host |= O_TRUNC;
        if (flags & CAB_OPEN_EXCLUSIVE) host |= O_EXCL;
        fd = open(name, host | O_CLOEXEC, 0644);
    }
    if (fd == -1) gLastErrno = errno;
    return fd;
}

// pread(2) until `count` bytes or the end of the file: the count read, or
// -1 when nothing could be read.
static int32_t ReadFully(int fd, uint8_t *buffer, uint32_t count, off_t at)
{
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd, buffer + done, count - done, at + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            gLastErrno = errno;
            return done ? (int32_t)done : -1;
        }
        if (n == 0) break;
        done += (uint32_t)n;
    }
    return (int32_t)done;
}

static int32_t HostRead(int handle, void *buffer, uint32_t count)
{
    auto found = gCabinets.find(handle);
    if (found == gCabinets.end()) {
        ssize_t n;
        do n = read(handle, buffer, count);
        while (n < 0 && errno == EINTR);
        if (n < 0) gLastErrno = errno;
        return (int32_t)n;
    }
    Cabinet &c = found->second;
    uint8_t *to = (uint8_t *)buffer;
    uint32_t done = 0;
    while (done < count) {
        int64_t in = c.position - c.piece;
        if (in < 0 || in >= (int64_t)c.held) {
            off_t at = c.base + (off_t)c.position;
            // A read as large as the buffer gains nothing from it.
            if (count - done >= kReadAhead) {
                int32_t n = ReadFully(handle, to + done, count - done, at);
                if (n < 0) return done ? (int32_t)done : -1;
                c.position += n;
                return (int32_t)(done + (uint32_t)n);
            }
            int32_t n = ReadFully(handle, c.bytes.data(), kReadAhead, at);
            if (n <= 0) return done || n == 0 ? (int32_t)done : -1;
            c.piece = c.position;
            c.held = (uint32_t)n;
            in = 0;
        }
        uint32_t n = c.held - (uint32_t)in < count - done ? c.held - (uint32_t)in : count - done;
        memcpy(to + done, c.bytes.data() + in, n);
        c.position += n;
        done += n;
    }
    return (int32_t)done;
}

static int32_t HostWrite(int handle, const void *buffer, uint32_t count)
{
    uint32_t done = handle != -1 && handle == gDiscard ? count : 0;
    while (done < count) {
        ssize_t n = write(handle, (const char *)buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            gLastErrno = n < 0 ? errno : ENOSPC;
            break;
        }
        done += (uint32_t)n;
    }
    if (handle == gCounted) {
        gWritten += done;
        if (gWriteHook) gWriteHook();
    }
    return (int32_t)done;
}

static int HostClose(int handle)
{
    if (handle != -1 && handle == gDiscard) return 0;
    gCabinets.erase(handle);
    return close(handle);
}

static int32_t HostSeek(int handle, int32_t offset, int origin)
{
    auto found = gCabinets.find(handle);
    if (found == gCabinets.end()) {
        int whence = origin == CAB_SEEK_SET ? SEEK_SET : origin == CAB_SEEK_CUR ? SEEK_CUR : SEEK_END;
        off_t at = lseek(handle, offset, whence);
        return at < 0 || at > 0x7FFFFFFF ? -1 : (int32_t)at;
    }
    Cabinet &c = found->second;
    int64_t from = origin == CAB_SEEK_SET ? 0 : c.position;
    if (origin == CAB_SEEK_END) {
        struct stat st;
        if (fstat(handle, &st) != 0) return -1;
        from = (int64_t)st.st_size - c.base;
    }
    int64_t to = from + offset;
    if (to < 0 || to > 0x7FFFFFFF) return -1;
    c.position = to;
    return (int32_t)to;
}

const CabIo kHostIo = {HostAlloc, HostFree, HostOpen, HostRead, HostWrite, HostClose, HostSeek};
