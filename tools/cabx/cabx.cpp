// cabx [list|extract|test] [OPTIONS] CABINET... [MEMBER...]
//
// The command line: a verb (extract when none is given), the options (the
// table in cabx_options.cpp), the cabinets with the sets they begin, and
// the members, the names or patterns of the files to take. The work for one
// cabinet is in cabx_run.cpp.
#include "cabx.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef CABX_VERSION
#define CABX_VERSION "1.0"
#endif

namespace {

bool IsDirectory(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A word of letters only, as a verb is written.
bool Word(const std::string &text)
{
    for (char c : text)
        if (!isalpha((unsigned char)c)) return false;
    return !text.empty();
}

bool NamedLikeACabinet(const std::string &path)
{
    size_t n = path.size();
    return n >= 4 && path[n - 4] == '.' && tolower((unsigned char)path[n - 3]) == 'c' &&
           tolower((unsigned char)path[n - 2]) == 'a' && tolower((unsigned char)path[n - 1]) == 'b';
}

// An operand after the first cabinet is a cabinet too when it is standard
// input, or a file named like one or that begins like one (a cabinet, or a
// program that may carry one); else it names members.
bool IsCabinet(const std::string &path)
{
    if (path == "-") return true;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (NamedLikeACabinet(path)) return true;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char head[4] = {};
    ssize_t n = fd == -1 ? 0 : pread(fd, head, 4, 0);
    if (fd != -1) close(fd);
    return (n == 4 && memcmp(head, "MSCF", 4) == 0) || (n >= 2 && memcmp(head, "MZ", 2) == 0);
}

// The verb, the cabinets and the members; the old form's destination.
int ReadOperands(std::vector<std::string> &operands, CabxOptions &o, std::vector<std::string> &cabinets)
{
    bool verbGiven = false;
    if (!operands.empty() && (operands[0] == "list" || operands[0] == "extract" || operands[0] == "test")) {
        o.mode = operands[0] == "list" ? CABX_LIST : operands[0] == "test" ? CABX_TEST : CABX_EXTRACT;
        verbGiven = true;
        operands.erase(operands.begin());
    } else if (!operands.empty() && Word(operands[0]) && !Exists(operands[0])) {
        return UsageError("unknown verb '" + operands[0] + "' (list, extract or test)");
    }
    // The older form "cabx extract CABINET DIR", which scripts use.
    if (verbGiven && o.mode == CABX_EXTRACT && !o.directoryGiven && operands.size() == 2 && IsDirectory(operands[1])) {
        o.directory = operands[1];
        o.directoryGiven = true;
        operands.pop_back();
    }
    for (size_t i = 0; i < operands.size(); i++) {
        if (i == 0 || IsCabinet(operands[i])) cabinets.push_back(operands[i]);
        else o.filters.push_back(operands[i]);
    }
    int fromInput = 0;
    for (const std::string &c : cabinets) fromInput += c == "-";
    if (cabinets.empty()) return UsageError("no cabinet given");
    if (fromInput > 1) return UsageError("standard input ('-') can be read only once");
    if (o.json && o.mode != CABX_LIST) return UsageError("--json belongs to list");
    if (o.pipe && o.mode != CABX_EXTRACT) return UsageError("--pipe belongs to extract");
    if (o.pipe && o.directoryGiven) return UsageError("--pipe and --directory exclude each other");
    if (o.directoryGiven && o.mode != CABX_EXTRACT) return UsageError("--directory belongs to extract");
    if (o.directory.empty()) return UsageError("empty destination folder");
    return 0;
}

} // namespace

bool Selected(CabxCall &call, const std::string &name)
{
    const CabxOptions &o = *call.options;
    bool taken = o.filters.empty();
    for (size_t i = 0; i < o.filters.size(); i++)
        if (GlobMatch(o.filters[i].c_str(), name.c_str())) taken = call.filterMatched[i] = true;
    for (const std::string &x : o.excludes)
        if (taken && GlobMatch(x.c_str(), name.c_str())) taken = false;
    return taken;
}

int main(int argc, char **argv)
{
    CabxOptions o;
    std::vector<std::string> operands, cabinets;
    if (int rc = ParseOptions(argc, argv, o, operands)) return rc;
    if (o.help) return fputs(HelpText().c_str(), stdout), 0;
    if (o.version) return printf("cabx %s\n", CABX_VERSION), 0;
    if (int rc = ReadOperands(operands, o, cabinets)) return rc;

    CabxCall call;
    call.options = &o;
    call.filterMatched.assign(o.filters.size(), false);
    call.destination.path = o.directory;
    call.headings = o.mode == CABX_LIST && !o.json && cabinets.size() > 1;
    for (const std::string &c : cabinets) {
        struct stat st;
        if (c != "-" && stat(c.c_str(), &st) == 0) call.operands.insert({st.st_dev, st.st_ino});
    }
    if (o.mode == CABX_EXTRACT && !o.pipe) CleanUpOnSignals();
    int status = 0;
    for (const std::string &cabinet : cabinets)
        if (RunCabinet(call, cabinet) != 0) status = 1;
    if (o.mode == CABX_LIST) ListEnd(o);
    for (size_t i = 0; i < o.filters.size(); i++)
        if (!call.filterMatched[i]) {
            fprintf(stderr, "cabx: %s: no file of the cabinets matches it\n", Printable(o.filters[i]).c_str());
            status = 1;
        }
    if (call.destination.fd != -1) close(call.destination.fd);
    if (fflush(stdout) != 0 && status == 0) {
        fprintf(stderr, "cabx: cannot write to standard output: %s\n", strerror(errno));
        status = 1;
    }
    return status;
}
