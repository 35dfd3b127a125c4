// Output files. Each is written under a temporary name in its own folder
// and renamed over its name once complete, so that an existing file (or a
// link of that name) is replaced and never written through, and a file
// that fails keeps its old contents. Folders below the destination are
// entered one by one without following links.
//
// Temporary names are ".cabx-tmp-HOST-PID-N". A signal that ends cabx
// removes the file first; one that cannot be caught (SIGKILL, a machine
// that stops) leaves it, and a later cabx on the same host removes it when
// it writes into that folder and finds the process PID gone.
#include "cabx.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The temporary file being written, for a signal that ends cabx.
volatile sig_atomic_t gSignalDir = -1;
char gSignalName[NAME_MAX + 1];

void OnSignal(int sig)
{
    if (gSignalDir != -1) unlinkat(gSignalDir, gSignalName, 0);
    signal(sig, SIG_DFL);
    raise(sig);
}

// ".cabx-tmp-HOST-": the host name with anything but letters, digits, '.'
// and '-' as '_'.
const std::string &TemporaryPrefix()
{
    static std::string prefix;
    if (prefix.empty()) {
        char host[65] = {};
        if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
        std::string name = host;
        for (char &c : name)
            if (!isalnum((unsigned char)c) && c != '.' && c != '-') c = '_';
        prefix = ".cabx-tmp-" + name + "-";
    }
    return prefix;
}

// The pid in a leftover's name behind the prefix, or 0.
pid_t LeftoverPid(const char *name)
{
    const std::string &prefix = TemporaryPrefix();
    if (strncmp(name, prefix.c_str(), prefix.size()) != 0) return 0;
    char *end;
    long pid = strtol(name + prefix.size(), &end, 10);
    return *end == '-' && pid > 0 ? (pid_t)pid : 0;
}

// Once per folder and run: the temporary files of cabx runs on this host
// whose process is gone.
void RemoveLeftovers(int dir)
{
    static std::set<FileId> swept;
    struct stat st;
    if (fstat(dir, &st) != 0 || !swept.insert({st.st_dev, st.st_ino}).second) return;
    int copy = dup(dir);
    DIR *d = copy == -1 ? nullptr : fdopendir(copy);
    if (!d) {
        if (copy != -1) close(copy);
        return;
    }
    while (struct dirent *e = readdir(d)) {
        pid_t pid = LeftoverPid(e->d_name);
        if (pid && pid != getpid() && kill(pid, 0) == -1 && errno == ESRCH) unlinkat(dir, e->d_name, 0);
    }
    closedir(d);
}

// The folder for the last component, entered (and made where missing)
// component by component without following links; -1 with the reason.
int EnterFolders(int destFd, const std::vector<std::string> &components, bool make, std::string &reason)
{
    int dir = fcntl(destFd, F_DUPFD_CLOEXEC, 0);
    for (size_t i = 0; i + 1 < components.size() && dir != -1; i++) {
        const char *part = components[i].c_str();
        if (make && mkdirat(dir, part, 0755) != 0 && errno != EEXIST) {
            reason = "cannot create folder " + components[i] + ": " + strerror(errno);
            close(dir);
            return -1;
        }
        int sub = openat(dir, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub == -1) reason = "cannot enter folder " + components[i] + " (a link or not a folder): " + strerror(errno);
        close(dir);
        dir = sub;
    }
    return dir;
}

} // namespace

int DestinationFd(Destination &destination)
{
    if (destination.fd != -1 || destination.failed) return destination.fd;
    const std::string &path = destination.path;
    for (size_t at = 1; at <= path.size(); at++)
        if (at == path.size() || path[at] == '/') mkdir(path.substr(0, at).c_str(), 0755);
    destination.fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (destination.fd == -1) {
        destination.failed = true;
        ReportError(path, "", std::string("cannot open the destination folder: ") + strerror(errno), 0);
    }
    return destination.fd;
}

int OpenOutput(Destination &destination, const std::vector<std::string> &components, OutputFile &out,
               std::string &reason)
{
    int destFd = DestinationFd(destination);
    if (destFd == -1) {
        reason = "the destination folder cannot be opened";
        return -1;
    }
    int dir = EnterFolders(destFd, components, true, reason);
    if (dir == -1) return -1;
    RemoveLeftovers(dir);
    static unsigned sequence;
    for (unsigned attempt = 0; attempt < 100; attempt++) {
        std::string name = TemporaryPrefix() + std::to_string(getpid()) + "-" + std::to_string(sequence++);
        // Known to the signal handler before it exists, so that no moment
        // lies between the file's creation and its removal by a signal.
        gSignalDir = -1;
        snprintf(gSignalName, sizeof gSignalName, "%s", name.c_str());
        gSignalDir = dir;
        int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd != -1) {
            out.dir = dir;
            out.temporary = name;
            out.leaf = components.back();
            return fd;
        }
        if (errno != EEXIST) break;
    }
    gSignalDir = -1;
    reason = std::string("cannot create a file in the destination: ") + strerror(errno);
    close(dir);
    return -1;
}

void DropOutput(OutputFile &out)
{
    gSignalDir = -1;
    if (out.dir == -1) return;
    if (!out.temporary.empty()) unlinkat(out.dir, out.temporary.c_str(), 0);
    close(out.dir);
    out = OutputFile();
}

// The name given to the complete file: renameat2 with RENAME_NOREPLACE
// keeps an existing file; where the file system lacks it, a hard link does
// the same.
static int Publish(const OutputFile &out, bool noReplace)
{
    const char *from = out.temporary.c_str(), *to = out.leaf.c_str();
    if (!noReplace) return renameat(out.dir, from, out.dir, to);
    if (renameat2(out.dir, from, out.dir, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (linkat(out.dir, from, out.dir, to, 0) != 0) return -1;
    unlinkat(out.dir, from, 0);
    return 0;
}

bool FinishOutput(OutputFile &out, int fd, uint16_t date, uint16_t time, uint16_t attributes, bool noReplace,
                  bool *kept, std::string &reason)
{
    struct tm t = {};
    t.tm_year = 80 + (date >> 9);
    t.tm_mon = ((date >> 5) & 15) - 1;
    t.tm_mday = date & 31;
    t.tm_hour = time >> 11;
    t.tm_min = (time >> 5) & 63;
    t.tm_sec = (time & 31) * 2;
    t.tm_isdst = -1;
    time_t when = mktime(&t);
    if (when != (time_t)-1) {
        struct timespec times[2] = {{when, 0}, {when, 0}};
        futimens(fd, times);
    }
    // Read-only: the write bits cleared from what the umask left.
    struct stat st;
    if ((attributes & 0x01) && fstat(fd, &st) == 0) fchmod(fd, st.st_mode & 07555);
    *kept = false;
    bool done = close(fd) == 0;
    if (!done) reason = std::string("cannot write the file: ") + strerror(errno);
    if (done && Publish(out, noReplace) != 0) {
        if (noReplace && errno == EEXIST) {
            *kept = true;
        } else {
            reason = "cannot replace " + out.leaf + ": " + strerror(errno);
            done = false;
        }
    } else if (done) {
        out.temporary.clear();
    }
    DropOutput(out);
    return done;
}

bool OutputExists(Destination &destination, const std::vector<std::string> &components)
{
    int destFd = DestinationFd(destination);
    if (destFd == -1) return false;
    std::string reason;
    int dir = EnterFolders(destFd, components, false, reason);
    if (dir == -1) return false;
    struct stat st;
    bool exists = fstatat(dir, components.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    close(dir);
    return exists;
}

void CleanUpOnSignals()
{
    // Every signal whose default ends the process, where it has that
    // default (one ignored by the caller, as under nohup, stays ignored).
    for (int sig = 1; sig < NSIG; sig++) {
        if (sig == SIGKILL || sig == SIGSTOP || sig == SIGCHLD || sig == SIGCONT || sig == SIGTSTP ||
            sig == SIGTTIN || sig == SIGTTOU || sig == SIGURG || sig == SIGWINCH)
            continue;
        struct sigaction now;
        if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
        struct sigaction handler = {};
        handler.sa_handler = OnSignal;
        sigemptyset(&handler.sa_mask);
        sigaction(sig, &handler, nullptr);
    }
}
