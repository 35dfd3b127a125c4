// cabwrite: packs files into a cabinet, or a set of cabinets, each file
// under its base name in lower case.
//
// The command line: one table of options (kOptions), from which both the
// parser and --help are made. Options apply wherever they stand, except
// --new-folder, which starts a new folder for the inputs after it, and
// --time-from-files, --date and --time, of which the last given counts.
#include "cabwrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cli_files.h"
#include "cli_options.h"
#include "cli_progress.h"

#ifndef SCRIVLET_TOOLS_VERSION
#define SCRIVLET_TOOLS_VERSION "1.0"
#endif

namespace {

enum {
    OPT_METHOD, OPT_LEVEL, OPT_ATTRIBS, OPT_TIME_FROM_FILES, OPT_DATE, OPT_TIME, OPT_NEW_FOLDER, OPT_FOLDER_SIZE,
    OPT_MAX_CABINET, OPT_SET_ID, OPT_RESERVE_HEADER, OPT_RESERVE_FOLDER, OPT_RESERVE_DATA, OPT_OUTPUT, OPT_QUIET,
    OPT_HELP, OPT_VERSION
};

const CliOption kOptions[] = {
    {OPT_METHOD, 0, "method", "METHOD", "none (also called stored; the default), mszip,\n"
                                        "lzx[:15..21] or quantum[:10..21] (window bits, 21\n"
                                        "unless given)"},
    {OPT_LEVEL, 0, "level", "N", "how hard to compress, 0 (fastest) to 9 (smallest),\n"
                                 "6 unless given: zlib's level for mszip, the search of\n"
                                 "the lzx and quantum encoders"},
    {OPT_ATTRIBS, 0, "attribs", "HEX", "every file's attributes, in hex (20, archive, unless given)"},
    {OPT_TIME_FROM_FILES, 0, "time-from-files", nullptr, "each file's modification time, as local time\n"
                                                         "(the default)"},
    {OPT_DATE, 0, "date", "YYYY-MM-DD", "with --time, one time stamp for every file"},
    {OPT_TIME, 0, "time", "HH:MM:SS", "with --date; an odd second goes down to the even one"},
    {OPT_NEW_FOLDER, 0, "new-folder", nullptr, "between inputs: those after it go into a new folder"},
    {OPT_FOLDER_SIZE, 0, "folder-size", "BYTES", "a new folder once a folder holds BYTES or more"},
    {OPT_MAX_CABINET, 0, "max-cabinet-size", "BYTES", "a set of cabinets of at most BYTES each, named by OUT\n"
                                                      "with the cabinet's number (1, 2, ...) for its '*'"},
    {OPT_SET_ID, 0, "set-id", "N", "the set's ID, 0 to 65535 (4660 unless given)"},
    {OPT_RESERVE_HEADER, 0, "reserve-header", "BYTES", "a reserve area of BYTES (0 to 60000) in each header"},
    {OPT_RESERVE_FOLDER, 0, "reserve-folder", "BYTES", "a reserve area of BYTES (0 to 255) in each folder entry"},
    {OPT_RESERVE_DATA, 0, "reserve-data", "BYTES", "a reserve area of BYTES (0 to 255) in each data block"},
    {OPT_OUTPUT, 'o', "output", "OUT", "the cabinet to write (made beside it under a temporary\n"
                                       "name, renamed into place when complete)"},
    {OPT_QUIET, 'q', "quiet", nullptr, "no progress line"},
    {OPT_HELP, 'h', "help", nullptr, "show this help"},
    {OPT_VERSION, 'V', "version", nullptr, "show the version"},
};

const CliTool kTool = {
    "cabwrite",
    "Usage: cabwrite [OPTIONS] -o OUT.cab FILE... [--new-folder FILE...]...\n",
    "Packs regular files into a Microsoft cabinet, each under its base name in lower\n"
    "case: one folder, or several (--new-folder, --folder-size), in one cabinet or a\n"
    "set (--max-cabinet-size), with reserve areas when asked.\n",
    kOptions, sizeof kOptions / sizeof kOptions[0],
    "\n"
    "Exit status: 0 success, 1 an input or output that cannot be used (nothing\n"
    "written), 2 a usage error.\n",
};

uint16_t DosDate(int year, int month, int day) { return (uint16_t)(((year - 1980) << 9) | (month << 5) | day); }
uint16_t DosTime(int hour, int minute, int second) { return (uint16_t)((hour << 11) | (minute << 5) | (second / 2)); }

std::string BaseNameLower(const std::string &path)
{
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char &ch : name) ch = (char)std::tolower((unsigned char)ch);
    return name;
}

// A whole number from low to high, decimal or 0x hexadecimal.
bool Number(const std::string &text, unsigned long long low, unsigned long long high, unsigned long long *value)
{
    if (text.empty() || !isdigit((unsigned char)text[0])) return false;
    char *end = nullptr;
    errno = 0;
    *value = strtoull(text.c_str(), &end, 0);
    return !*end && errno == 0 && *value >= low && *value <= high;
}

int Refuse(const std::string &what, const std::string &why)
{
    CliProgressClear();
    fprintf(stderr, "cabwrite: %s%s%s; nothing written\n", what.c_str(), what.empty() ? "" : ": ", why.c_str());
    return 1;
}

struct Input {
    std::string path;
    int folder;
    struct stat st;
};

// The set's cabinets, each under a temporary name until all are written.
struct Outputs {
    std::string pattern; // OUT, with '*' for the number when it is a set
    bool set = false;
    std::vector<CliOutput> files;

    std::string Name(int c) const
    {
        if (!set) return pattern;
        std::string name = pattern;
        return name.replace(name.find('*'), 1, std::to_string(c + 1));
    }
    void Discard()
    {
        for (CliOutput &f : files) CliOutputDiscard(f);
    }
};

std::string BaseName(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

} // namespace

int main(int argc, char **argv)
{
    std::vector<CliArg> args;
    std::string error;
    if (!CliParse(kTool, argc, argv, args, error)) return CliUsageError(kTool, error);
    auto usage = [](const std::string &message) { return CliUsageError(kTool, message); };
    CabWritePlan plan;
    CabWriteFolder folder;
    std::vector<Input> inputs;
    Outputs outputs;
    bool methodGiven = false, levelGiven = false, fixedDate = false, fixedTime = false, quiet = false;
    int level = 6, folders = 1;
    unsigned long long attribs = 0x20, folderSize = 0, n;
    uint16_t date = 0, time = 0;
    for (const CliArg &a : args) {
        const std::string &v = a.value;
        std::string name = CliOptionName(kTool, a.id);
        switch (a.id) {
        case CLI_OPERAND: inputs.push_back({v, folders - 1, {}}); break;
        case OPT_METHOD:
            if (!CabWriteParseMethod(v, &folder.typeCompress, &error)) return usage(error);
            methodGiven = true;
            break;
        case OPT_LEVEL:
            if (!Number(v, 0, 9, &n)) return usage("--level \"" + v + "\" is not 0 to 9");
            level = (int)n, levelGiven = true;
            break;
        case OPT_ATTRIBS: {
            char *end = nullptr;
            attribs = strtoull(v.c_str(), &end, 16);
            if (v.empty() || *end || !isxdigit((unsigned char)v[0]) || attribs > 0xFFFF)
                return usage("--attribs \"" + v + "\" is not a hexadecimal number from 0 to FFFF");
            break;
        }
        case OPT_TIME_FROM_FILES: fixedDate = fixedTime = false; break;
        case OPT_DATE:
            if (!CabWriteParseDate(v, &date, &error)) return usage(error);
            fixedDate = true;
            break;
        case OPT_TIME:
            // An odd second goes down to the even one, as for the files' own times.
            if (!CabWriteParseTime(v, false, &time, &error)) return usage(error);
            fixedTime = true;
            break;
        case OPT_NEW_FOLDER:
            if (inputs.empty() || inputs.back().folder != folders - 1) return usage("--new-folder stands between inputs");
            folders++;
            break;
        case OPT_FOLDER_SIZE:
            if (!Number(v, 1, ~0ull, &folderSize)) return usage("--folder-size \"" + v + "\" is not a number of bytes");
            break;
        case OPT_MAX_CABINET:
            if (!Number(v, 1, 0xFFFFFFFF, &n)) return usage("--max-cabinet-size \"" + v + "\" is not 1 to 4294967295");
            plan.maxCabinetSize = (uint32_t)n;
            break;
        case OPT_SET_ID:
            if (!Number(v, 0, 0xFFFF, &n)) return usage("--set-id \"" + v + "\" is not 0 to 65535");
            plan.setId = (uint16_t)n;
            break;
        case OPT_RESERVE_HEADER:
            if (!Number(v, 0, 60000, &n)) return usage("--reserve-header \"" + v + "\" is not 0 to 60000");
            plan.headerReserve.assign(n, 0);
            break;
        case OPT_RESERVE_FOLDER:
        case OPT_RESERVE_DATA:
            if (!Number(v, 0, 255, &n)) return usage(name + " \"" + v + "\" is not 0 to 255");
            (a.id == OPT_RESERVE_FOLDER ? plan.folderReserveSize : plan.dataReserveSize) = (uint8_t)n;
            break;
        case OPT_OUTPUT: outputs.pattern = v; break;
        case OPT_QUIET: quiet = true; break;
        case OPT_HELP: return CliPrintHelp(kTool, stdout), 0;
        case OPT_VERSION: return printf("cabwrite %s\n", SCRIVLET_TOOLS_VERSION), 0;
        }
    }
    if (outputs.pattern.empty()) return usage("missing -o OUT: the cabinet to write");
    if (inputs.empty()) return usage("no FILE to pack");
    if (!inputs.empty() && inputs.back().folder != folders - 1) return usage("--new-folder stands between inputs");
    if (fixedDate != fixedTime) return usage(std::string(fixedDate ? "--date needs --time" : "--time needs --date") + " as well");
    int method = folder.typeCompress & 15;
    if (levelGiven && method == 0)
        return usage("--level does not apply to --method " + std::string(methodGiven ? "none" : "none (the default)"));
    folder.mszipLevel = level;
    folder.effort = level;
    outputs.set = plan.maxCabinetSize > 0;
    size_t stars = std::count(outputs.pattern.begin(), outputs.pattern.end(), '*');
    if (outputs.set && (stars != 1 || outputs.pattern.find('*') < outputs.pattern.find_last_of('/') + 1))
        return usage("with --max-cabinet-size, -o names the cabinets with one '*' in the file name, where each "
                     "cabinet's number goes (-o 'disk*.cab')");

    // Every input is a regular file, its size known before any is read.
    std::vector<uint64_t> folderBytes(1, 0);
    for (Input &in : inputs) {
        int fd = CliOpenRegular(AT_FDCWD, in.path, true, &in.st, error);
        if (fd < 0) return Refuse(in.path, error);
        close(fd);
        if ((uint64_t)in.st.st_size > 0xFFFFFFFFu) return Refuse(in.path, "a cabinet holds files of less than 4 GiB");
    }
    // Folder numbers: a new folder at each --new-folder and wherever the
    // folder so far holds --folder-size bytes.
    int current = 0, lastGiven = 0;
    for (Input &in : inputs) {
        if (in.folder != lastGiven || (folderSize && folderBytes[current] >= folderSize)) {
            folderBytes.push_back(0);
            current++;
        }
        lastGiven = in.folder;
        in.folder = current;
        folderBytes[current] += (uint64_t)in.st.st_size;
        if (folderBytes[current] > 65535ull * 32768)
            return Refuse(in.path, "the folder would hold more than the " + std::to_string(65535ull * 32768) +
                                       " bytes of 65535 data blocks; start another with --new-folder or --folder-size");
    }
    plan.folders.assign(folderBytes.size(), folder);
    // No cabinet may replace an input (a set has at most 1000 cabinets).
    for (int c = 0; c < (outputs.set ? 1000 : 1); c++) {
        struct stat st;
        if (lstat(outputs.Name(c).c_str(), &st) != 0) continue;
        for (const Input &in : inputs)
            if (CliSameFile(st, in.st))
                return Refuse(outputs.Name(c), "is the input " + in.path + "; writing it would replace the input");
    }
    for (int c = 0; outputs.set && c < 1000; c++) plan.cabinetNames.push_back(BaseName(outputs.Name(c)));

    for (const Input &in : inputs) {
        CabWriteFile file;
        file.name = BaseNameLower(in.path);
        file.size = (uint32_t)in.st.st_size;
        file.attribs = (uint16_t)attribs;
        file.folder = in.folder;
        if (fixedDate) {
            file.date = date;
            file.time = time;
        } else {
            struct tm local;
            time_t when = in.st.st_mtime;
            localtime_r(&when, &local);
            int year = local.tm_year + 1900;
            if (year < 1980) year = 1980, local.tm_mon = 0, local.tm_mday = 1;
            file.date = DosDate(year, local.tm_mon + 1, local.tm_mday);
            file.time = DosTime(local.tm_hour, local.tm_min, local.tm_sec);
        }
        plan.files.push_back(file);
    }

    CliProgressStart("cabwrite", quiet);
    int fd = -1;
    size_t reading = 0;
    const char *what = "packing";
    CabWriteStreamIo io;
    io.open = [&](size_t i, std::string *why) {
        struct stat st;
        reading = i;
        fd = CliOpenRegular(AT_FDCWD, inputs[i].path, true, &st, *why);
        if (fd >= 0 && (!CliSameFile(st, inputs[i].st) || st.st_size != inputs[i].st.st_size)) {
            close(fd);
            fd = -1;
            *why = "changed since the build began";
        }
        if (fd < 0) *why = inputs[i].path + ": " + *why;
        return fd >= 0;
    };
    io.read = [&](uint8_t *buffer, size_t count, std::string *why) {
        if (CliReadExactly(fd, buffer, count, *why)) return true;
        *why = inputs[reading].path + ": " + *why;
        return false;
    };
    io.close = [&](std::string *why) {
        uint8_t more;
        bool grew = read(fd, &more, 1) != 0;
        close(fd);
        if (grew) *why = inputs[reading].path + ": grew while being read";
        return !grew;
    };
    io.write = [&](int c, const uint8_t *bytes, size_t count, std::string *why) {
        if ((size_t)c == outputs.files.size()) {
            if (c > 0 && !CliOutputFinish(outputs.files.back(), *why)) return false;
            outputs.files.emplace_back();
            if (!CliOutputCreate(outputs.files.back(), outputs.Name(c), *why)) {
                outputs.files.pop_back();
                return false;
            }
        }
        return CliOutputWrite(outputs.files[c], bytes, count, *why);
    };
    io.progress = [&](uint64_t done, uint64_t total) { CliProgressShow(what, done, total); };
    if (!CabWriteStream(plan, io, &error)) {
        outputs.Discard();
        return Refuse(outputs.set ? "" : outputs.pattern, error);
    }
    for (size_t c = 0; c < outputs.files.size(); c++)
        if (!CliOutputCommit(outputs.files[c], error)) {
            outputs.Discard();
            return Refuse(outputs.Name((int)c), error);
        }
    CliProgressClear();
    return 0;
}
