/*
 * Answers the four calls of kFakeCalls from the map in the global fake, so no disk is touched.
 * Each call strips the folder from its path, logs the request and looks the entry up by its exact
 * spelling. Renames and deletions also pass through Change, which numbers them and injects the
 * faults. The state outlives a test, so a test that uses it calls ResetFake first.
 */
#include "fake_folder.h"

FakeFolder fake;

static std::string Name(const char *path)
{
    std::string p = path;
    // A path outside the folder keeps its full text behind a "?", so it shows up in the log.
    return p.compare(0, fake.folder.size(), fake.folder) == 0 ? p.substr(fake.folder.size()) : "?" + p;
}

static bool Change()
{
    // With from = 2, changes 0 and 1 succeed and 2 onwards fail; -1 switches either fault off.
    int n = fake.changes++;
    return n != fake.failAt && (fake.from < 0 || n < fake.from);
}

static int Look(const char *path)
{
    fake.calls.push_back("look " + Name(path));
    auto it = fake.entries.find(Name(path));
    if (it == fake.entries.end()) return PLACE_FREE;
    return it->second.kind == FOLDER ? PLACE_FOLDER : it->second.kind == READ_ONLY ? PLACE_READ_ONLY_FILE : PLACE_FILE;
}

static bool Held(const char *path)
{
    fake.calls.push_back("held " + Name(path));
    auto it = fake.entries.find(Name(path));
    return it != fake.entries.end() && (it->second.kind == HELD || it->second.kind == LOADED);
}

// Never over another file; a folder, or a file held open, stays.
static bool Rename(const char *from, const char *to)
{
    fake.calls.push_back("rename " + Name(from) + " " + Name(to));
    auto source = fake.entries.find(Name(from));
    // Change comes first, so a rename with no source still uses up a number; Remove returns before
    // it when the file is absent.
    if (!Change() || source == fake.entries.end() || fake.entries.count(Name(to))) return false;
    if (source->second.kind == FOLDER || source->second.kind == HELD) return false;
    FakeEntry moved = source->second;
    fake.entries.erase(source);
    fake.entries[Name(to)] = moved;
    return true;
}

static bool Remove(const char *path)
{
    fake.calls.push_back("remove " + Name(path));
    auto it = fake.entries.find(Name(path));
    if (it == fake.entries.end()) return true;
    Kind kind = it->second.kind;
    if (!Change() || kind == HELD || kind == LOADED || kind == FOLDER) return false;
    fake.entries.erase(it);
    return true;
}

const FileSystemCalls kFakeCalls = {Look, Held, Rename, Remove};

std::map<std::string, std::string> FakeFolder::Contents() const
{
    std::map<std::string, std::string> all;
    for (const auto &e : entries) all[e.first] = e.second.bytes;
    return all;
}

void ResetFake(std::initializer_list<std::pair<const char *, Kind>> present)
{
    fake = FakeFolder();
    for (const auto &p : present) fake.entries[p.first] = {p.second, std::string("old ") + p.first};
}
