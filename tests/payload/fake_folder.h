// A destination folder held in memory behind FileSystemCalls, for the
// per-file decisions and the swap: files with their bytes that can be
// read-only, held open or loaded by another program, or folders, every
// call noted, and a fault to inject into the changes (renames and
// deletions).
#ifndef TESTS_PAYLOAD_FAKE_FOLDER_H
#define TESTS_PAYLOAD_FAKE_FOLDER_H

#include <map>
#include <string>
#include <vector>

#include "file_plan.h"

// HELD: open in a program that shares neither writing nor deletion, so it
// cannot be renamed or deleted; LOADED: a running program or a loaded
// library, which Windows renames but does not delete.
enum Kind { PLAIN, READ_ONLY, HELD, LOADED, FOLDER };

struct FakeEntry {
    Kind kind;
    std::string bytes;
};

struct FakeFolder {
    std::string folder = "C:\\dest\\";
    std::map<std::string, FakeEntry> entries; // by name within the folder
    std::vector<std::string> calls;           // "look NAME", "held NAME", "rename FROM TO", "remove NAME"
    // Changes (renames and deletions) counted from 0: failAt fails that one
    // alone; from on fails it and every one after (a run that died there).
    int changes = 0, failAt = -1, from = -1;

    // name -> bytes of every entry, for comparing whole folders.
    std::map<std::string, std::string> Contents() const;
};

extern FakeFolder fake;
extern const FileSystemCalls kFakeCalls;

// A fresh folder holding `present` (name, kind), each file's bytes "old NAME".
void ResetFake(std::initializer_list<std::pair<const char *, Kind>> present);

#endif
