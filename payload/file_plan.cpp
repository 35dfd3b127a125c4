// The per-file decisions of the extraction, over the caller's delete and
// look functions. Names are matched byte by byte with ASCII letters folded:
// a linguistic comparison would take names that are other files on disk
// (Windows drops a soft hyphen, byte AD, from "scrv\xADshl.dll" when it
// compares) for the shell extension, and the restart would then put that
// file in the shell extension's place.
#include "file_plan.h"

#include "paths.h"

static char Lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// The first `count` bytes of name are `lower` (in lower case) in any case.
static bool StartsWith(const char *name, const char *lower, int count)
{
    for (int i = 0; i < count; i++)
        if (Lower(name[i]) != lower[i]) return false; // a shorter name stops at its zero
    return true;
}

bool IsTemplateName(const char *name) { return StartsWith(name, "template", 8); }

// The terminating zero is compared too: the whole name.
bool IsShellExtensionName(const char *name) { return StartsWith(name, SHELL_EXTENSION, sizeof SHELL_EXTENSION); }

bool PlanFile(FilePlan *plan, const char *folder, const char *name, const FileSystemCalls *calls)
{
    plan->action = FILE_FAIL;
    plan->shellExtInUse = false;
    // A name that would leave the folder never reaches the file system.
    if (!IsPlainEntryName(name)) return false;
    if (!JoinPath(plan->path, sizeof plan->path, folder, name)) return true;
    // Templates are the user's to change: never deleted, never replaced.
    // A file that survives its deletion (in use, read-only) is looked at;
    // one the delete removed or did not find needs no look.
    bool keep = IsTemplateName(name);
    int place = keep || !calls->remove(plan->path) ? calls->look(plan->path) : PLACE_FREE;
    if (place != PLACE_FREE) {
        if (keep) {
            plan->action = FILE_SKIP;
            return true;
        }
        if (IsShellExtensionName(name)) {
            // Loaded by someone: the new copy waits under a second name
            // until the restart replaces the old one.
            plan->shellExtInUse = true;
            if (!JoinPath(plan->path, sizeof plan->path, folder, SHELL_EXTENSION_COPY)) return true;
            place = calls->look(plan->path);
        }
    }
    if (place != PLACE_READ_ONLY_FILE) plan->action = FILE_WRITE;
    return true;
}
