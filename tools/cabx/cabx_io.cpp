// The CabIo of cabx: the engine's seven functions over the host's files.
// An open of the name "*" with the flags 0x8102 is a decoder asking for a
// temporary file: it gets a real one that is gone once closed. Every other
// open is a cabinet, opened by its plain name in the cabinet folder; a
// cabinet inside another file gets positions counted from its first byte.
// Cabinets are read through a buffer of their own (ReadAhead).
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

// The engine reads a cabinet in small pieces, a block's header and then its
// data, two system calls for every block. A cabinet handle reads ahead in
// pieces of kReadAhead bytes instead and serves the engine's reads from
// there; the file's offset then lies `end - at` bytes beyond the position
// the engine sees, which the seeks take into account. A seek drops what is
// buffered, except the query of the position, which moves nothing.
const uint32_t kReadAhead = 128 * 1024;
struct ReadAhead {
    std::vector<uint8_t> bytes;
    uint32_t at = 0, end = 0; // the unread bytes are bytes[at, end)
};
static std::map<int, ReadAhead> gReadAhead;

static int gFolder = -1;
static std::map<std::string, off_t> gBases;
static std::map<int, off_t> gHandleBases; // open cabinet handles with a base
static int gCounted = -1;
static uint64_t gWritten = 0;
static int gLastErrno = 0;
static void (*gWriteHook)() = nullptr;

void HostSetCabinetFolder(int folderFd) { gFolder = folderFd; }
void HostSetCabinetBase(const std::string &name, off_t base)
{
    gBases.clear(); // one first cabinet at a time; its set's other parts are files of their own
    gBases[name] = base;
}
void HostCountWrites(int fd) { gCounted = fd; }
static int gDiscard = -1;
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

static int HostOpen(const char *name, int flags, int mode)
{
    if (strcmp(name, "*") == 0 && flags == (CAB_OPEN_BINARY | CAB_OPEN_CREATE | CAB_OPEN_READ_WRITE))
        return TemporaryFile();
    int fd;
    if ((flags & 3) == 0 && !(flags & CAB_OPEN_CREATE)) {
        fd = OpenInFolder(gFolder, name, nullptr);
        if (fd != -1) gReadAhead[fd].bytes.resize(kReadAhead);
        auto base = gBases.find(name);
        if (fd != -1 && base != gBases.end() && base->second != 0) {
            gHandleBases[fd] = base->second;
            lseek(fd, base->second, SEEK_SET);
        }
    } else {
        int access = flags & 3;
        int host = access == CAB_OPEN_WRITE_ONLY ? O_WRONLY : access == CAB_OPEN_READ_WRITE ? O_RDWR : O_RDONLY;
        if (flags & CAB_OPEN_CREATE) host |= O_CREAT;
        if (flags & 0x0200) host |= O_TRUNC;
        if (flags & 0x0400) host |= O_EXCL;
        fd = open(name, host | O_CLOEXEC, 0644);
    }
    if (fd == -1) gLastErrno = errno;
    return fd;
}

// read(2) until `count` bytes or the end of the file: the count read, or -1
// when nothing could be read.
static int32_t ReadFully(int handle, uint8_t *buffer, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = read(handle, buffer + done, count - done);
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
    auto found = gReadAhead.find(handle);
    if (found == gReadAhead.end()) return ReadFully(handle, (uint8_t *)buffer, count);
    ReadAhead &r = found->second;
    uint8_t *to = (uint8_t *)buffer;
    uint32_t done = 0;
    while (done < count) {
        if (r.at == r.end) {
            // A read as large as the buffer gains nothing from it.
            if (count - done >= kReadAhead) {
                int32_t n = ReadFully(handle, to + done, count - done);
                if (n < 0) return done ? (int32_t)done : -1;
                return (int32_t)(done + (uint32_t)n);
            }
            int32_t n = ReadFully(handle, r.bytes.data(), kReadAhead);
            if (n <= 0) return done || n == 0 ? (int32_t)done : -1;
            r.at = 0;
            r.end = (uint32_t)n;
        }
        uint32_t n = r.end - r.at < count - done ? r.end - r.at : count - done;
        memcpy(to + done, r.bytes.data() + r.at, n);
        r.at += n;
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
    gHandleBases.erase(handle);
    gReadAhead.erase(handle);
    return close(handle);
}

static int32_t HostSeek(int handle, int32_t offset, int origin)
{
    auto found = gHandleBases.find(handle);
    off_t base = found == gHandleBases.end() ? 0 : found->second;
    int whence = origin == CAB_SEEK_SET ? SEEK_SET : origin == CAB_SEEK_CUR ? SEEK_CUR : SEEK_END;
    off_t move = (off_t)offset + (whence == SEEK_SET ? base : 0), unread = 0;
    auto ahead = gReadAhead.find(handle);
    if (ahead != gReadAhead.end()) {
        ReadAhead &r = ahead->second;
        unread = r.end - r.at;
        if (whence == SEEK_CUR && offset == 0) {
            off_t at = lseek(handle, 0, SEEK_CUR);
            if (at == -1) return -1;
            at -= unread;
            if (at < base || at - base > 0x7FFFFFFF) return -1;
            return (int32_t)(at - base);
        }
        if (whence == SEEK_CUR) move -= unread;
        r.at = r.end = 0;
    }
    off_t at = lseek(handle, move, whence);
    if (at < base || at - base > 0x7FFFFFFF) return -1;
    return (int32_t)(at - base);
}

const CabIo kHostIo = {HostAlloc, HostFree, HostOpen, HostRead, HostWrite, HostClose, HostSeek};
