// Files as the host tools take and make them. An input is opened only when
// it is a regular file (a FIFO would block the open, a device has no end);
// an output is written under a temporary name that nobody can predict,
// created exclusively in the output's own folder, and renamed over the
// final name only when complete, so that a link planted at either name is
// replaced, never written through, and a failed build leaves the old file.
#ifndef TOOLS_CLI_FILES_H
#define TOOLS_CLI_FILES_H

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>

#include <string>

// Opens name (relative to the folder dirFd, or AT_FDCWD) for reading when
// it is a regular file; links are followed only when followLinks. The
// file's status goes to *st. -1, with why it cannot be taken in why (its
// kind when it is no regular file, else the system's reason).
int CliOpenRegular(int dirFd, const std::string &name, bool followLinks, struct stat *st, std::string &why);

// Opens again a file listed before (its status in listed): the very file,
// with the size it had. -1 with the reason otherwise.
int CliOpenListed(int dirFd, const std::string &name, bool followLinks, const struct stat &listed, std::string &why);

// Reads exactly count bytes; false at an early end (why says so) or an error.
bool CliReadExactly(int fd, void *buffer, size_t count, std::string &why);

// Whether the two are one file (the same device and inode).
bool CliSameFile(const struct stat &a, const struct stat &b);

// The folder a path names a file in: "." for a bare name.
std::string CliFolderOf(const std::string &path);

struct CliOutput {
    std::string path, temporary;
    int fd = -1;
};

// Creates the temporary file beside path. false with the reason.
bool CliOutputCreate(CliOutput &out, const std::string &path, std::string &why);
// Writes all of it at the current position.
bool CliOutputWrite(CliOutput &out, const void *bytes, size_t count, std::string &why);
// Gives the file the permissions a new file gets (0666 less the umask) and
// closes it, keeping its temporary name; on failure it is gone.
bool CliOutputFinish(CliOutput &out, std::string &why);
// Finishes the file when still open and renames it over path. On failure
// the temporary file is gone.
bool CliOutputCommit(CliOutput &out, std::string &why);
// Removes the temporary file (nothing when there is none).
void CliOutputDiscard(CliOutput &out);

#endif
