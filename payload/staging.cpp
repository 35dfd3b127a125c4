// The swap of the staged files, its undoing, and the recovery of what a run
// that died left.
#include "staging.h"

static uint32_t Length(const char *s)
{
    uint32_t n = 0;
    while (s[n]) n++;
    return n;
}

// The entry behind the one at `at`: its state byte, its name, its zero.
static uint32_t Next(const StagedFiles *list, uint32_t at) { return at + Length(list->names + at + 1) + 2; }

// The three names of one file in folder. A target that fits leaves room for
// either suffix.
struct Names {
    char target[PATH_ROOM], staged[PATH_ROOM], aside[PATH_ROOM];
};

static bool NamesOf(Names *n, const char *folder, const char *name)
{
    return JoinPath(n->target, PATH_ROOM - STAGING_ROOM, folder, name) &&
           JoinPath(n->staged, PATH_ROOM, n->target, STAGED_SUFFIX) &&
           JoinPath(n->aside, PATH_ROOM, n->target, SET_ASIDE_SUFFIX);
}

bool AddStaged(StagedFiles *list, const char *name)
{
    uint32_t n = Length(name) + 1;
    if (list->room - list->used < n + 1) return false;
    list->names[list->used] = 0;
    for (uint32_t i = 0; i < n; i++) list->names[list->used + 1 + i] = name[i];
    list->used += n + 1;
    return true;
}

enum { SWAP, UNDO, REMOVE_OLD, REMOVE_STAGED };

// One step for each entry before `end`: the offset of the entry whose swap
// failed, else `end`.
// - SWAP: the old file aside where there is one (a rename of a file that
//   is not there fails and changes nothing), the staged one into its name;
//   when that fails, its old file back. A template is never moved aside:
//   an existing one is kept, so one there now is the user's, made during
//   the copy.
// - UNDO: the new file back to its staged name, then its old one back. A
//   new file that cannot be moved (a program opened it this moment) keeps
//   the name, and its old copy waits for the next run's recovery.
static uint32_t Each(StagedFiles *list, uint32_t end, const char *folder, const FileSystemCalls *calls, int step)
{
    Names n;
    uint32_t at = 0;
    for (; at < end; at = Next(list, at)) {
        char *aside = list->names + at;
        if (!NamesOf(&n, folder, aside + 1)) return at;
        switch (step) {
        case SWAP:
            *aside = !IsTemplateName(aside + 1) && calls->rename(n.target, n.aside);
            if (calls->rename(n.staged, n.target)) break;
            if (*aside) calls->rename(n.aside, n.target);
            return at;
        case UNDO:
            if (calls->rename(n.target, n.staged) && *aside) calls->rename(n.aside, n.target);
            break;
        case REMOVE_OLD:
            if (*aside) calls->remove(n.aside);
            break;
        default:
            calls->remove(n.staged);
        }
    }
    return at;
}

bool SwapStaged(StagedFiles *list, const char *folder, const FileSystemCalls *calls)
{
    uint32_t failed = Each(list, list->used, folder, calls, SWAP);
    bool swapped = failed == list->used;
    Each(list, failed, folder, calls, swapped ? REMOVE_OLD : UNDO);
    return swapped;
}

void RemoveStaged(StagedFiles *list, const char *folder, const FileSystemCalls *calls)
{
    Each(list, list->used, folder, calls, REMOVE_STAGED);
}

bool RecoverLeftover(const char *folder, const char *name, const FileSystemCalls *calls)
{
    char path[PATH_ROOM], target[PATH_ROOM];
    if (!IsExtractionName(name) || !JoinPath(path, sizeof path, folder, name)) return true;
    JoinPath(target, sizeof target, path, "");
    target[Length(target) - STAGING_ROOM] = 0;
    // Its name missing: the run died between the two renames of this file.
    // One that cannot go back while its name is missing is kept.
    bool aside = HasSuffix(name, SET_ASIDE_SUFFIX);
    if (aside && (calls->rename(path, target) || calls->look(target) == PLACE_FREE)) return true;
    return calls->remove(path) || aside;
}
