// The files a copy has written under their staged names, and how they take
// the old files' places once every one is written. Portable, over the
// caller's file system functions (file_plan.h), so that a failure at every
// step is tested natively.
//
// A staged file takes its name in one rename over the old file, which the
// file system does at once: at every moment each name holds a whole old or
// a whole new file.
#ifndef PAYLOAD_STAGING_H
#define PAYLOAD_STAGING_H

#include <stdint.h>

#include "file_plan.h"

struct StagedFiles {
    char *names; // each name a staged file takes, with its zero, one behind the other
    uint32_t used, room;
};

// Notes a staged file by the name it takes; false when the list is full.
bool AddStaged(StagedFiles *list, const char *name);

// Every staged file of the list takes its name in folder, in list order.
// False when a rename fails; the others are still made, so that only the
// files whose rename failed keep their old version (and their staged file).
bool SwapStaged(const StagedFiles *list, const char *folder, const FileSystemCalls *calls);

// Deletes every staged file of the list that is still there.
void RemoveStaged(const StagedFiles *list, const char *folder, const FileSystemCalls *calls);

// One file of folder, named `name`, as a run that died may have left it: a
// staged file is deleted, any other name is left alone.
void RemoveLeftover(const char *folder, const char *name, const FileSystemCalls *calls);

#endif
