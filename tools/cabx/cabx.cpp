// cabx list|extract|test CABINET [DESTDIR]
//
// list:    one line per file entry of the cabinet: size, date and time,
//          attributes, folder index, method, name.
// extract: every file into DESTDIR (default "."), following a cabinet set
//          into the next cabinets it names in the same folder; restores
//          the stored date and time and the read-only bit.
// test:    decodes everything and writes nothing.
// Exit 0 on success; otherwise one line on stderr with the engine's error
// name and code, the cabinet and the file, and exit 1 (2 for usage).
#include "cabx.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

namespace {

enum Mode { LIST, EXTRACT, TEST };

struct Context {
    Mode mode;
    std::string destDir;
    std::string cabinetDir;             // with its trailing '/', or empty
    std::string cabinet;                // the cabinet being worked on
    std::string file;                   // the file being worked on
    std::string message;                // cabx's own reason for an abort
    int attemptError = 0;               // a failed open of a next cabinet
    bool firstOpened = false;
    std::string next;                   // next cabinet named by the first one
    std::vector<uint16_t> methods;      // for the listing
    int destFd = -1;
    std::string partial;                // an output begun and not finished
};

std::string DateTime(uint16_t date, uint16_t time)
{
    char text[32];
    snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (date >> 9), (date >> 5) & 15u,
             date & 31u, time >> 11, (time >> 5) & 63u, (time & 31u) * 2);
    return text;
}

std::string Attributes(uint16_t a)
{
    std::string s = "-----";
    if (a & 0x01) s[0] = 'r';
    if (a & 0x02) s[1] = 'h';
    if (a & 0x04) s[2] = 's';
    if (a & 0x20) s[3] = 'a';
    if (a & 0x40) s[4] = 'x';
    return s;
}

void ListEntry(Context &ctx, CabNotification *n)
{
    uint16_t folder = n->folderIndex;
    // Continued entries belong to the first folder (from the previous
    // cabinet) or the last one (into the next).
    size_t index = folder == 0xFFFD ? 0 : folder >= 0xFFFE ? ctx.methods.size() - 1 : folder;
    std::string method = index < ctx.methods.size() ? MethodName(ctx.methods[index]) : "?";
    printf("%10u  %s  %s  %5u  %-10s  %s\n", (unsigned)n->size, DateTime(n->date, n->time).c_str(),
           Attributes(n->attributes).c_str(), folder, method.c_str(), n->text1);
}

int Refuse(Context &ctx, const std::string &message)
{
    ctx.message = message;
    return -1;
}

// Opens the output below DESTDIR, component by component without
// following links, so that nothing is written anywhere else.
int OpenOutput(Context &ctx, const char *name)
{
    std::vector<std::string> parts;
    if (!SafeComponents(name, parts)) return Refuse(ctx, "name refused: it would be written outside the destination");
    if (ctx.mode == TEST) {
        int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        return fd == -1 ? Refuse(ctx, "cannot open /dev/null") : fd;
    }
    int dir = dup(ctx.destFd);
    for (size_t i = 0; i + 1 < parts.size() && dir != -1; i++) {
        if (mkdirat(dir, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
            close(dir);
            return Refuse(ctx, "cannot create folder " + parts[i] + ": " + strerror(errno));
        }
        int sub = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dir);
        dir = sub;
    }
    if (dir == -1) return Refuse(ctx, std::string("cannot open folder: ") + strerror(errno));
    const char *leaf = parts.back().c_str();
    unlinkat(dir, leaf, 0); // a read-only file of an earlier run is replaced
    int fd = openat(dir, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    int saved = errno;
    close(dir);
    if (fd == -1) return Refuse(ctx, std::string("cannot create file: ") + strerror(saved));
    ctx.partial.clear();
    for (const std::string &part : parts) ctx.partial += (ctx.partial.empty() ? "" : "/") + part;
    return fd;
}

// The stored date and time are local time; the read-only bit clears the
// write permissions.
void FinishOutput(Context &ctx, CabNotification *n)
{
    if (ctx.mode == EXTRACT) {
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
        if (n->attributes & 0x01) {
            struct stat st;
            if (fstat(n->output, &st) == 0) fchmod(n->output, st.st_mode & ~(mode_t)0222);
        }
    }
    close(n->output);
    ctx.partial.clear();
}

int Notify(int kind, CabNotification *n)
{
    Context &ctx = *(Context *)n->userData;
    switch (kind) {
    case CAB_NOTIFY_CABINET_OPENED:
        if (!ctx.firstOpened) {
            ctx.firstOpened = true;
            ctx.next = n->text1;
        }
        return 0;
    case CAB_NOTIFY_FILE_CONTINUED:
        if (ctx.mode == LIST) ListEntry(ctx, n);
        return 0;
    case CAB_NOTIFY_FILE_BEGIN:
        ctx.file = n->text1;
        if (ctx.mode == LIST) {
            ListEntry(ctx, n);
            return 0;
        }
        return OpenOutput(ctx, n->text1);
    case CAB_NOTIFY_FILE_END:
        FinishOutput(ctx, n);
        return 1;
    case CAB_NOTIFY_CABINET_NEEDED:
        if (n->error != 0) {
            ctx.attemptError = n->error;
            return -1;
        }
        if (!PlainCabinetName(n->text1))
            return Refuse(ctx, std::string("next cabinet name refused: ") + n->text1);
        ctx.cabinet = ctx.cabinetDir + n->text1;
        return 0;
    default: return 0;
    }
}

int Usage()
{
    fprintf(stderr, "usage: cabx list CABINET\n"
                    "       cabx extract CABINET [DESTDIR]\n"
                    "       cabx test CABINET\n");
    return 2;
}

int Report(const Context &ctx, const CabError &err)
{
    int code = ctx.attemptError ? ctx.attemptError : err.code;
    fprintf(stderr, "cabx: %s (%d): cabinet %s, file %s%s%s\n", CabErrorName(code), code, ctx.cabinet.c_str(),
            ctx.file.empty() ? "-" : ctx.file.c_str(), ctx.message.empty() ? "" : ": ", ctx.message.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) return Usage();
    Context ctx;
    std::string command = argv[1];
    if (command == "list" && argc == 3) ctx.mode = LIST;
    else if (command == "extract" && (argc == 3 || argc == 4)) ctx.mode = EXTRACT;
    else if (command == "test" && argc == 3) ctx.mode = TEST;
    else return Usage();

    std::string path = argv[2];
    size_t slash = path.find_last_of('/');
    ctx.cabinetDir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    ctx.destDir = argc == 4 ? argv[3] : ".";
    ctx.cabinet = path;

    CabError err = {0, 0, 0};
    if (ctx.mode == EXTRACT) {
        mkdir(ctx.destDir.c_str(), 0755);
        ctx.destFd = open(ctx.destDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (ctx.destFd == -1) {
            fprintf(stderr, "cabx: cannot open destination %s: %s\n", ctx.destDir.c_str(), strerror(errno));
            return 1;
        }
    }
    CabExtractor *ex = CabCreate(&kHostIo, 1, &err);
    if (!ex) return Report(ctx, err);

    // One CabCopy per cabinet of the set, in order; a file continued from
    // one cabinet into the next is extracted by the CabCopy of the first.
    std::set<std::string> seen;
    int status = 0;
    for (;;) {
        ctx.cabinet = ctx.cabinetDir + name;
        if (!seen.insert(name).second) {
            ctx.message = "the cabinet set names " + name + " twice";
            err.code = CAB_ERROR_SET_MISMATCH;
            status = Report(ctx, err);
            break;
        }
        if (ctx.mode == LIST) ctx.methods = FolderMethods(ctx.cabinet);
        ctx.firstOpened = false;
        ctx.next.clear();
        ctx.file.clear();
        if (!CabCopy(ex, name.c_str(), ctx.cabinetDir.c_str(), 0, Notify, nullptr, &ctx)) {
            // The engine has closed the file it was writing; what it holds
            // is not the file the cabinet has, so it does not stay.
            if (!ctx.partial.empty()) unlinkat(ctx.destFd, ctx.partial.c_str(), 0);
            status = Report(ctx, err);
            break;
        }
        if (ctx.mode == LIST || ctx.next.empty()) break;
        if (!PlainCabinetName(ctx.next)) {
            ctx.message = "next cabinet name refused: " + ctx.next;
            err.code = CAB_ERROR_ABORTED;
            status = Report(ctx, err);
            break;
        }
        name = ctx.next;
    }
    CabDestroy(ex);
    if (ctx.destFd != -1) close(ctx.destFd);
    return status;
}
