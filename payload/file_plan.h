// What becomes of each file of the cabinet in the destination folder, in
// the two moments of the extraction: the pre-flight, which proves before
// anything there is touched that every file can be written under its
// staged name and take its place (CheckEntry), and the copy, which writes
// each file under its staged name (PlanFile). Which existing file is kept
// (a template), where the shell extension goes while the installed one is
// in use, and which existing file refuses the whole extraction. Portable,
// so that every rule is tested natively; the file system is asked through
// the caller's functions (extract.cpp: the Win32 file calls).
#ifndef PAYLOAD_FILE_PLAN_H
#define PAYLOAD_FILE_PLAN_H

#include <stdint.h>

#include "paths.h"

#define SHELL_EXTENSION "scrvshl.dll"
#define SHELL_EXTENSION_COPY "scrvshl2.dll"

// What a path holds, as the caller's look function reports it.
enum { PLACE_FREE, PLACE_FILE, PLACE_READ_ONLY_FILE, PLACE_FOLDER };

struct FileSystemCalls {
    int (*look)(const char *path); // PLACE_...
    // True for an existing file that cannot be opened to be written and
    // deleted: held open or loaded by another program.
    bool (*held)(const char *path);
    // Renames a file to a name no file has (false when one has it); the
    // file keeps its own times.
    bool (*rename)(const char *from, const char *to);
    // Deletes one of the extraction's own files whatever its attributes:
    // true when nothing is left there.
    bool (*remove)(const char *path);
};

// True for a name whose first eight characters are "template" in any
// letter case (a shorter name never matches), and for "scrvshl.dll" in any
// letter case. Only ASCII letters fold; every other byte must be equal.
bool IsTemplateName(const char *name);
bool IsShellExtensionName(const char *name);

// The pre-flight over the destination, one cabinet entry at a time; the
// caller sets folder and calls, the rest starts at zero.
struct DestinationCheck {
    const char *folder; // ends in a separator
    const FileSystemCalls *calls;
    uint64_t room;      // bytes the new files take, with 4096 to spare for each
    uint32_t listRoom;  // bytes a StagedFiles list of every entry needs
    bool shellExtInUse; // the installed shell extension cannot be replaced
};

// The entry `name` of `size` bytes (check: a DestinationCheck). False when
// the extraction must not start: a name IsPlainEntryName refuses or one of
// the extraction's own names (before any call); a path that, with its
// staged suffix, does not fit PATH_ROOM; a folder in the file's place; an
// existing file other than a template that is read-only or held. An
// existing template is kept, whatever it is. An installed shell extension
// that is read-only or held is not refused: its new copy is planned under
// SHELL_EXTENSION_COPY (shellExtInUse), which is checked instead.
bool CheckEntry(void *check, const char *name, uint32_t size);

enum { FILE_FAIL, FILE_SKIP, FILE_WRITE };

struct FilePlan {
    int action;        // FILE_WRITE: write path; FILE_SKIP: a template kept; FILE_FAIL
    const char *name;  // the name the file takes: the entry's, or SHELL_EXTENSION_COPY
    bool shellExtCopy; // name is SHELL_EXTENSION_COPY
    bool repeated;     // the staged file exists: an earlier entry of this copy wrote it
    char path[PATH_ROOM]; // the staged file
};

// The copy of the file `name` in `folder`: written at folder + name +
// STAGED_SUFFIX (the shell extension under SHELL_EXTENSION_COPY when the
// pre-flight found it in use). A template is skipped when the file, or its
// staged file, exists already: the first template of a name is the one
// kept. FILE_FAIL for a name the pre-flight refuses.
void PlanFile(FilePlan *plan, const char *folder, const char *name, bool shellExtInUse,
              const FileSystemCalls *calls);

#endif
