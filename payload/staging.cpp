// The swap of the staged files and the clearing up of what a run that died
// left.
#include "staging.h"

static uint32_t Length(const char *s)
{
    uint32_t n = 0;
    while (s[n]) n++;
    return n;
}

// The file that takes `name` in folder, and its staged file. A target that
// fits leaves room for the suffix.
static bool Paths(char *target, char *staged, const char *folder, const char *name)
{
    return JoinPath(target, PATH_ROOM - STAGING_ROOM, folder, name) &&
           JoinPath(staged, PATH_ROOM, target, STAGED_SUFFIX);
}

bool AddStaged(StagedFiles *list, const char *name)
{
    uint32_t n = Length(name) + 1;
    if (list->room - list->used < n) return false;
    for (uint32_t i = 0; i < n; i++) list->names[list->used + i] = name[i];
    list->used += n;
    return true;
}

bool SwapStaged(const StagedFiles *list, const char *folder, const FileSystemCalls *calls)
{
    char target[PATH_ROOM], staged[PATH_ROOM];
    bool swapped = true;
    for (uint32_t at = 0; at < list->used; at += Length(list->names + at) + 1)
        if (!Paths(target, staged, folder, list->names + at) || !calls->rename(staged, target)) swapped = false;
    return swapped;
}

void RemoveStaged(const StagedFiles *list, const char *folder, const FileSystemCalls *calls)
{
    char target[PATH_ROOM], staged[PATH_ROOM];
    for (uint32_t at = 0; at < list->used; at += Length(list->names + at) + 1)
        if (Paths(target, staged, folder, list->names + at)) calls->remove(staged);
}

void RemoveLeftover(const char *folder, const char *name, const FileSystemCalls *calls)
{
    char path[PATH_ROOM];
    if (IsStagedName(name) && JoinPath(path, sizeof path, folder, name)) calls->remove(path);
}
