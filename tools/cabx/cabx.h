// cabx: lists, extracts and tests cabinets with the project's engine.
#ifndef TOOLS_CABX_H
#define TOOLS_CABX_H

#include "cab.h"
#include "cab_directory.h"

#include <sys/types.h>

#include <string>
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
// The cabinet `name` lies at `base` within its file (0 for a cabinet file);
// every other name is a cabinet file.
void HostSetCabinetBase(const std::string &name, off_t base);
// Opens `name` in folder `folderFd` for reading: the exact name, or else
// the one entry of the folder that matches it ignoring letter case. The
// name actually found goes to *found. -1 with errno on failure.
int OpenInFolder(int folderFd, const std::string &name, std::string *found);
// Writes through this descriptor are counted in HostBytesWritten().
void HostCountWrites(int fd);
// The output of `cabx test`: one descriptor (of /dev/null) for the whole
// run, whose writes are counted but never reach the kernel and whose close
// through the engine's table does nothing; -1 when /dev/null cannot be
// opened.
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

// ---- Names (cabx_names.cpp) ------------------------------------------------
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

// The name in UTF-8: kept when stored as UTF-8, else read as code page 1252.
std::string NameUtf8(const std::string &name, bool utf8);

std::string AsciiLower(std::string text);

// ---- One call's choices (cabx.cpp) and their work (cabx_run.cpp) -----------
enum CabxMode { CABX_LIST, CABX_EXTRACT, CABX_TEST };

struct CabxOptions {
    CabxMode mode = CABX_EXTRACT;
    std::string directory = ".";
    std::vector<std::string> filters;
    bool pipe = false, lowercase = false, quiet = false, json = false, allowOverlap = false;
};

// Lists, extracts or tests the cabinet at path and the set it begins: 0,
// or 1 after an error line on stderr.
int RunCabinet(const CabxOptions &options, const std::string &path, int destFd);

// One line on stderr: "cabx: CABINET[, file NAME]: REASON[ (CAB_ERROR_X N)]".
int ReportError(const std::string &cabinet, const std::string &file, const std::string &reason, int code);

// Whether an entry name passes the -F patterns (all names when none).
bool Selected(const CabxOptions &options, const std::string &name);

// ---- Listing (cabx_list.cpp) -----------------------------------------------
// One line per entry, or for --json one object per entry of the array that
// ListEnd closes; entries continued from a cabinet listed before are left
// out (they are the same files).
void ListCabinet(const CabxOptions &options, const std::string &cabinet, const CabDirectory &dir,
                 bool previousListed);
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
