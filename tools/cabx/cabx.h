// cabx: lists, extracts and tests cabinets with the project's engine.
#ifndef TOOLS_CABX_H
#define TOOLS_CABX_H

#include "cab.h"
#include "cab_directory.h"

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

// ---- Host I/O (cabx_io.cpp) -------------------------------------------------
// The engine's CabIo over the host's files. Cabinets are opened by plain
// name relative to the cabinet folder set by HostSetCabinetFolder (so that
// a folder of any depth works while the engine's own path stays empty),
// found there in any letter case; a cabinet given a base offset is seen by
// the engine as a file that starts at that offset.
extern const CabIo kHostIo;

// The folder that holds the cabinets (a descriptor cabx keeps open), or -1
// for the current folder.
void HostSetCabinetFolder(int folderFd);
// The cabinet `name` lies at `base` within its file (0 for a cabinet file),
// which is the descriptor fd when it is not -1 (standard input spooled to a
// file); every other name is a cabinet file of the folder.
void HostSetCabinetBase(const std::string &name, off_t base, int fd = -1);
// Opens `name` in folder `folderFd` for reading: the exact name, or else
// the one entry of the folder that matches it ignoring letter case. The
// name actually found goes to *found. -1 with errno on failure.
int OpenInFolder(int folderFd, const std::string &name, std::string *found);
// Writes through this descriptor are counted in HostBytesWritten().
void HostCountWrites(int fd);
// The output of `cabx test` and of files decoded only to reach others: one
// descriptor (of /dev/null) for the whole run, whose writes are counted but
// never reach the kernel and whose close through the engine's table does
// nothing; -1 when /dev/null cannot be opened.
int HostDiscardHandle();
uint64_t HostBytesWritten();
// Called after every counted write.
void HostSetWriteHook(void (*hook)());
// errno of the last failed open, read or write made for the engine.
int HostLastErrno();

// ---- Cabinet directory (cabx_directory.cpp) --------------------------------
// The directory reader's source over a descriptor, from `base` on (the
// source refers to *file).
struct DescriptorAt {
    int fd;
    off_t base;
};
CabDirSource DescriptorSource(DescriptorAt *file);

// Reads a cabinet's header, folder table and file entries from fd at
// `base` with the directory reader (cab_directory.h). false with a reason
// in words and the engine's error code for it.
bool ReadDirectory(int fd, off_t base, CabDirectory &dir, std::string &reason, int &code);

// "none", "mszip", "quantum", "lzx" or "method N"; window bits (0 when the
// method has none).
std::string MethodName(uint16_t typeCompress);
unsigned MethodWindow(uint16_t typeCompress);

// ---- Finding the cabinet (cabx_locate.cpp) ---------------------------------
// Where the cabinet lies in the file: at 0 for a cabinet, at the setup's
// own payload offset, or the first "MSCF" header whose fields hold together
// behind a program image. false with a reason in words.
bool LocateCabinet(int fd, off_t &base, std::string &reason, int &code);

// ---- Names and text (cabx_names.cpp) ----------------------------------------
// A cabinet's file name as components below the destination, or false
// when the name is absolute, has a drive or device prefix, or a ".."
// component, or a component that is not a plain name for Windows (a
// reserved device name, a trailing dot or space: IsPlainEntryName). Both
// '/' and '\' separate components. A name stored as UTF-8 (attribute
// 0x80) is checked in its code page 1252 form.
bool SafeComponents(const std::string &name, bool utf8, std::vector<std::string> &components);

// A name of a next cabinet must stay in the folder of the first.
bool PlainCabinetName(const std::string &name);

// Shell-style pattern over a stored name, letter case ignored: '*' any run
// of characters (separators included), '?' one character, "[...]" one of a
// set or range, "[!...]" or "[^...]" none of them; '/' and '\\' are the
// same character.
bool GlobMatch(const char *pattern, const char *name);

// The name in UTF-8: kept when stored as UTF-8, else read as code page
// 1252, where every byte is a character of its own (the five bytes the code
// page leaves undefined are the C1 controls of the same number, as Windows
// reads them). A name marked as UTF-8 that is not has each stray byte read
// the code page 1252 way. *exact, when given, tells whether the name's
// bytes can be had back from the text (false for a name marked UTF-8 that
// is not valid UTF-8).
std::string NameUtf8(const std::string &name, bool utf8, bool *exact = nullptr);

// A stored name as cabx shows it: NameUtf8 by the entry's attributes.
inline std::string ShownName(const std::string &name, uint16_t attributes) { return NameUtf8(name, (attributes & 0x80) != 0); }
inline std::string ShownName(const CabDirEntry &e) { return ShownName(e.name, e.attribs); }

// A text as it may be written to a terminal or a log: control characters
// (C0, DEL, and C1 in UTF-8) written as \xHH or \u00HH, so that no name can
// move the cursor, set a title or clear the screen.
std::string Printable(const std::string &text);

// A string of JSON (with its quotes) holding the UTF-8 text `text`, which
// must be valid UTF-8; and the bytes of `bytes` in hexadecimal.
std::string JsonString(const std::string &text);
std::string Hex(const std::string &bytes);

std::string AsciiLower(std::string text);

// ---- The command line (cabx_options.cpp) -----------------------------------
enum CabxMode { CABX_LIST, CABX_EXTRACT, CABX_TEST };

struct CabxOptions {
    CabxMode mode = CABX_EXTRACT;
    std::string directory = ".";
    bool directoryGiven = false;
    // The patterns a file must match one of (-F, and the members named after
    // the cabinets), and those it must match none of (-x).
    std::vector<std::string> filters, excludes;
    bool pipe = false, lowercase = false, quiet = false, json = false, allowOverlap = false;
    bool neverOverwrite = false, help = false, version = false;
};

// One option: the parser, --help and the manual page all come from this
// table, so that they cannot disagree.
struct CabxOption {
    char shortName;       // 0 for a long option only
    const char *longName;
    const char *value;    // the name of its value, or null for one without
    const char *help;     // its text in --help, lines split at '\n'
    const char *manual;   // its paragraph in the manual page (troff)
    const char *example;  // the manual's example for it (the command line)
    void (*apply)(CabxOptions &options, const std::string &value);
};
extern const CabxOption kCabxOptions[];
extern const size_t kCabxOptionCount;

// Reads the options of argv into *options and the other arguments into
// *operands, in order. 0, or 2 after a usage message on stderr.
int ParseOptions(int argc, char **argv, CabxOptions &options, std::vector<std::string> &operands);
int UsageError(const std::string &message);
// The whole of --help, and the body of the manual page's OPTIONS section,
// which lies between the two marker lines (each with its line end) in
// tools/cabx/cabx.1.
std::string HelpText();
std::string ManualOptions();
const char kManualOptionsBegin[] = ".\\\" Options: made from the option table by cabx_manual, do not edit\n";
const char kManualOptionsEnd[] = ".\\\" End of the options\n";

// ---- One call (cabx.cpp) ------------------------------------------------------
// The destination folder, made (with its parents) only when the first file
// is written into it (DestinationFd, cabx_output.cpp).
struct Destination {
    std::string path;
    int fd = -1;
    bool failed = false;
};

typedef std::pair<dev_t, ino_t> FileId;

// What the cabinets of one call share.
struct CabxCall {
    const CabxOptions *options = nullptr;
    std::vector<bool> filterMatched; // per pattern of options->filters
    std::set<std::string> claimed;   // output paths given to a file so far
    std::set<FileId> operands;       // the cabinet files named in the call
    std::set<FileId> covered;        // parts already dealt with
    Destination destination;
    bool headings = false;           // list: a heading line before each cabinet's lines
};

// Whether a stored name passes the patterns (all names when there are
// none); a pattern it matches is marked as matched in the call.
bool Selected(CabxCall &call, const std::string &name);

// One line on stderr: "cabx: CABINET[, file NAME]: REASON[ (CAB_ERROR_X N)]",
// control characters escaped. Returns 1.
int ReportError(const std::string &cabinet, const std::string &file, const std::string &reason, int code);

// ---- A cabinet and its set, read before the engine runs (cabx_set.cpp) -----
struct CabxPart {
    std::string name;   // as found in the folder
    std::string shown;  // as the user knows it: the folder as given, and the name
    CabDirectory dir;   // as far as it could be read
    bool whole = false; // the directory was read to its end
    uint64_t size = 0;  // bytes of the file from the cabinet's first byte on
    FileId id = {0, 0};
};

struct CabxSet {
    std::string path;        // as given
    std::string folderPath;  // the cabinets' folder as given, with '/', or empty
    int folderFd = -1;
    int inputFd = -1;        // standard input spooled to a file, for "-"
    off_t base = 0;          // where the first part's cabinet begins in its file
    std::vector<CabxPart> parts;
    // Why the set's walk stopped before the last part named a next one:
    // the part it names (as the user knows it), the reason and the engine's
    // code for it. The engine judges a part it asks for itself; refusedNext
    // is set where only the planning can tell (a part of another set, whose
    // previous-cabinet name is not the part before it).
    std::string stopShown, stopReason;
    int stopCode = 0;
    bool refusedNext = false;
    ~CabxSet();
};

// Opens the cabinet at `path` ("-": standard input) and reads the
// directories of its set as far as they go. false after an error line when
// not even the first part can be read.
bool OpenSet(const std::string &path, CabxSet &set);
// The set's checks before anything is written: notes and errors on
// stderr (an error sets *status to 1); false when the set must not be
// extracted (overlapping data that --allow-overlap does not let through).
bool CheckSet(CabxCall &call, CabxSet &set, int &status);
// The first part of the set that the first part of `set` belongs to, when
// it is a later part: its name in the folder, else empty.
std::string FirstPartName(const CabxSet &set);
// The id of the first part of the set that `set` is a later part of, when
// that part can be found; {0, 0} otherwise.
FileId FirstPartId(const CabxSet &set);

// ---- The plan: the files in the order their data lies (cabx_plan.cpp) ------
struct CabxPlanFile {
    size_t part;    // the part where the file begins
    size_t index;   // its entry there (in parts[part].dir.entries)
    // Its entries, each (part, position of the entry): where it begins and
    // the parts it continues into, which list it again.
    std::vector<std::pair<size_t, uint32_t>> entries;
    size_t chain;   // the folder its data lies in, counted over the set
    bool wanted = false; // selected by the patterns
    bool needed = false; // decoded so that later files of its chain are reached
    bool earlier = false; // begins in a part before the first one given
    std::vector<std::string> components; // below the destination
    std::string refusal; // why it is not written, when it is not
};

// What the handler asks the engine for, part by part: a file, or the
// entries behind the point where the reader stopped, in the engine's own
// order.
struct CabxAction {
    bool tail;
    size_t file;      // a file of the plan
    uint32_t position; // tail: the directory position, and the entries left
    uint16_t count;
};

struct CabxPlan {
    std::vector<CabxPlanFile> files;        // in directory order, part by part
    std::vector<std::vector<CabxAction>> schedule; // per part
    size_t earlier = 0;  // files that begin in a part before the first one given
};

// The components below the destination for a stored name (in UTF-8, in
// lower case with -L), the name claimed for it in the call; else the reason
// it is refused: it would leave the destination, open a device or be
// changed by Windows, or land on the file of an earlier entry.
std::string NameBelowDestination(CabxCall &call, const std::string &name, uint16_t attributes,
                                 std::vector<std::string> &components);

// The plan for `set`: each file once (a file continued into later parts
// where it begins), the order of each part's pass, the names of the files
// to write (and the refusals: names that would leave the destination or
// land on another file's).
void MakePlan(CabxCall &call, const CabxSet &set, CabxPlan &plan);

// ---- The engine's passes (cabx_run.cpp) ------------------------------------
// Lists, extracts or tests the cabinet at path and the set it begins,
// unless an earlier cabinet of the call has dealt with it. Status 0 or 1.
int RunCabinet(CabxCall &call, const std::string &path);

// ---- Output files (cabx_output.cpp) -----------------------------------------
// The destination's descriptor, the folder made first where missing; -1
// with the reason on stderr (once) when it cannot be made or opened.
int DestinationFd(Destination &destination);

// The file being written: a temporary name in its folder until it is
// complete, then renamed over its own name.
struct OutputFile {
    int dir = -1;
    std::string temporary, leaf;
};
// Opens a temporary file for `components` below the destination, the
// folders entered one by one without following links. -1 with the reason.
int OpenOutput(Destination &destination, const std::vector<std::string> &components, OutputFile &out,
               std::string &reason);
// The written file stamped (MS-DOS local date and time), its write bits
// cleared for a read-only entry, closed and renamed over its name (never
// over an existing one when noReplace: *kept is then set). false with the
// reason; the temporary file is gone either way.
bool FinishOutput(OutputFile &out, int fd, uint16_t date, uint16_t time, uint16_t attributes, bool noReplace,
                  bool *kept, std::string &reason);
// Removes the temporary file, if any, and forgets it.
void DropOutput(OutputFile &out);
// Whether `components` name something that exists below the destination.
bool OutputExists(Destination &destination, const std::vector<std::string> &components);
// Every signal that ends the process removes the temporary file first.
void CleanUpOnSignals();

// ---- Listing (cabx_list.cpp) -----------------------------------------------
// The files of the plan that begin in part `part`, one line each (with a
// heading before them when the call has several cabinets), or for --json
// one object each of the array that ListEnd closes.
void ListPart(CabxCall &call, const CabxSet &set, const CabxPlan &plan, size_t part);
void ListEnd(const CabxOptions &options);

// ---- Progress on a terminal (cabx_progress.cpp) ----------------------------
// Shown on stderr while both stdout and stderr are terminals, for work of
// at least 8 MiB or once a second has passed; at most ten updates a second.
void ProgressStart(bool enabled, uint64_t totalBytes, unsigned totalFiles);
void ProgressFileDone();
void ProgressUpdate();
void ProgressClear(); // before another line is written to the terminal
void ProgressEnd();

#endif
