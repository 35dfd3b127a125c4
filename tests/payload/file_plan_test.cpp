// What becomes of each file of the cabinet, over a destination folder held
// in memory whose files can be in use (the delete fails), read-only (the
// delete fails) or folders.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "file_plan.h"

namespace {

enum Kind { NONE, PLAIN, IN_USE, READ_ONLY, FOLDER };

const char kFolder[] = "C:\\dest\\";

struct FakeFolder {
    std::map<std::string, Kind> entries; // by full path
    std::string removed, looked;         // names asked about, comma-separated
} fake;

std::string Relative(const char *path)
{
    std::string p = path;
    return p.compare(0, sizeof kFolder - 1, kFolder) == 0 ? p.substr(sizeof kFolder - 1) : p;
}

void Note(std::string &log, const char *path) { log += (log.empty() ? "" : ",") + Relative(path); }

bool Remove(const char *path)
{
    Note(fake.removed, path);
    auto it = fake.entries.find(path);
    if (it == fake.entries.end()) return true; // not found: nothing left
    if (it->second != PLAIN) return false;
    fake.entries.erase(it);
    return true;
}

int Look(const char *path)
{
    Note(fake.looked, path);
    auto it = fake.entries.find(path);
    if (it == fake.entries.end() || it->second == FOLDER) return PLACE_FREE;
    return it->second == READ_ONLY ? PLACE_READ_ONLY_FILE : PLACE_FILE;
}

const FileSystemCalls kCalls = {Remove, Look};

void Reset(std::initializer_list<std::pair<const char *, Kind>> present)
{
    fake = FakeFolder();
    for (const auto &entry : present) fake.entries[std::string(kFolder) + entry.first] = entry.second;
}

} // namespace

TEST(FilePlan, NamesTreatedApart)
{
    struct Case {
        const char *name;
        bool isTemplate, isShellExtension;
    } cases[] = {
        {"template.htm", true, false}, {"TEMPLATE", true, false}, {"tEmPlAtEs.dot", true, false},
        {"templat", false, false},     {"templat.htm", false, false}, {"xtemplate.htm", false, false},
        {"t\xC9mplate.htm", false, false}, // E with an accent is not E
        {"scrvshl.dll", false, true},  {"SCRVSHL.DLL", false, true},  {"ScrvShl.Dll", false, true},
        {"scrvshl.dl", false, false},  {"scrvshl.dlll", false, false}, {"scrvshl2.dll", false, false},
        // a soft hyphen makes another file, whatever a linguistic compare says
        {"scrv\xADshl.dll", false, false},
        {"", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsTemplateName(c.name), c.isTemplate);
        EXPECT_EQ(IsShellExtensionName(c.name), c.isShellExtension);
    }
}

// Each row: the folder's state, what is planned, and which files the plan
// tried to delete.
TEST(FilePlan, DecisionsOverTheFolder)
{
    struct Case {
        const char *what;
        std::initializer_list<std::pair<const char *, Kind>> present;
        const char *name;
        int action;
        const char *path; // planned path in the folder (FILE_WRITE)
        bool shellExtInUse;
        const char *removed;
    } cases[] = {
        {"new file", {}, "scrivlet.exe", FILE_WRITE, "scrivlet.exe", false, "scrivlet.exe"},
        {"older file replaced", {{"scrivlet.exe", PLAIN}}, "scrivlet.exe", FILE_WRITE, "scrivlet.exe", false,
         "scrivlet.exe"},
        {"file in use: the open decides", {{"scrivlet.exe", IN_USE}}, "scrivlet.exe", FILE_WRITE, "scrivlet.exe",
         false, "scrivlet.exe"},
        {"read-only survivor not opened", {{"readme.txt", READ_ONLY}}, "readme.txt", FILE_FAIL, nullptr, false,
         "readme.txt"},
        {"folder of that name: the open decides", {{"readme.txt", FOLDER}}, "readme.txt", FILE_WRITE, "readme.txt",
         false, "readme.txt"},
        {"existing template kept", {{"template.htm", PLAIN}}, "template.htm", FILE_SKIP, nullptr, false, ""},
        {"template in another case", {{"Templates.DOT", PLAIN}}, "Templates.DOT", FILE_SKIP, nullptr, false, ""},
        {"read-only template kept", {{"template.htm", READ_ONLY}}, "template.htm", FILE_SKIP, nullptr, false, ""},
        {"missing template written", {}, "template.htm", FILE_WRITE, "template.htm", false, ""},
        {"template name held by a folder", {{"template.htm", FOLDER}}, "template.htm", FILE_WRITE, "template.htm",
         false, ""},
        {"short of template: replaced", {{"templat", PLAIN}}, "templat", FILE_WRITE, "templat", false, "templat"},
        {"shell extension in use", {{"scrvshl.dll", IN_USE}}, "scrvshl.dll", FILE_WRITE, "scrvshl2.dll", true,
         "scrvshl.dll"},
        {"shell extension in use, upper case", {{"SCRVSHL.DLL", IN_USE}}, "SCRVSHL.DLL", FILE_WRITE,
         "scrvshl2.dll", true, "SCRVSHL.DLL"},
        {"read-only shell extension", {{"scrvshl.dll", READ_ONLY}}, "scrvshl.dll", FILE_WRITE, "scrvshl2.dll", true,
         "scrvshl.dll"},
        {"second copy of an earlier run reused", {{"scrvshl.dll", IN_USE}, {"scrvshl2.dll", PLAIN}}, "scrvshl.dll",
         FILE_WRITE, "scrvshl2.dll", true, "scrvshl.dll"},
        {"read-only second copy", {{"scrvshl.dll", IN_USE}, {"scrvshl2.dll", READ_ONLY}}, "scrvshl.dll", FILE_FAIL,
         nullptr, true, "scrvshl.dll"},
        {"shell extension not in use", {{"scrvshl.dll", PLAIN}}, "scrvshl.dll", FILE_WRITE, "scrvshl.dll", false,
         "scrvshl.dll"},
        {"shell extension name held by a folder", {{"scrvshl.dll", FOLDER}}, "scrvshl.dll", FILE_WRITE,
         "scrvshl.dll", false, "scrvshl.dll"},
        {"near name of the shell extension", {{"scrv\xADshl.dll", IN_USE}}, "scrv\xADshl.dll", FILE_WRITE,
         "scrv\xADshl.dll", false, "scrv\xADshl.dll"},
        {"second copy itself in use", {{"scrvshl2.dll", IN_USE}}, "scrvshl2.dll", FILE_WRITE, "scrvshl2.dll", false,
         "scrvshl2.dll"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Reset(c.present);
        FilePlan plan;
        ASSERT_TRUE(PlanFile(&plan, kFolder, c.name, &kCalls));
        EXPECT_EQ(plan.action, c.action);
        if (c.path) {
            EXPECT_EQ(std::string(plan.path), std::string(kFolder) + c.path);
        }
        EXPECT_EQ(plan.shellExtInUse, c.shellExtInUse);
        EXPECT_EQ(fake.removed, c.removed);
    }
}

TEST(FilePlan, RefusedNamesAskNothing)
{
    for (const char *name : {"", "..", "..\\scrivlet.exe", "C:\\x.exe", "sub/x.txt", "con.txt", "readme.txt."}) {
        SCOPED_TRACE(name);
        Reset({});
        FilePlan plan;
        EXPECT_FALSE(PlanFile(&plan, kFolder, name, &kCalls));
        EXPECT_EQ(plan.action, FILE_FAIL);
        EXPECT_EQ(fake.removed + fake.looked, "");
    }
}

// A path that does not fit fails before any call; the shell extension's
// second name is one character longer than its own.
TEST(FilePlan, PathsThatDoNotFit)
{
    FilePlan plan;
    std::string folder = "C:\\" + std::string(FILE_PLAN_PATH - 1 - 3 - 12 - 1, 'f') + "\\"; // + 12 = 259
    Reset({});
    ASSERT_TRUE(PlanFile(&plan, folder.c_str(), "scrivlet.exe", &kCalls));
    EXPECT_EQ(plan.action, FILE_WRITE);
    EXPECT_EQ(std::string(plan.path), folder + "scrivlet.exe");
    for (const char *name : {"scrivlet.exe1", "template.htm1"}) {
        SCOPED_TRACE(name);
        Reset({});
        ASSERT_TRUE(PlanFile(&plan, folder.c_str(), name, &kCalls));
        EXPECT_EQ(plan.action, FILE_FAIL);
        EXPECT_EQ(fake.removed + fake.looked, "");
    }

    // scrvshl.dll fits (259), scrvshl2.dll would not (260): still in use.
    folder = "C:\\" + std::string(FILE_PLAN_PATH - 1 - 3 - 11 - 1, 'f') + "\\";
    fake = FakeFolder();
    fake.entries[folder + "scrvshl.dll"] = IN_USE;
    ASSERT_TRUE(PlanFile(&plan, folder.c_str(), "scrvshl.dll", &kCalls));
    EXPECT_EQ(plan.action, FILE_FAIL);
    EXPECT_TRUE(plan.shellExtInUse);
}
