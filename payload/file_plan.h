// What becomes of each file of the cabinet in the destination folder:
// which existing file is deleted first, which is kept, where the shell
// extension goes while the installed one is in use, and which survivor of
// its deletion is not opened. Portable, so that every rule is tested
// natively; the file system is asked through the caller's two functions
// (extract.cpp: DeleteFileA and GetFileAttributesA).
#ifndef PAYLOAD_FILE_PLAN_H
#define PAYLOAD_FILE_PLAN_H

#define SHELL_EXTENSION "scrvshl.dll"
#define SHELL_EXTENSION_COPY "scrvshl2.dll"
#define FILE_PLAN_PATH 260

// What a path holds, as the caller's look function reports it. A folder
// counts as free: it is no file to keep, redirect or refuse.
enum { PLACE_FREE, PLACE_FILE, PLACE_READ_ONLY_FILE };

struct FileSystemCalls {
    // Deletes the file at path: true when nothing is left there (deleted,
    // or never there); false when it survived (in use, read-only, a folder
    // or a missing folder: anything but a missing file).
    bool (*remove)(const char *path);
    int (*look)(const char *path); // PLACE_...
};

enum { FILE_FAIL, FILE_SKIP, FILE_WRITE };

struct FilePlan {
    int action;         // FILE_WRITE: open path; FILE_SKIP: an existing template; FILE_FAIL: not writable
    bool shellExtInUse; // the installed shell extension survived its deletion
    char path[FILE_PLAN_PATH];
};

// True for a name whose first eight characters are "template" in any
// letter case (a shorter name never matches), and for "scrvshl.dll" in any
// letter case. Only ASCII letters fold; every other byte must be equal.
bool IsTemplateName(const char *name);
bool IsShellExtensionName(const char *name);

// Plans the file `name` of the cabinet in `folder` (which ends in a
// separator). False for a name that IsPlainEntryName refuses, before any
// call. Otherwise true with:
// - a path that does not fit FILE_PLAN_PATH: FILE_FAIL;
// - a template is never deleted; when one exists it is skipped;
// - any other file is deleted; when it survives, the shell extension is
//   planned under SHELL_EXTENSION_COPY (and shellExtInUse set), and a
//   read-only survivor (or read-only second copy) fails: Windows would
//   refuse to open it, Wine run as root would not.
bool PlanFile(FilePlan *plan, const char *folder, const char *name, const FileSystemCalls *calls);

#endif
