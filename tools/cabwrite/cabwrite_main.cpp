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
#include "cli_stream.h"

#ifndef SCRIVLET_TOOLS_VERSION
// Fallback for a build that does not define the version itself; a definition from the compiler's
// command line wins.
#define SCRIVLET_TOOLS_VERSION "1.0"
#endif

namespace {

// Apply switches on these ids and on CLI_OPERAND, so a new option needs an id here, a row in
// kOptions and a case there.
enum {
    OPT_METHOD, OPT_LEVEL, OPT_ATTRIBS, OPT_TIME_FROM_FILES, OPT_DATE, OPT_TIME, OPT_NEW_FOLDER, OPT_FOLDER_SIZE,
    OPT_MAX_CABINET, OPT_SET_ID, OPT_RESERVE_HEADER, OPT_RESERVE_FOLDER, OPT_RESERVE_DATA, OPT_OUTPUT, OPT_QUIET
};

// Each row gives the id, the one-letter form (0 for none), the long name, the value's placeholder
// (nullptr for a plain switch) and the help text. Defaults and ranges in the text are prose: the
// real ones stand in Request and Apply, and both must change together.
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
};

const CliTool kTool = {
    "cabwrite",
    SCRIVLET_TOOLS_VERSION,
    "Usage: cabwrite [OPTIONS] -o OUT.cab FILE... [--new-folder FILE...]...\n",
    "Packs regular files into a Microsoft cabinet, each under its base name in lower\n"
    "case: one folder, or several (--new-folder, --folder-size), in one cabinet or a\n"
    "set (--max-cabinet-size), with reserve areas when asked.\n",
    kOptions, sizeof kOptions / sizeof kOptions[0],
    "\n"
    "Exit status: 0 success, 1 an input or output that cannot be used (nothing\n"
    "written), 2 a usage error.\n",
};

// Packs year since 1980, month and day into bits 9-15, 5-8 and 0-4: 2025-01-01 gives 45 << 9 | 1
// << 5 | 1 = 0x5A21. The year must not be before 1980, which is why PlanFiles raises earlier ones
// first.
uint16_t DosDate(int year, int month, int day) { return (uint16_t)(((year - 1980) << 9) | (month << 5) | day); }
// Hours go to bits 11-15, minutes to 5-10 and half seconds to 0-4, so 12:00:00 gives 0x6000 and
// both 56 and 57 seconds are stored as 28.
uint16_t DosTime(int hour, int minute, int second) { return (uint16_t)((hour << 11) | (minute << 5) | (second / 2)); }

// Both slashes separate here, so "a/B\C.TXT" becomes "c.txt". The cast to unsigned char is needed
// because tolower is undefined for negative char values, which bytes above 127 can be.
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
    // A leading digit is required because strtoull itself would skip spaces and accept a sign,
    // turning "-1" into a huge positive number.
    if (text.empty() || !isdigit((unsigned char)text[0])) return false;
    char *end = nullptr;
    // strtoull sets errno on overflow but does not reset it on success, so it is cleared first.
    // *value is written even when the result is false.
    errno = 0;
    *value = strtoull(text.c_str(), &end, 0);
    return !*end && errno == 0 && *value >= low && *value <= high;
}

// Returns the exit status so that callers can report and leave in one statement. The progress line
// is cleared first so that the message does not run into it; an empty what drops the leading name
// and colon.
int Refuse(const std::string &what, const std::string &why)
{
    CliProgressClear();
    fprintf(stderr, "cabwrite: %s%s%s; nothing written\n", what.c_str(), what.empty() ? "" : ": ", why.c_str());
    return 1;
}

struct Input {
    std::string path;
    // ReadCommandLine leaves the --new-folder count here; ListInputs overwrites it with the index
    // into the plan's folders, which can be higher once --folder-size has split.
    int folder; // as given by --new-folder, then as packed
    // Filled by ListInputs, then the source of the size and time in PlanFiles and handed to
    // CliOpenListed when the file is opened for packing.
    struct stat st;
};

// The set's cabinets, each under a temporary name until all are written.
struct Outputs {
    std::string pattern; // OUT, with '*' for the number when it is a set
    bool set = false;
    std::vector<CliOutput> files;

    // c counts from 0 and the names from 1: "disk*.cab" gives "disk1.cab" for c = 0. For a set the
    // pattern must hold a '*', which ReadCommandLine has checked, since replace throws when find
    // returns npos. For a single cabinet a '*' is an ordinary character.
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

// What the command line asks for.
struct Request {
    CabWritePlan plan; // the set's and the reserves' settings
    // The method and effort given on the command line; ListInputs copies this one to every folder
    // of the plan.
    CabWriteFolder folder;
    std::vector<Input> inputs;
    Outputs outputs;
    unsigned long long attribs = 0x20, folderSize = 0;
    bool methodGiven = false, levelGiven = false, fixedDate = false, fixedTime = false, quiet = false;
    // folders counts those begun by --new-folder, the first included, so folders - 1 is the number
    // given to the next input.
    int level = 6, folders = 1;
    uint16_t date = 0, time = 0;
};

// Splits at '/' alone and keeps the case, unlike BaseNameLower. Without a slash npos + 1 wraps to
// 0 and the whole path is returned.
std::string BaseName(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

// One option into the request: empty, or the usage error.
std::string Apply(const CliArg &a, Request &r)
{
    const std::string &v = a.value;
    std::string error;
    unsigned long long n;
    switch (a.id) {
    case CLI_OPERAND: r.inputs.push_back({v, r.folders - 1, {}}); break;
    case OPT_METHOD:
        if (!CabWriteParseMethod(v, &r.folder.typeCompress, &error)) return error;
        r.methodGiven = true;
        break;
    case OPT_LEVEL:
        if (!Number(v, 0, 9, &n)) return "--level \"" + v + "\" is not 0 to 9";
        r.level = (int)n, r.levelGiven = true;
        break;
    case OPT_ATTRIBS: {
        char *end = nullptr;
        r.attribs = strtoull(v.c_str(), &end, 16);
        // The first character must be a hex digit, which shuts out spaces and signs. A value too
        // long for strtoull comes back as its maximum and so fails the 0xFFFF test too.
        if (v.empty() || *end || !isxdigit((unsigned char)v[0]) || r.attribs > 0xFFFF)
            return "--attribs \"" + v + "\" is not a hexadecimal number from 0 to FFFF";
        break;
    }
    // Clearing both flags makes the last choice count: after --date, --time-from-files, --time
    // only the time is fixed, and ReadCommandLine then asks for --date.
    case OPT_TIME_FROM_FILES: r.fixedDate = r.fixedTime = false; break;
    case OPT_DATE:
        if (!CabWriteParseDate(v, &r.date, &error)) return error;
        r.fixedDate = true;
        break;
    case OPT_TIME:
        // An odd second goes down to the even one, as for the files' own times.
        if (!CabWriteParseTime(v, false, &r.time, &error)) return error;
        r.fixedTime = true;
        break;
    case OPT_NEW_FOLDER:
        // The current folder must already hold an input, so an option before the first file or
        // twice in a row is refused. In "a --new-folder b", a gets folder 0 and b folder 1.
        if (r.inputs.empty() || r.inputs.back().folder != r.folders - 1) return "--new-folder stands between inputs";
        r.folders++;
        break;
    case OPT_FOLDER_SIZE:
        if (!Number(v, 1, ~0ull, &r.folderSize)) return "--folder-size \"" + v + "\" is not a number of bytes";
        break;
    case OPT_MAX_CABINET:
        // Zero is refused because maxCabinetSize 0 means a single cabinet without a limit.
        if (!Number(v, 1, 0xFFFFFFFF, &n)) return "--max-cabinet-size \"" + v + "\" is not 1 to 4294967295";
        r.plan.maxCabinetSize = (uint32_t)n;
        break;
    case OPT_SET_ID:
        if (!Number(v, 0, 0xFFFF, &n)) return "--set-id \"" + v + "\" is not 0 to 65535";
        r.plan.setId = (uint16_t)n;
        break;
    case OPT_RESERVE_HEADER:
        if (!Number(v, 0, 60000, &n)) return "--reserve-header \"" + v + "\" is not 0 to 60000";
        // The reserve is made of zero bytes, and its length alone carries the setting; 0 leaves it
        // empty.
        r.plan.headerReserve.assign(n, 0);
        break;
    case OPT_RESERVE_FOLDER:
    case OPT_RESERVE_DATA:
        if (!Number(v, 0, 255, &n)) return CliOptionName(kTool, a.id) + " \"" + v + "\" is not 0 to 255";
        (a.id == OPT_RESERVE_FOLDER ? r.plan.folderReserveSize : r.plan.dataReserveSize) = (uint8_t)n;
        break;
    case OPT_OUTPUT: r.outputs.pattern = v; break;
    case OPT_QUIET: r.quiet = true; break;
    }
    return "";
}

// The command line into r: -1 to go on, else the exit status.
int ReadCommandLine(int argc, char **argv, Request &r)
{
    std::vector<CliArg> args;
    int status = CliParse(kTool, argc, argv, args);
    // A status of 0 or more means the run ends here; -1 stands for going on, as in this function's
    // own result.
    if (status >= 0) return status;
    auto usage = [](const std::string &message) { return CliUsageError(kTool, message); };
    for (const CliArg &a : args) {
        std::string error = Apply(a, r);
        if (!error.empty()) return usage(error);
    }
    if (r.outputs.pattern.empty()) return usage("missing -o OUT: the cabinet to write");
    if (r.inputs.empty()) return usage("no FILE to pack");
    // Apply cannot see a --new-folder with nothing after it, so it is caught here: the last input
    // would still be in the folder before the newest one.
    if (r.inputs.back().folder != r.folders - 1) return usage("--new-folder stands between inputs");
    if (r.fixedDate != r.fixedTime)
        return usage(std::string(r.fixedDate ? "--date needs --time" : "--time needs --date") + " as well");
    // Tested after all options are read, since --method may follow --level. The low four bits are
    // the method, 0 being stored, and the default level alone does not trigger the refusal.
    if (r.levelGiven && (r.folder.typeCompress & 15) == 0)
        return usage("--level does not apply to --method none" + std::string(r.methodGiven ? "" : " (the default)"));
    // The level goes into both fields, as the folder's method decides which one its encoder reads.
    r.folder.mszipLevel = r.level;
    r.folder.effort = r.level;
    const std::string &out = r.outputs.pattern;
    r.outputs.set = r.plan.maxCabinetSize > 0;
    if (r.outputs.set && (std::count(out.begin(), out.end(), '*') != 1 || out.find('*') < out.find_last_of('/') + 1))
        return usage("with --max-cabinet-size, -o names the cabinets with one '*' in the file name, where each "
                     "cabinet's number goes (-o 'disk*.cab')");
    return -1;
}

// Every input a regular file, its size known before any is read, in the
// folder --new-folder and --folder-size give it; no cabinet over an
// input (a set has at most 1000). 0, or the refusal's exit status.
int ListInputs(Request &r)
{
    std::string error;
    // A folder counts its data blocks in 16 bits and each block decodes to at most 32768 bytes,
    // which makes 2147450880 bytes.
    const uint64_t kFolderBytes = 65535ull * 32768;
    // One running total for each folder to be packed; the last entry is the folder being filled.
    std::vector<uint64_t> folderBytes(1, 0);
    // The previous input's --new-folder number, kept apart because in.folder is overwritten
    // further down.
    int lastGiven = 0;
    for (Input &in : r.inputs) {
        int fd = CliOpenRegular(AT_FDCWD, in.path, true, &in.st, error);
        if (fd < 0) return Refuse(in.path, error);
        // Opened just to check it and take its stat; closing at once keeps a long list of inputs
        // from using up the file descriptors.
        close(fd);
        if ((uint64_t)in.st.st_size > 0xFFFFFFFFu) return Refuse(in.path, "a cabinet holds files of less than 4 GiB");
        // The size is tested before the file is added, so a folder may pass the limit. With
        // --folder-size 100, files of 60, 50 and 10 bytes give one folder of 110 and a second of
        // 10.
        if (in.folder != lastGiven || (r.folderSize && folderBytes.back() >= r.folderSize)) folderBytes.push_back(0);
        lastGiven = in.folder;
        in.folder = (int)folderBytes.size() - 1;
        if ((folderBytes.back() += (uint64_t)in.st.st_size) > kFolderBytes)
            return Refuse(in.path, "the folder would hold more than the " + std::to_string(kFolderBytes) +
                                       " bytes of 65535 data blocks; start another with --new-folder or --folder-size");
    }
    r.plan.folders.assign(folderBytes.size(), r.folder);
    // How many cabinets a set will need is unknown until the data is encoded, so all 1000 names
    // are tried: the input disk7.cab is refused for -o 'disk*.cab' even if two cabinets would do.
    for (int c = 0; c < (r.outputs.set ? 1000 : 1); c++) {
        struct stat st;
        // Nothing under that name means nothing to replace. lstat looks at the name itself, so a
        // symbolic link there is compared as the link and not as its target.
        if (lstat(r.outputs.Name(c).c_str(), &st) != 0) continue;
        for (const Input &in : r.inputs)
            if (CliSameFile(st, in.st))
                return Refuse(r.outputs.Name(c), "is the input " + in.path + "; writing it would replace the input");
    }
    return 0;
}

// The plan's files: base names in lower case, sizes, times, attributes.
void PlanFiles(Request &r)
{
    // Names without their directory, since they are recorded in the neighbouring cabinets of the
    // set. A single cabinet skips the loop and leaves the list empty.
    for (int c = 0; r.outputs.set && c < 1000; c++) r.plan.cabinetNames.push_back(BaseName(r.outputs.Name(c)));
    for (const Input &in : r.inputs) {
        CabWriteFile file;
        file.name = BaseNameLower(in.path);
        // The cast keeps the value because ListInputs has refused larger files. The file's data
        // stays empty, as CabWriteStream requires.
        file.size = (uint32_t)in.st.st_size;
        file.attribs = (uint16_t)r.attribs;
        file.folder = in.folder;
        if (r.fixedDate) {
            file.date = r.date;
            file.time = r.time;
        } else {
            struct tm local;
            time_t when = in.st.st_mtime;
            localtime_r(&when, &local);
            int year = local.tm_year + 1900;
            // An MS-DOS date cannot go below 1980, so an older file gets 1980-01-01 (0x0021) and
            // keeps its time of day.
            if (year < 1980) year = 1980, local.tm_mon = 0, local.tm_mday = 1;
            file.date = DosDate(year, local.tm_mon + 1, local.tm_mday);
            file.time = DosTime(local.tm_hour, local.tm_min, local.tm_sec);
        }
        // Files are added in the order of r.inputs, one for one; WriteCabinets relies on this when
        // it uses the plan's file index to find the input.
        r.plan.files.push_back(file);
    }
}

// Streams the cabinets out, each under its temporary name, and renames
// them into place once all are complete.
int WriteCabinets(Request &r)
{
    CliProgressStart("cabwrite", r.quiet);
    Outputs &outputs = r.outputs;
    CabWriteStreamIo io;
    auto open = [&](size_t i, std::string &why) {
        return CliOpenListed(AT_FDCWD, r.inputs[i].path, true, r.inputs[i].st, why);
    };
    CliStreamFiles(io, open, [&](size_t i) { return r.inputs[i].path; });
    io.write = [&](int c, const uint8_t *bytes, size_t count, std::string *why) {
        // Cabinets arrive complete and in order, so an index equal to the number of outputs marks
        // the first bytes of a new one. The one before is finished first, then the new one is
        // created under its own name.
        if ((size_t)c == outputs.files.size()) {
            if (c > 0 && !CliOutputFinish(outputs.files.back(), *why)) return false;
            outputs.files.emplace_back();
            // A failed create removes its entry again, so that Discard goes over just the outputs
            // that were created.
            if (!CliOutputCreate(outputs.files.back(), outputs.Name(c), *why)) return outputs.files.pop_back(), false;
        }
        return CliOutputWrite(outputs.files[c], bytes, count, *why);
    };
    io.progress = [](uint64_t done, uint64_t total) { CliProgressShow("packing", done, total); };
    std::string error;
    if (!CabWriteStream(r.plan, io, &error)) {
        outputs.Discard();
        // A failure in a set is not tied to one cabinet, so no name is put before the message.
        return Refuse(outputs.set ? "" : outputs.pattern, error);
    }
    // Reached once the whole build has succeeded, so an error while reading or encoding leaves the
    // final names untouched.
    for (size_t c = 0; c < outputs.files.size(); c++)
        if (!CliOutputCommit(outputs.files[c], error)) {
            outputs.Discard();
            return Refuse(outputs.Name((int)c), error);
        }
    CliProgressClear();
    return 0;
}

} // namespace

// The order matters: ListInputs settles the sizes and folders that PlanFiles copies into the plan,
// and WriteCabinets streams that plan. ReadCommandLine says go on with -1, ListInputs with 0.
int main(int argc, char **argv)
{
    Request r;
    int status = ReadCommandLine(argc, argv, r);
    if (status >= 0) return status;
    if ((status = ListInputs(r)) != 0) return status;
    PlanFiles(r);
    return WriteCabinets(r);
}
