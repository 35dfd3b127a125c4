// What becomes of each file of the cabinet: the pre-flight's verdict on
// each entry and the copy's plan, over a destination folder held in memory
// whose files can be read-only, held by another program, or folders.
#include <gtest/gtest.h>

#include <string>

#include "fake_folder.h"
#include "file_plan.h"

namespace {

// Joins the log into one string, so that a single comparison covers which calls were made, their
// order and their number. An empty log gives "".
std::string Calls()
{
    std::string all;
    for (const std::string &c : fake.calls) all += (all.empty() ? "" : ", ") + c;
    return all;
}

// Takes a pointer to the characters of fake.folder, so it has to be called after ResetFake or
// after a new folder is assigned, not before. The totals start at 0 and the in-use flag at false.
DestinationCheck Check() { return {fake.folder.c_str(), &kFakeCalls, 0, 0, false}; }

} // namespace

TEST(FilePlan, NamesTreatedApart)
{
    // A template is known by its first eight letters in any case, whatever follows: "templat.htm"
    // fails because its eighth character is a dot. The shell extension must match over its whole
    // length, so one letter more or less makes it an ordinary file.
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

// Each row: the folder, the entry, the verdict, whether the installed shell
// extension is found in use, and what was asked.
TEST(FilePlan, PreflightVerdicts)
{
    // The log shows how far each check went. A read-only file is refused on the look alone, and
    // only a writable file is asked whether it is held. For scrvshl.dll, held or read-only is no
    // refusal but moves the question to scrvshl2.dll, which then has to pass the same two checks
    // itself.
    struct Case {
        const char *what;
        std::initializer_list<std::pair<const char *, Kind>> present;
        const char *name;
        bool accepted, shellExtInUse;
        const char *calls;
    } cases[] = {
        {"new file", {}, "scrivlet.exe", true, false, "look scrivlet.exe"},
        {"older file to replace", {{"scrivlet.exe", PLAIN}}, "scrivlet.exe", true, false,
         "look scrivlet.exe, held scrivlet.exe"},
        {"file held by another program", {{"scrivlet.exe", HELD}}, "scrivlet.exe", false, false,
         "look scrivlet.exe, held scrivlet.exe"},
        {"read-only file", {{"scrvres.dll", READ_ONLY}}, "scrvres.dll", false, false,
         "look scrvres.dll"},
        {"folder in the file's place", {{"readme.txt", FOLDER}}, "readme.txt", false, false, "look readme.txt"},
        {"existing template kept, not checked", {{"template.htm", HELD}}, "template.htm", true, false,
         "look template.htm"},
        {"read-only template kept", {{"Templates.DOT", READ_ONLY}}, "Templates.DOT", true, false,
         "look Templates.DOT"},
        {"missing template", {}, "template.htm", true, false, "look template.htm"},
        {"folder in a template's place", {{"template.htm", FOLDER}}, "template.htm", false, false,
         "look template.htm"},
        {"short of template: replaced", {{"templat", READ_ONLY}}, "templat", false, false,
         "look templat"},
        {"shell extension in use", {{"scrvshl.dll", HELD}}, "scrvshl.dll", true, true,
         "look scrvshl.dll, held scrvshl.dll, look scrvshl2.dll"},
        {"read-only shell extension", {{"SCRVSHL.DLL", READ_ONLY}}, "SCRVSHL.DLL", true, true,
         "look SCRVSHL.DLL, look scrvshl2.dll"},
        {"second copy of an earlier run replaced", {{"scrvshl.dll", HELD}, {"scrvshl2.dll", PLAIN}}, "scrvshl.dll",
         true, true, "look scrvshl.dll, held scrvshl.dll, look scrvshl2.dll, held scrvshl2.dll"},
        {"read-only second copy", {{"scrvshl.dll", HELD}, {"scrvshl2.dll", READ_ONLY}}, "scrvshl.dll", false, true,
         "look scrvshl.dll, held scrvshl.dll, look scrvshl2.dll"},
        {"second copy held", {{"scrvshl.dll", HELD}, {"scrvshl2.dll", HELD}}, "scrvshl.dll", false, true,
         "look scrvshl.dll, held scrvshl.dll, look scrvshl2.dll, held scrvshl2.dll"},
        {"shell extension not in use", {{"scrvshl.dll", PLAIN}}, "scrvshl.dll", true, false,
         "look scrvshl.dll, held scrvshl.dll"},
        {"folder in the shell extension's place", {{"scrvshl.dll", FOLDER}}, "scrvshl.dll", false, false,
         "look scrvshl.dll"},
        {"near name of the shell extension", {{"scrv\xADshl.dll", HELD}}, "scrv\xADshl.dll", false, false,
         "look scrv\xADshl.dll, held scrv\xADshl.dll"},
        {"second copy itself held", {{"scrvshl2.dll", HELD}}, "scrvshl2.dll", false, false,
         "look scrvshl2.dll, held scrvshl2.dll"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetFake(c.present);
        DestinationCheck check = Check();
        EXPECT_EQ(CheckEntry(&check, c.name, 100), c.accepted);
        // Compared for refused entries too: with a read-only second copy the entry fails, yet the
        // flag stays true because the first file was found in use.
        EXPECT_EQ(check.shellExtInUse, c.shellExtInUse);
        EXPECT_EQ(Calls(), c.calls);
    }
}

TEST(FilePlan, RefusedNamesAskNothing)
{
    // Bad paths, a device name, a trailing dot, and names that end in one of the extraction's own
    // suffixes, which could collide with a staged or set-aside file.
    for (const char *name : {"", "..", "..\\scrivlet.exe", "C:\\x.exe", "sub/x.txt", "con.txt", "readme.txt.",
                             "scrivlet.exe.setup-new", "SCRIVLET.EXE.Setup-New", "scrvres.dll.setup-OLD"}) {
        SCOPED_TRACE(name);
        ResetFake({});
        DestinationCheck check = Check();
        EXPECT_FALSE(CheckEntry(&check, name, 1));
        FilePlan plan;
        // The plan is asked separately, without relying on the pre-flight having refused the name.
        PlanFile(&plan, fake.folder.c_str(), name, false, &kFakeCalls);
        EXPECT_EQ(plan.action, FILE_FAIL);
        // Checked after both calls, so neither of them may have touched the file system before
        // refusing.
        EXPECT_EQ(Calls(), "");
    }
}

// A path fits when it still fits with the staged suffix; the shell
// extension's second name is one character longer than its own.
TEST(FilePlan, PathsFitWithTheStagedSuffix)
{
    ResetFake({});
    // The subtractions leave space for the closing zero, the suffix, "C:\", the 12 characters of
    // scrivlet.exe and the last backslash. That makes 259 - 10 - 12 - 3 - 1 = 233 letters, and a
    // folder of 237 characters.
    fake.folder = "C:\\" + std::string(PATH_ROOM - 1 - STAGING_ROOM - 3 - 12 - 1, 'f') + "\\"; // + 12 + 10 = 259
    DestinationCheck check = Check();
    EXPECT_TRUE(CheckEntry(&check, "scrivlet.exe", 1));
    FilePlan plan;
    PlanFile(&plan, fake.folder.c_str(), "scrivlet.exe", false, &kFakeCalls);
    EXPECT_EQ(plan.action, FILE_WRITE);
    EXPECT_EQ(std::string(plan.path), fake.folder + "scrivlet.exe" STAGED_SUFFIX);
    // The accepted name above has logged its looks; without this the empty log expected in the
    // loop could not hold.
    fake.calls.clear();
    // Both names have 13 characters, one more than the folder was sized for, so the staged path
    // would need 260 characters and leave no place for the zero. A template gets no exception.
    for (const char *name : {"scrivlet.exe1", "template.htm1"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(CheckEntry(&check, name, 1));
        PlanFile(&plan, fake.folder.c_str(), name, false, &kFakeCalls);
        EXPECT_EQ(plan.action, FILE_FAIL);
        EXPECT_EQ(Calls(), "");
    }

    // scrvshl.dll fits, scrvshl2.dll would not: refused once found in use.
    fake.folder = "C:\\" + std::string(PATH_ROOM - 1 - STAGING_ROOM - 3 - 11 - 1, 'f') + "\\";
    fake.entries = {{"scrvshl.dll", {HELD, ""}}};
    // Made anew because fake.folder was replaced, which can leave the earlier pointer dangling.
    check = Check();
    EXPECT_FALSE(CheckEntry(&check, "scrvshl.dll", 1));
    EXPECT_TRUE(check.shellExtInUse);
    // Passing true, as the pre-flight found, makes the plan turn to the longer name, and that one
    // does not fit.
    PlanFile(&plan, fake.folder.c_str(), "scrvshl.dll", true, &kFakeCalls);
    EXPECT_EQ(plan.action, FILE_FAIL);
}

// The room the new files take, with 4096 bytes to spare for each, and the
// staged list's bytes: a state, each name, one more, its zero.
TEST(FilePlan, PreflightCountsRoom)
{
    ResetFake({});
    DestinationCheck check = Check();
    // The sizes lie on both sides of 4096 to show that they are added as they are, not rounded up
    // to blocks. The last one pushes the total past 32 bits.
    const std::pair<const char *, uint32_t> entries[] = {
        {"a", 0}, {"bb", 1}, {"ccc", 4095}, {"dddd", 4096}, {"e", 4097}, {"f", 0xFFFFFFFFu}};
    // One check is used for all entries, since the totals build up in it from call to call.
    for (const auto &e : entries) ASSERT_TRUE(CheckEntry(&check, e.first, e.second));
    // 12289 for the five small files, 4294967295 for the last and 24576 to spare give 4295004160,
    // above the 32-bit limit. The ull suffix keeps the expected sum from wrapping as well.
    EXPECT_EQ(check.room, 0u + 1 + 4095 + 4096 + 4097 + 0xFFFFFFFFull + 6 * 4096);
    // Each name costs its length plus 3, so the 12 letters of the six names come to 12 + 18 = 30.
    EXPECT_EQ(check.listRoom, (1 + 3) + (2 + 3) + (3 + 3) + (4 + 3) + (1 + 3) + (1 + 3u));
}

// The copy's plan: the staged file's path, the name it takes, and which
// template is kept.
TEST(FilePlan, CopyPlans)
{
    // A staged file already present marks the entry as repeated. An ordinary file is then written
    // again under the same staged path, but a template is skipped, so the first one staged wins.
    // The in-use flag is given by the caller and changes the name of the shell extension alone.
    struct Case {
        const char *what;
        std::initializer_list<std::pair<const char *, Kind>> present;
        const char *name;
        bool shellExtInUse;
        int action;
        const char *takes; // FILE_WRITE: the name the file takes
        bool repeated;
    } cases[] = {
        {"new file", {}, "scrivlet.exe", false, FILE_WRITE, "scrivlet.exe", false},
        {"older file", {{"scrivlet.exe", PLAIN}}, "scrivlet.exe", false, FILE_WRITE, "scrivlet.exe", false},
        {"an earlier entry of the same name", {{"scrivlet.exe.setup-new", PLAIN}}, "scrivlet.exe", false, FILE_WRITE,
         "scrivlet.exe", true},
        {"existing template kept", {{"template.htm", PLAIN}}, "template.htm", false, FILE_SKIP, nullptr, false},
        {"template staged by an earlier entry kept", {{"template.htm.setup-new", PLAIN}}, "template.htm", false,
         FILE_SKIP, nullptr, true},
        {"missing template", {}, "template.htm", false, FILE_WRITE, "template.htm", false},
        {"shell extension in use", {{"scrvshl.dll", HELD}}, "SCRVSHL.DLL", true, FILE_WRITE, "scrvshl2.dll", false},
        {"shell extension not in use", {}, "scrvshl.dll", false, FILE_WRITE, "scrvshl.dll", false},
        {"another file while the shell extension is in use", {}, "scrvres.dll", true, FILE_WRITE, "scrvres.dll",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetFake(c.present);
        FilePlan plan;
        PlanFile(&plan, fake.folder.c_str(), c.name, c.shellExtInUse, &kFakeCalls);
        EXPECT_EQ(plan.action, c.action);
        EXPECT_EQ(plan.repeated, c.repeated);
        // A skipped template takes no name, so its row has nullptr here and the name, path and
        // copy flag are not looked at.
        if (c.takes) {
            EXPECT_STREQ(plan.name, c.takes);
            // The expected flag follows from the name taken: true in the row that ends up as
            // scrvshl2.dll, false in the other written ones.
            EXPECT_EQ(plan.shellExtCopy, std::string(c.takes) == SHELL_EXTENSION_COPY);
            EXPECT_EQ(std::string(plan.path), fake.folder + c.takes + STAGED_SUFFIX);
        }
        // Planning may look but not change anything. It does not ask whether a file is held
        // either, as that answer comes in through shellExtInUse.
        for (const std::string &call : fake.calls) EXPECT_EQ(call.compare(0, 5, "look "), 0) << call;
    }
}
