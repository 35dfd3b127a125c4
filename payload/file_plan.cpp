// The per-file decisions of the extraction, over the caller's file system
// functions. Names are matched byte by byte with ASCII letters folded: a
// linguistic comparison would take names that are other files on disk
// (Windows drops a soft hyphen, byte AD, from "scrv\xADshl.dll" when it
// compares) for the shell extension, and the restart would then put that
// file in the shell extension's place.
#include "file_plan.h"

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

// A name that may become a file of the destination folder: it stays in the
// folder and is none of the extraction's own.
static bool IsProductName(const char *name) { return IsPlainEntryName(name) && !IsExtractionName(name); }

// Whether what lies at path (place, as look reported it) can be replaced:
// nothing, or a file that is neither read-only nor held.
static bool Replaceable(const FileSystemCalls *calls, const char *path, int place)
{
    return place == PLACE_FREE || (place == PLACE_FILE && !calls->held(path));
}

bool CheckEntry(void *context, const char *name, uint32_t size)
{
    DestinationCheck *check = (DestinationCheck *)context;
    const FileSystemCalls *calls = check->calls;
    char path[PATH_ROOM];
    // A path that fits with room for the suffix fits as its staged name too.
    if (!IsProductName(name) || !JoinPath(path, PATH_ROOM - STAGING_ROOM, check->folder, name)) return false;
    check->room += (uint64_t)size + 4096; // what a cluster's rounding may add
    uint32_t length = 0;
    while (name[length]) length++;
    check->listRoom += length + 3; // its state, the name (one more for the copy's), its zero
    int place = calls->look(path);
    if (place == PLACE_FOLDER) return false;
    // Templates are the user's to change: never replaced, so never checked.
    if (IsTemplateName(name) || Replaceable(calls, path, place)) return true;
    if (!IsShellExtensionName(name)) return false;
    // Loaded by someone: the new copy waits under a second name until the
    // restart replaces the old one.
    check->shellExtInUse = true;
    return JoinPath(path, PATH_ROOM - STAGING_ROOM, check->folder, SHELL_EXTENSION_COPY) &&
           Replaceable(calls, path, calls->look(path));
}

void PlanFile(FilePlan *plan, const char *folder, const char *name, bool shellExtInUse,
              const FileSystemCalls *calls)
{
    plan->action = FILE_FAIL;
    plan->repeated = false;
    plan->shellExtCopy = shellExtInUse && IsShellExtensionName(name);
    plan->name = plan->shellExtCopy ? SHELL_EXTENSION_COPY : name;
    char target[PATH_ROOM];
    // A name that would leave the folder never reaches the file system.
    if (!IsProductName(name) || !JoinPath(target, PATH_ROOM - STAGING_ROOM, folder, plan->name)) return;
    JoinPath(plan->path, sizeof plan->path, target, STAGED_SUFFIX);
    plan->repeated = calls->look(plan->path) != PLACE_FREE;
    bool kept = IsTemplateName(name) && (plan->repeated || calls->look(target) != PLACE_FREE);
    plan->action = kept ? FILE_SKIP : FILE_WRITE;
}
