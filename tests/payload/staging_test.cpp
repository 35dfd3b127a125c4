// The swap of the staged files, its undoing and the recovery after a run
// that died, over a folder held in memory, with a fault at every change it
// makes and a death at every change.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fake_folder.h"
#include "staging.h"

namespace {

const char *const kTaken[] = {"scrivlet.exe", "scrvres.dll", "readme.txt", "scrvshl2.dll", "template.cpp"};

// An installation: two files of the product, a template the user keeps and
// the shell extension loaded by the shell; the copy has staged the new
// editor and resource library, a file the product did not have, the shell
// extension's second copy and a template that was missing.
struct Staged {
    std::vector<char> names = std::vector<char>(256);
    StagedFiles list = {names.data(), 0, (uint32_t)names.size()};
    std::map<std::string, std::string> before;

    Staged()
    {
        ResetFake({{"scrivlet.exe", PLAIN}, {"scrvres.dll", PLAIN}, {"template.htm", PLAIN}, {"scrvshl.dll", LOADED}});
        before = fake.Contents();
        Stage();
    }
    // The copy: each file staged, but a template that exists, which is kept.
    void Stage()
    {
        list.used = 0;
        for (const char *name : kTaken) {
            if (IsTemplateName(name) && fake.entries.count(name)) continue;
            fake.entries[std::string(name) + STAGED_SUFFIX] = {PLAIN, std::string("new ") + name};
            EXPECT_TRUE(AddStaged(&list, name));
        }
    }
    bool Swap() { return SwapStaged(&list, fake.folder.c_str(), &kFakeCalls); }
    void RemoveStagedFiles() { RemoveStaged(&list, fake.folder.c_str(), &kFakeCalls); }
};

bool IsOld(const std::map<std::string, std::string> &before, const std::string &name, const std::string &bytes)
{
    auto old = before.find(name);
    return old != before.end() && old->second == bytes;
}

// The folder as the new installation: every taken name new, every other
// name as before, nothing else but the old copies of `aside` under their
// set-aside names.
void ExpectInstalled(const std::map<std::string, std::string> &before, std::vector<std::string> aside = {})
{
    std::map<std::string, std::string> expected = before;
    for (const char *name : kTaken) expected[name] = std::string("new ") + name;
    for (const std::string &name : aside) expected[name + SET_ASIDE_SUFFIX] = before.at(name);
    EXPECT_EQ(fake.Contents(), expected);
}

// Every product name holds a whole file, old or new, except at most one
// whose old copy waits under its set-aside name. True when none is missing.
bool ExpectEachFileWhole(const std::map<std::string, std::string> &before)
{
    int missing = 0;
    for (const auto &e : before) {
        if (fake.entries.count(e.first)) continue;
        missing++;
        auto aside = fake.entries.find(e.first + SET_ASIDE_SUFFIX);
        EXPECT_TRUE(aside != fake.entries.end() && aside->second.bytes == e.second) << e.first << " lost";
    }
    EXPECT_LE(missing, 1);
    for (const auto &e : fake.entries) {
        if (IsExtractionName(e.first.c_str())) continue;
        EXPECT_TRUE(IsOld(before, e.first, e.second.bytes) || e.second.bytes == "new " + e.first)
            << e.first << " holds " << e.second.bytes;
    }
    return missing == 0;
}

void Recover()
{
    std::vector<std::string> names;
    for (const auto &e : fake.entries) names.push_back(e.first);
    for (const std::string &name : names) RecoverLeftover(fake.folder.c_str(), name.c_str(), &kFakeCalls);
}

} // namespace

TEST(Staging, OldFilesAsideNewOnesInOldOnesRemoved)
{
    Staged staged;
    ASSERT_TRUE(staged.Swap());
    ExpectInstalled(staged.before);
    std::vector<std::string> changes;
    for (const std::string &call : fake.calls)
        if (call.compare(0, 5, "look ") != 0) changes.push_back(call);
    EXPECT_EQ(changes, (std::vector<std::string>{
                           "rename scrivlet.exe scrivlet.exe.setup-old",
                           "rename scrivlet.exe.setup-new scrivlet.exe",
                           "rename scrvres.dll scrvres.dll.setup-old",
                           "rename scrvres.dll.setup-new scrvres.dll",
                           "rename readme.txt readme.txt.setup-old", // none there: nothing moved
                           "rename readme.txt.setup-new readme.txt",
                           "rename scrvshl2.dll scrvshl2.dll.setup-old",
                           "rename scrvshl2.dll.setup-new scrvshl2.dll",
                           "rename template.cpp.setup-new template.cpp", // a template is never moved aside
                           "remove scrivlet.exe.setup-old",
                           "remove scrvres.dll.setup-old",
                       }));
}

// A change of the swap that fails: before the last file is in place, every
// step made is undone and the staged files go, and the folder is as it
// was; a failed rename of a file that is not there changes nothing; an old
// copy that cannot be removed stays for the next run.
TEST(Staging, AFailureAtEveryChange)
{
    const bool swapped[] = {false, false, false, false, true, false, true, false, false, true, true};
    for (int k = 0; k < 11; k++) {
        SCOPED_TRACE(k);
        Staged staged;
        fake.failAt = k;
        bool result = staged.Swap();
        EXPECT_EQ(result, swapped[k]);
        if (!result) {
            staged.RemoveStagedFiles();
            EXPECT_EQ(fake.Contents(), staged.before);
        } else if (k >= 9) {
            ExpectInstalled(staged.before, {kTaken[k - 9]});
        } else {
            ExpectInstalled(staged.before);
        }
    }
}

// What another program does between the pre-flight and the swap: a file
// opened without sharing its deletion cannot be moved aside, and the swap
// is undone; a program started, or a library loaded, is renamed aside and
// its old copy stays until the recovery of the next run; a template the
// user made meanwhile is never replaced.
TEST(Staging, AnotherProgramMeanwhile)
{
    struct Case {
        const char *what, *name;
        Kind kind;
        bool swapped;
    } cases[] = {
        {"held open", "scrvres.dll", HELD, false},
        {"loaded", "scrvres.dll", LOADED, true},
        {"a template made", "template.cpp", PLAIN, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Staged staged;
        fake.entries[c.name] = {c.kind, "user's"};
        staged.before[c.name] = "user's";
        EXPECT_EQ(staged.Swap(), c.swapped);
        if (!c.swapped) {
            staged.RemoveStagedFiles();
            EXPECT_EQ(fake.Contents(), staged.before);
            EXPECT_EQ(fake.entries[c.name].kind, c.kind);
            continue;
        }
        ExpectInstalled(staged.before, {c.name});
        fake.entries[std::string(c.name) + SET_ASIDE_SUFFIX].kind = PLAIN; // the program ended
        Recover();
        ExpectInstalled(staged.before);
    }
}

// A run that dies at any change of the swap, also of its undoing after a
// failure: every product file is whole, old or new, or waits under its
// set-aside name. The recovery puts it back and clears every leftover;
// the next run then stages again and gives the complete installation.
TEST(Staging, ARunThatDiesAnywhere)
{
    for (int k = -1; k < 11; k++) {
        for (int j = k + 1; j <= 24; j++) {
            SCOPED_TRACE("failure at " + std::to_string(k) + ", death at " + std::to_string(j));
            Staged staged;
            fake.failAt = k;
            fake.from = j;
            if (!staged.Swap()) staged.RemoveStagedFiles();
            ExpectEachFileWhole(staged.before);

            fake.failAt = fake.from = -1;
            Recover();
            for (const auto &e : fake.entries) EXPECT_FALSE(IsExtractionName(e.first.c_str())) << e.first;
            EXPECT_TRUE(ExpectEachFileWhole(staged.before));

            staged.Stage();
            ASSERT_TRUE(staged.Swap()) << ::testing::PrintToString(fake.calls);
            ExpectInstalled(staged.before);
        }
    }
}

// Each name as a dead run may leave it: an old copy goes back only where
// its name is missing, every other leftover is deleted where it can be,
// any other name stays. Only a staged file that stays is in the way.
TEST(Staging, RecoveryOfEachLeftover)
{
    ResetFake({{"scrivlet.exe", PLAIN},
               {"scrivlet.exe.setup-old", PLAIN},
               {"scrivlet.exe.setup-new", READ_ONLY},
               {"scrvres.dll.setup-old", READ_ONLY},
               {"OLD.DLL.SETUP-OLD", PLAIN},
               {"gone.dll.setup-new", PLAIN},
               {"held.setup-new", HELD},
               {"loaded.dll", PLAIN},
               {"loaded.dll.setup-old", LOADED},
               {"template.htm", PLAIN},
               {"x.setup-older", PLAIN}});
    const std::pair<const char *, bool> names[] = {
        {"scrivlet.exe", true},          {"scrivlet.exe.setup-old", true}, {"scrivlet.exe.setup-new", true},
        {"scrvres.dll.setup-old", true}, {"OLD.DLL.SETUP-OLD", true},      {"gone.dll.setup-new", true},
        {"held.setup-new", false},       {"loaded.dll", true},             {"loaded.dll.setup-old", true},
        {"template.htm", true},          {"x.setup-older", true},          {"missing.setup-old", true}};
    for (const auto &n : names) EXPECT_EQ(RecoverLeftover(fake.folder.c_str(), n.first, &kFakeCalls), n.second) << n.first;
    std::map<std::string, std::string> expected = {
        {"scrivlet.exe", "old scrivlet.exe"},
        {"scrvres.dll", "old scrvres.dll.setup-old"},
        {"OLD.DLL", "old OLD.DLL.SETUP-OLD"},
        {"held.setup-new", "old held.setup-new"},
        {"loaded.dll", "old loaded.dll"},
        {"loaded.dll.setup-old", "old loaded.dll.setup-old"},
        {"template.htm", "old template.htm"},
        {"x.setup-older", "old x.setup-older"},
    };
    EXPECT_EQ(fake.Contents(), expected);
    EXPECT_EQ(fake.entries["scrvres.dll"].kind, READ_ONLY);

    // An old copy that cannot go back while its name is missing is kept.
    ResetFake({{"a.dll.setup-old", PLAIN}});
    fake.failAt = 0;
    EXPECT_TRUE(RecoverLeftover(fake.folder.c_str(), "a.dll.setup-old", &kFakeCalls));
    EXPECT_EQ(fake.Contents(), (std::map<std::string, std::string>{{"a.dll.setup-old", "old a.dll.setup-old"}}));
}

TEST(Staging, TheListHoldsWhatItsRoomHolds)
{
    char names[14];
    StagedFiles list = {names, 0, sizeof names};
    EXPECT_TRUE(AddStaged(&list, "abcde"));  // 7 bytes
    EXPECT_TRUE(AddStaged(&list, "vwxyz"));  // 14
    EXPECT_FALSE(AddStaged(&list, ""));      // no room for a state and a zero
    EXPECT_EQ(list.used, 14u);
    EXPECT_EQ(std::string(names, 14), std::string("\0abcde\0\0vwxyz\0", 14));
}
