// cabx [list|extract|test] [OPTIONS] CABINET...
//
// The command line: a verb (extract when none is given), options in short
// and long form anywhere before "--", and one or more cabinets, each with
// the set it begins. The work for one cabinet is in cabx_run.cpp.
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

const char kHelp[] =
    "Usage: cabx [list|extract|test] [OPTIONS] CABINET...\n"
    "Lists, extracts or tests Microsoft cabinets (.cab), with their sets, and the\n"
    "cabinet inside a self-extracting program (such as this project's setup.exe).\n"
    "Without a verb, cabx extracts into the current folder.\n"
    "\n"
    "Verbs:\n"
    "  extract          write the files (the default)\n"
    "  list             one line per file: size, date and time, attributes\n"
    "                   (read-only, hidden, system, archive, execute), folder,\n"
    "                   method, name\n"
    "  test             decode everything and check it, write nothing\n"
    "\n"
    "Options:\n"
    "  -d, --directory DIR  extract into DIR (made, with its parents, if missing)\n"
    "  -F, --filter GLOB    only files whose stored name matches GLOB: * any run of\n"
    "                       characters (folder separators too), ? one character,\n"
    "                       [abc], [a-z], [!abc]; letter case ignored, / and \\\n"
    "                       alike; repeatable\n"
    "  -p, --pipe           write the files' contents to standard output, one after\n"
    "                       another, and nothing else there\n"
    "  -L, --lowercase      write names in lower case\n"
    "  -q, --quiet          print errors only (no file names, notes or progress)\n"
    "      --json           with list: a JSON array, one object per file (cabinet,\n"
    "                       name, size, datetime, attributes, folder, continued,\n"
    "                       method, window, offset)\n"
    "      --allow-overlap  extract or test a cabinet whose file entries overlap\n"
    "                       (refused by default: writers never make them, and they\n"
    "                       let a small cabinet write without bound)\n"
    "  -h, --help           show this help\n"
    "  -V, --version        show the version\n"
    "\n"
    "Sets: the next parts are taken from the first cabinet's folder, their names in\n"
    "any letter case. Started from a later part, cabx names the part to start from.\n"
    "\n"
    "Existing files are replaced. Each file is written under a temporary name in its\n"
    "folder and renamed over the old one once complete, so a link of that name is\n"
    "replaced and never followed, folders are entered without following links, and\n"
    "a file that fails keeps its old contents. Names that would leave DIR, open a\n"
    "device or be changed by Windows (a trailing dot or space) are refused.\n"
    "\n"
    "Exit status: 0 success, 1 a cabinet or its data is bad (or cannot be written),\n"
    "2 a usage error.\n"
    "\n"
    "Examples:\n"
    "  cabx setup.exe                      extract the setup's files here\n"
    "  cabx list --json disk1.cab          the whole set's directory as JSON\n"
    "  cabx -d out -F '*.dll' -L data.cab  the libraries, in lower case, into out/\n"
    "  cabx -p -F readme.txt data.cab      print one file\n";

int UsageError(const std::string &message)
{
    fprintf(stderr, "cabx: %s\nTry 'cabx --help' for more information.\n", message.c_str());
    return 2;
}

// The folder is made with its parents; an existing one is used as it is.
int OpenDestination(const std::string &path)
{
    for (size_t at = 1; at <= path.size(); at++)
        if (at == path.size() || path[at] == '/') mkdir(path.substr(0, at).c_str(), 0755);
    return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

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

bool NamedLikeACabinet(const std::string &path)
{
    size_t n = path.size();
    return n >= 4 && path[n - 4] == '.' && tolower((unsigned char)path[n - 3]) == 'c' &&
           tolower((unsigned char)path[n - 2]) == 'a' && tolower((unsigned char)path[n - 1]) == 'b';
}

} // namespace

int main(int argc, char **argv)
{
    CabxOptions o;
    std::vector<std::string> operands;
    bool verbGiven = false, directoryGiven = false, optionsEnd = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (optionsEnd || a.size() < 2 || a[0] != '-') {
            if (!verbGiven && operands.empty() && !optionsEnd && (a == "list" || a == "extract" || a == "test")) {
                o.mode = a == "list" ? CABX_LIST : a == "test" ? CABX_TEST : CABX_EXTRACT;
                verbGiven = true;
            } else {
                operands.push_back(a);
            }
            continue;
        }
        if (a == "--") {
            optionsEnd = true;
            continue;
        }
        // Long options, with "=VALUE" or the value as the next argument.
        if (a[1] == '-') {
            std::string name = a.substr(2), value;
            size_t eq = name.find('=');
            bool hasValue = eq != std::string::npos;
            if (hasValue) value = name.substr(eq + 1), name = name.substr(0, eq);
            bool takesValue = name == "directory" || name == "filter";
            if (takesValue && !hasValue) {
                if (i + 1 >= argc) return UsageError("option '--" + name + "' needs a value");
                value = argv[++i];
            } else if (!takesValue && hasValue) {
                return UsageError("option '--" + name + "' takes no value");
            }
            if (name == "directory") o.directory = value, directoryGiven = true;
            else if (name == "filter") o.filters.push_back(value);
            else if (name == "pipe") o.pipe = true;
            else if (name == "lowercase") o.lowercase = true;
            else if (name == "quiet") o.quiet = true;
            else if (name == "json") o.json = true;
            else if (name == "allow-overlap") o.allowOverlap = true;
            else if (name == "help") return fputs(kHelp, stdout), 0;
            else if (name == "version") return printf("cabx %s\n", CABX_VERSION), 0;
            else return UsageError("unknown option '" + a + "'");
            continue;
        }
        // Short options, grouped ("-qL") or with their value attached ("-dout").
        for (size_t k = 1; k < a.size(); k++) {
            char c = a[k];
            if (c == 'd' || c == 'F') {
                std::string value = a.substr(k + 1);
                if (value.empty()) {
                    if (i + 1 >= argc) return UsageError(std::string("option '-") + c + "' needs a value");
                    value = argv[++i];
                }
                if (c == 'd') o.directory = value, directoryGiven = true;
                else o.filters.push_back(value);
                break;
            }
            if (c == 'p') o.pipe = true;
            else if (c == 'L') o.lowercase = true;
            else if (c == 'q') o.quiet = true;
            else if (c == 'h') return fputs(kHelp, stdout), 0;
            else if (c == 'V') return printf("cabx %s\n", CABX_VERSION), 0;
            else return UsageError(std::string("unknown option '-") + c + "'");
        }
    }
    // The older form "cabx extract CABINET DIR", which scripts use: a second
    // operand that is a folder, or that does not exist and is not named like
    // a cabinet, is the destination (made if missing, as -d does).
    if (verbGiven && o.mode == CABX_EXTRACT && !directoryGiven && operands.size() == 2 &&
        (IsDirectory(operands[1]) || (!Exists(operands[1]) && !NamedLikeACabinet(operands[1])))) {
        o.directory = operands[1];
        directoryGiven = true;
        operands.pop_back();
    }
    if (operands.empty()) return UsageError("no cabinet given");
    if (o.json && o.mode != CABX_LIST) return UsageError("--json belongs to list");
    if (o.pipe && o.mode != CABX_EXTRACT) return UsageError("--pipe belongs to extract");
    if (o.pipe && directoryGiven) return UsageError("--pipe and --directory exclude each other");
    if (directoryGiven && o.mode != CABX_EXTRACT) return UsageError("--directory belongs to extract");
    if (o.directory.empty()) return UsageError("empty destination folder");

    int destFd = -1;
    if (o.mode == CABX_EXTRACT && !o.pipe) {
        destFd = OpenDestination(o.directory);
        if (destFd == -1)
            return ReportError(o.directory, "", std::string("cannot open the destination folder: ") + strerror(errno), 0);
    }
    int status = 0;
    for (const std::string &cabinet : operands)
        if (RunCabinet(o, cabinet, destFd) != 0) status = 1;
    if (o.mode == CABX_LIST) ListEnd(o);
    if (destFd != -1) close(destFd);
    if (fflush(stdout) != 0 && status == 0) {
        fprintf(stderr, "cabx: cannot write to standard output: %s\n", strerror(errno));
        status = 1;
    }
    return status;
}
