// The files a copy has written under their staged names, and how they take
// the old files' places once every one is written. Portable, over the
// caller's file system functions (file_plan.h), so that a failure at every
// step is tested natively.
//
// The swap renames, file by file, the old file aside (NAME ->
// NAME.setup-old: Windows renames a running program or a loaded library,
// which it would not replace) and the staged file into its place
// (NAME.setup-new -> NAME). A rename never replaces a file, so every name
// holds a whole old or a whole new file at every moment, or none between
// the two renames of its file; the recovery rule of paths.h mends that.
#ifndef PAYLOAD_STAGING_H
#define PAYLOAD_STAGING_H

#include <stdint.h>

#include "file_plan.h"

// Each entry: a state byte (set by the swap: the old file is aside), the
// name the staged file takes, its zero; one behind the other.
struct StagedFiles {
    char *names;
    uint32_t used, room;
};

// Notes a staged file by the name it takes; false when the list is full.
bool AddStaged(StagedFiles *list, const char *name);

// Every staged file of the list takes its name in folder, in list order.
// When every one is in place the old files are removed (one that cannot be
// removed, loaded by a program, stays for the next run's recovery) and the
// result is true. When a step fails, every step made so far is undone (the
// new files back to their staged names, the old ones back to theirs) and
// the result is false: the folder holds what it held before the swap.
bool SwapStaged(StagedFiles *list, const char *folder, const FileSystemCalls *calls);

// Deletes every staged file of the list that is still there.
void RemoveStaged(StagedFiles *list, const char *folder, const FileSystemCalls *calls);

// One file of folder, named `name`, as a run that died may have left it,
// by the recovery rule of paths.h: an old copy whose name is missing is
// renamed back, any other of the extraction's own names is deleted, and
// every other name is left alone. False for a staged file that cannot be
// deleted, which would stand in the way of the copy's own (an old copy
// that cannot be, loaded by a program, only stands in the way of its
// file's swap, which is then undone).
bool RecoverLeftover(const char *folder, const char *name, const FileSystemCalls *calls);

#endif
