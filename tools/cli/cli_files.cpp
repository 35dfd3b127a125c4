// Inputs that are regular files, outputs renamed into place.
#include "cli_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

namespace {

// Opens and reads inputs, and builds outputs through a temporary file; failures come back as false
// or -1 with the text in why. An output goes through CliOutputCreate, CliOutputWrite as often as
// needed, then CliOutputCommit, which finishes the file itself when its descriptor is still open.
// CliOutput carries the state between them: fd is -1 once closed, temporary is empty once renamed
// or removed. A failed write leaves both as they were, so the caller has to call CliOutputDiscard;
// a failed finish or commit has already done so.
const char *Kind(mode_t mode)
{
    return S_ISDIR(mode) ? "a folder" : S_ISLNK(mode) ? "a symbolic link" : S_ISFIFO(mode) ? "a FIFO (named pipe)"
         : S_ISCHR(mode) ? "a character device" : S_ISBLK(mode) ? "a block device" : S_ISSOCK(mode) ? "a socket"
         : "not a regular file";
}

std::string Reason(const char *what, int error) { return std::string(what) + ": " + strerror(error); }

} // namespace

int CliOpenRegular(int dirFd, const std::string &name, bool followLinks, struct stat *st, std::string &why)
{
    // The status first, so that a FIFO is refused without the open that
    // would wait for a writer; the open then neither blocks nor follows a
    // link put there since, and the status of what it opened decides.
    if (fstatat(dirFd, name.c_str(), st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return why = Reason("cannot open", errno), -1;
    if (!S_ISREG(st->st_mode)) return why = std::string("is ") + Kind(st->st_mode) + ", not a regular file", -1;
    int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) return why = Reason("cannot open", errno), -1;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        why = "changed while it was opened";
        close(fd);
        return -1;
    }
    // O_NONBLOCK was wanted for the open alone; callers get a descriptor with ordinary blocking
    // reads.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int CliOpenListed(int dirFd, const std::string &name, bool followLinks, const struct stat &listed, std::string &why)
{
    struct stat st;
    int fd = CliOpenRegular(dirFd, name, followLinks, &st, why);
    // st describes the descriptor just opened, so another file put under the same name is caught
    // by its inode.
    if (fd >= 0 && (!CliSameFile(st, listed) || st.st_size != listed.st_size)) {
        why = "changed since the build began";
        close(fd);
        fd = -1;
    }
    return fd;
}

bool CliReadExactly(int fd, void *buffer, size_t count, std::string &why)
{
    for (size_t done = 0; done < count;) {
        ssize_t n = read(fd, (char *)buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return why = Reason("cannot read", errno), false;
        if (n == 0) return why = "ended before the size it had when the build began (changed while being read)", false;
        done += (size_t)n;
    }
    return true;
}

bool CliSameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string CliFolderOf(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    // "out/a.cab" gives "out", "/a.cab" gives "/" and "a.cab" gives ".".
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool CliOutputCreate(CliOutput &out, const std::string &path, std::string &why)
{
    out = CliOutput();
    out.path = path;
    size_t slash = path.find_last_of('/');
    // The folder keeps its slash: "out/a.cab" makes the pattern "out/.a.cab.XXXXXX". Staying in
    // one folder lets the later rename replace the name in a single step.
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = path.substr(folder.size());
    std::string pattern = folder + "." + name + ".XXXXXX";
    // mkstemp creates the file with O_EXCL: it never opens an existing
    // name, a link included.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    out.fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (out.fd < 0) return why = Reason(("cannot create a file in " + CliFolderOf(path)).c_str(), errno), false;
    // mkostemp wrote the real name over the X's in buffer. It is stored only after success, so a
    // discard after a failed create removes nothing.
    out.temporary = buffer.data();
    return true;
}

bool CliOutputWrite(CliOutput &out, const void *bytes, size_t count, std::string &why)
{
    for (size_t done = 0; done < count;) {
        ssize_t n = write(out.fd, (const char *)bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return why = Reason("cannot write", errno), false;
        done += (size_t)n;
    }
    return true;
}

bool CliOutputFinish(CliOutput &out, std::string &why)
{
    // The mask can only be read by setting it, so it is put back at once. mkostemp made the file
    // private to its owner; with a mask of 022 it becomes 0644.
    mode_t mask = umask(0);
    umask(mask);
    int failed = fchmod(out.fd, 0666 & ~mask) != 0 ? errno : 0;
    if (close(out.fd) != 0 && !failed) failed = errno;
    out.fd = -1;
    if (!failed) return true;
    CliOutputDiscard(out);
    why = Reason("cannot write", failed);
    return false;
}

bool CliOutputCommit(CliOutput &out, std::string &why)
{
    if (out.fd >= 0 && !CliOutputFinish(out, why)) return false;
    if (rename(out.temporary.c_str(), out.path.c_str()) != 0) {
        // Kept before the discard, whose own calls may change errno.
        int failed = errno;
        CliOutputDiscard(out);
        why = Reason("cannot rename into place", failed);
        return false;
    }
    // The temporary name is gone after the rename; clearing it makes a later discard harmless.
    out.temporary.clear();
    return true;
}

void CliOutputDiscard(CliOutput &out)
{
    if (out.fd >= 0) close(out.fd);
    out.fd = -1;
    if (!out.temporary.empty()) unlink(out.temporary.c_str());
    out.temporary.clear();
}
