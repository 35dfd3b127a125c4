// One cabinet named on the command line, and the set it begins: its
// directories are read and checked first (every part present, no entries
// that overlap), so that a refusal leaves nothing written; then the
// engine runs once per part. A file continued from one part into the next
// is extracted by the pass over the part where it begins.
#include "cabx.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

namespace {

struct Part {
    std::string name; // as found in the folder
    CabDirectory dir;
};

struct Context {
    const CabxOptions *options;
    std::string folderPath;   // the cabinets' folder as given, with '/', or empty
    std::string cabinet;      // the cabinet being worked on, as the user knows it
    std::string file;         // the file being worked on
    std::string message;      // cabx's own reason for an abort
    int attemptError = 0;     // a failed open of a next cabinet
    int destFd = -1;
    int outputDir = -1;       // the folder of the file being written
    std::string temporary;    // its name there until it is complete
    std::string leaf;         // and the name it gets then
    std::string shown;        // the path below the destination, for the log
};

const char *Reason(int code)
{
    switch (code) {
    case CAB_ERROR_OPEN_FAILED: return "cannot open the cabinet";
    case CAB_ERROR_NOT_CABINET: return "not a cabinet";
    case CAB_ERROR_VERSION: return "unsupported cabinet format version";
    case CAB_ERROR_CORRUPT: return "the cabinet is damaged (a data block, its checksum or an entry is wrong)";
    case CAB_ERROR_NO_MEMORY: return "out of memory";
    case CAB_ERROR_METHOD: return "unknown compression method";
    case CAB_ERROR_DECODER: return "the compressed data cannot be decoded";
    case CAB_ERROR_OUTPUT: return "the file cannot be written";
    case CAB_ERROR_RESERVE_SIZE: return "the reserve sizes differ from the first cabinet of the set";
    case CAB_ERROR_SET_MISMATCH: return "the next cabinet is not the next part of this set";
    case CAB_ERROR_ABORTED: return "stopped";
    default: return "failed";
    }
}

int Refuse(Context &ctx, const std::string &message)
{
    ctx.message = message;
    return -1;
}

// The temporary file being written, for a signal that ends cabx: it is
// removed so that nothing half written stays in the destination.
volatile sig_atomic_t gSignalDir = -1;
char gSignalName[64];

void OnSignal(int sig)
{
    if (gSignalDir != -1) unlinkat(gSignalDir, gSignalName, 0);
    signal(sig, SIG_DFL);
    raise(sig);
}

void DropTemporary(Context &ctx)
{
    gSignalDir = -1;
    if (ctx.outputDir == -1) return;
    if (!ctx.temporary.empty()) unlinkat(ctx.outputDir, ctx.temporary.c_str(), 0);
    close(ctx.outputDir);
    ctx.outputDir = -1;
    ctx.temporary.clear();
}

// Opens a temporary file in the output's folder below the destination,
// walking the folders component by component without following links, so
// that nothing is written anywhere else. FILE_END renames it over the
// name: an existing file (or a link of that name) is replaced, never
// written through.
int OpenOutput(Context &ctx, CabNotification *n)
{
    const CabxOptions &o = *ctx.options;
    std::vector<std::string> parts;
    if (!SafeComponents(n->text1, (n->attributes & 0x80) != 0, parts))
        return Refuse(ctx, "name refused: it would be written outside the destination, open a device, or be "
                           "changed by Windows' name rules");
    if (o.mode == CABX_TEST) {
        int fd = HostDiscardHandle();
        HostCountWrites(fd);
        return fd == -1 ? Refuse(ctx, "cannot open /dev/null") : fd;
    }
    if (o.pipe) {
        int fd = dup(1);
        HostCountWrites(fd);
        return fd == -1 ? Refuse(ctx, std::string("cannot write to standard output: ") + strerror(errno)) : fd;
    }
    ctx.shown.clear();
    for (std::string &part : parts) {
        part = NameUtf8(part, (n->attributes & 0x80) != 0);
        if (o.lowercase) part = AsciiLower(part);
        ctx.shown += (ctx.shown.empty() ? "" : "/") + part;
    }
    int dir = dup(ctx.destFd);
    for (size_t i = 0; i + 1 < parts.size() && dir != -1; i++) {
        if (mkdirat(dir, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
            int saved = errno;
            close(dir);
            return Refuse(ctx, "cannot create folder " + parts[i] + ": " + strerror(saved));
        }
        int sub = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub == -1) {
            int saved = errno;
            close(dir);
            return Refuse(ctx, "cannot enter folder " + parts[i] + " (a link or not a folder): " + strerror(saved));
        }
        close(dir);
        dir = sub;
    }
    if (dir == -1) return Refuse(ctx, std::string("cannot open the destination: ") + strerror(errno));
    for (unsigned attempt = 0; attempt < 100; attempt++) {
        char name[64];
        snprintf(name, sizeof name, ".cabx-%d-%u-%08lx", (int)getpid(), attempt, (unsigned long)random());
        int fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd != -1) {
            memcpy(gSignalName, name, sizeof name);
            gSignalDir = dir;
            ctx.outputDir = dir;
            ctx.temporary = name;
            ctx.leaf = parts.back();
            HostCountWrites(fd);
            return fd;
        }
        if (errno != EEXIST) break;
    }
    int saved = errno;
    close(dir);
    return Refuse(ctx, std::string("cannot create a file in the destination: ") + strerror(saved));
}

// The stored date and time are local time; the read-only bit clears the
// write permissions.
int FinishOutput(Context &ctx, CabNotification *n)
{
    const CabxOptions &o = *ctx.options;
    HostCountWrites(-1);
    if (o.mode == CABX_TEST) return 1; // the run's one discarding descriptor stays open
    if (o.pipe) {
        close(n->output);
        return 1;
    }
    struct tm t = {};
    t.tm_year = 80 + (n->date >> 9);
    t.tm_mon = ((n->date >> 5) & 15) - 1;
    t.tm_mday = n->date & 31;
    t.tm_hour = n->time >> 11;
    t.tm_min = (n->time >> 5) & 63;
    t.tm_sec = (n->time & 31) * 2;
    t.tm_isdst = -1;
    time_t when = mktime(&t);
    if (when != (time_t)-1) {
        struct timespec times[2] = {{when, 0}, {when, 0}};
        futimens(n->output, times);
    }
    if (n->attributes & 0x01) fchmod(n->output, 0444);
    if (close(n->output) != 0) {
        ctx.message = std::string("cannot write the file: ") + strerror(errno);
        DropTemporary(ctx);
        return 0;
    }
    if (renameat(ctx.outputDir, ctx.temporary.c_str(), ctx.outputDir, ctx.leaf.c_str()) != 0) {
        ctx.message = "cannot replace " + ctx.shown + ": " + strerror(errno);
        DropTemporary(ctx);
        return 0;
    }
    ctx.temporary.clear();
    DropTemporary(ctx);
    if (!o.quiet) {
        ProgressClear();
        printf("%s\n", ctx.shown.c_str());
        fflush(stdout);
    }
    return 1;
}

int Notify(int kind, CabNotification *n)
{
    Context &ctx = *(Context *)n->userData;
    switch (kind) {
    case CAB_NOTIFY_FILE_BEGIN:
        ctx.file = n->text1;
        if (!Selected(*ctx.options, n->text1)) return 0;
        return OpenOutput(ctx, n);
    case CAB_NOTIFY_FILE_END: {
        int answer = FinishOutput(ctx, n);
        ProgressFileDone();
        return answer;
    }
    case CAB_NOTIFY_CABINET_NEEDED:
        if (n->error != 0) {
            ctx.attemptError = n->error;
            return -1;
        }
        if (!PlainCabinetName(n->text1)) return Refuse(ctx, std::string("next cabinet name refused: ") + n->text1);
        ctx.cabinet = ctx.folderPath + n->text1;
        return 0;
    default: return 0;
    }
}

// The folder holding the cabinets, also when its path is longer than one
// open can take: then it is entered one component at a time.
int OpenFolder(const std::string &path)
{
    std::string folder = path.empty() ? "." : path;
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd != -1 || errno != ENAMETOOLONG) return fd;
    fd = open(folder[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t at = 0;
    while (fd != -1 && at < folder.size()) {
        size_t end = folder.find('/', at);
        if (end == std::string::npos) end = folder.size();
        std::string part = folder.substr(at, end - at);
        at = end + 1;
        if (part.empty()) continue;
        int sub = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = sub;
    }
    return fd;
}

bool ReadPart(int folderFd, const std::string &name, off_t base, Part &part, std::string &reason, int &code)
{
    int fd = OpenInFolder(folderFd, name, &part.name);
    if (fd == -1) {
        reason = std::string("cannot open: ") + strerror(errno);
        code = CAB_ERROR_OPEN_FAILED;
        return false;
    }
    bool ok = ReadDirectory(fd, base, part.dir, reason, code);
    close(fd);
    return ok;
}

// The first part of the set that `part` belongs to, walking back through
// the previous cabinets found in the folder; the last name that can be
// opened, or the previous cabinet's name when it is absent.
std::string FirstPart(int folderFd, const Part &part)
{
    std::string first = part.dir.prevCabinet;
    std::set<std::string> seen;
    Part at;
    std::string reason;
    int code;
    while (PlainCabinetName(first) && seen.insert(AsciiLower(first)).second &&
           ReadPart(folderFd, first, 0, at, reason, code)) {
        first = at.name;
        if (!(at.dir.flags & CABDIR_FLAG_PREV_CABINET) || !PlainCabinetName(at.dir.prevCabinet)) break;
        first = at.dir.prevCabinet;
    }
    return first;
}

// The first pair of file entries whose data overlap within a folder of one
// cabinet (an exact duplicate of a range counts too), and how many
// entries overlap another.
bool FindOverlap(const CabDirectory &dir, std::string &message)
{
    struct Range {
        unsigned folder;
        uint64_t start, end;
        size_t entry;
    };
    std::vector<Range> ranges;
    for (size_t i = 0; i < dir.entries.size(); i++) {
        const CabDirEntry &e = dir.entries[i];
        if (e.size) ranges.push_back({CabDirEntryFolder(dir, e), e.offset, (uint64_t)e.offset + e.size, i});
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) {
        return a.folder != b.folder ? a.folder < b.folder : a.start != b.start ? a.start < b.start : a.entry < b.entry;
    });
    size_t overlapping = 0, reach = 0; // reach: the range that ends last so far in this folder
    const Range *firstA = nullptr, *firstB = nullptr;
    std::vector<bool> counted(ranges.size());
    for (size_t i = 1; i < ranges.size(); i++) {
        if (ranges[i].folder != ranges[i - 1].folder) {
            reach = i;
            continue;
        }
        if (ranges[i].start < ranges[reach].end) {
            if (!firstA) firstA = &ranges[reach], firstB = &ranges[i];
            if (!counted[reach]) counted[reach] = true, overlapping++;
            counted[i] = true, overlapping++;
        }
        if (ranges[i].end > ranges[reach].end) reach = i;
    }
    if (!firstA) return false;
    auto describe = [&](const Range &r) {
        return "\"" + dir.entries[r.entry].name + "\" (bytes " + std::to_string(r.start) + "-" +
               std::to_string(r.end - 1) + ")";
    };
    message = std::to_string(overlapping) + " file entries overlap in their folders' data, first " +
              describe(*firstA) + " and " + describe(*firstB) + " in folder " + std::to_string(firstA->folder) +
              "; writers never do this and it can make a small cabinet write without bound "
              "(--allow-overlap extracts it anyway)";
    return true;
}

} // namespace

int ReportError(const std::string &cabinet, const std::string &file, const std::string &reason, int code)
{
    ProgressClear();
    std::string line = "cabx: " + cabinet + (file.empty() ? "" : ", file " + file) + ": " + reason;
    if (code) line += std::string(" (") + CabErrorName(code) + " " + std::to_string(code) + ")";
    fprintf(stderr, "%s\n", line.c_str());
    return 1;
}

bool Selected(const CabxOptions &options, const std::string &name)
{
    if (options.filters.empty()) return true;
    for (const std::string &f : options.filters)
        if (GlobMatch(f.c_str(), name.c_str())) return true;
    return false;
}

int RunCabinet(const CabxOptions &options, const std::string &path, int destFd)
{
    size_t slash = path.find_last_of('/');
    std::string folderPath = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    int folderFd = OpenFolder(folderPath);
    if (folderFd == -1) return ReportError(path, "", std::string("cannot open its folder: ") + strerror(errno), CAB_ERROR_OPEN_FAILED);
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{folderFd};

    // The first part: a cabinet, or a program that carries one.
    off_t base = 0;
    std::string reason;
    int code = 0;
    int fd = OpenInFolder(folderFd, name, nullptr);
    if (fd == -1) return ReportError(path, "", std::string("cannot open: ") + strerror(errno), CAB_ERROR_OPEN_FAILED);
    bool located = LocateCabinet(fd, base, reason, code);
    close(fd);
    if (!located) return ReportError(path, "", reason, code);
    HostSetCabinetFolder(folderFd);
    HostSetCabinetBase(name, base);

    std::vector<Part> parts(1);
    if (!ReadPart(folderFd, name, base, parts[0], reason, code)) return ReportError(path, "", reason, code);
    parts[0].name = name;
    bool later = parts[0].dir.flags & CABDIR_FLAG_PREV_CABINET;
    std::string fromPrevious;
    for (const CabDirEntry &e : parts[0].dir.entries)
        if ((e.folder == CABDIR_CONTINUED_FROM_PREV || e.folder == CABDIR_CONTINUED_PREV_AND_NEXT) && fromPrevious.empty()) fromPrevious = e.name;
    if (later && !fromPrevious.empty()) {
        std::string first = FirstPart(folderFd, parts[0]);
        std::string text = "this cabinet is a later part of a set (\"" + fromPrevious + "\" begins in " +
                           parts[0].dir.prevCabinet + "): start from " + first;
        if (options.mode != CABX_LIST) return ReportError(path, "", text, 0);
        if (!options.quiet) fprintf(stderr, "cabx: %s: note: %s\n", path.c_str(), text.c_str());
    } else if (later && !options.quiet) {
        fprintf(stderr, "cabx: %s: note: this cabinet is a later part of a set that starts with %s\n", path.c_str(),
                FirstPart(folderFd, parts[0]).c_str());
    }

    // The rest of the set, every part read before anything is written.
    std::set<std::string> seen = {AsciiLower(name)};
    int status = 0;
    while ((parts.back().dir.flags & CABDIR_FLAG_NEXT_CABINET) && status == 0) {
        const Part &last = parts.back();
        const std::string &next = last.dir.nextCabinet;
        std::string shown = folderPath + next;
        if (!PlainCabinetName(next)) {
            status = ReportError(folderPath + last.name, "", "next cabinet name refused: " + next, 0);
            break;
        }
        if (!seen.insert(AsciiLower(next)).second) {
            status = ReportError(folderPath + last.name, "", "the cabinet set names " + next + " twice", CAB_ERROR_SET_MISMATCH);
            break;
        }
        Part part;
        if (!ReadPart(folderFd, next, 0, part, reason, code)) {
            if (code == CAB_ERROR_OPEN_FAILED)
                reason = "the next part of the set (named by " + last.name + ") is missing: " + reason;
            status = ReportError(shown, "", reason, code);
            break;
        }
        if (part.dir.setId != last.dir.setId || part.dir.index != (uint16_t)(last.dir.index + 1)) {
            status = ReportError(shown, "", "not the next part of the set of " + last.name +
                                 " (another set ID or position)", CAB_ERROR_SET_MISMATCH);
            break;
        }
        parts.push_back(part);
    }

    if (options.mode == CABX_LIST) {
        for (size_t i = 0; i < parts.size(); i++) ListCabinet(options, folderPath + parts[i].name, parts[i].dir, i > 0);
        return status;
    }
    if (status) return status;
    if (!options.allowOverlap)
        for (const Part &part : parts) {
            std::string message;
            if (FindOverlap(part.dir, message)) return ReportError(folderPath + part.name, "", message, 0);
        }

    uint64_t totalBytes = 0;
    unsigned totalFiles = 0;
    for (size_t i = 0; i < parts.size(); i++)
        for (const CabDirEntry &e : parts[i].dir.entries)
            if (!(i > 0 && (e.folder == CABDIR_CONTINUED_FROM_PREV || e.folder == CABDIR_CONTINUED_PREV_AND_NEXT)) && Selected(options, e.name)) {
                totalBytes += e.size;
                totalFiles++;
            }
    HostSetWriteHook(ProgressUpdate);
    ProgressStart(!options.quiet && !options.pipe && isatty(1) && isatty(2), totalBytes, totalFiles);

    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, OnSignal);
    Context ctx;
    ctx.options = &options;
    ctx.folderPath = folderPath;
    ctx.destFd = destFd;
    CabError err = {0, 0, 0};
    CabExtractor *ex = CabCreate(&kHostIo, 1, &err);
    if (!ex) return ReportError(path, "", Reason(err.code), err.code);
    for (const Part &part : parts) {
        ctx.cabinet = folderPath + part.name;
        ctx.file.clear();
        ctx.message.clear();
        ctx.attemptError = 0;
        if (!CabCopy(ex, part.name.c_str(), "", 0, Notify, nullptr, &ctx)) {
            DropTemporary(ctx);
            HostCountWrites(-1);
            int failed = ctx.attemptError ? ctx.attemptError : err.code;
            std::string why = ctx.message;
            if (why.empty()) {
                why = Reason(failed);
                if (failed == CAB_ERROR_VERSION) why += " " + std::to_string(err.detail >> 8) + "." + std::to_string(err.detail & 255);
                if ((failed == CAB_ERROR_OPEN_FAILED || failed == CAB_ERROR_OUTPUT) && HostLastErrno())
                    why += std::string(": ") + strerror(HostLastErrno());
            }
            status = ReportError(ctx.cabinet, ctx.file, why, failed);
            break;
        }
    }
    CabDestroy(ex);
    ProgressEnd();
    if (status == 0 && options.mode == CABX_TEST && !options.quiet)
        printf("%s: %u files, %llu bytes: all good\n", path.c_str(), totalFiles, (unsigned long long)totalBytes);
    return status;
}
