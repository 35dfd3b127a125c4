// The swap of the staged files and the clearing up after a run that died,
// over a folder held in memory, with a fault at every change it makes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fake_folder.h"
#include "staging.h"

namespace {

const char *const kTaken[] = {"scrivlet.exe", "scrvres.dll", "readme.txt", "scrvshl2.dll"};

// An installation: three files of the product, a template the user keeps
// and the shell extension loaded by the shell; the copy has staged the new
// editor and resource library, a file the product did not have, and the
// shell extension's second copy.
struct Staged {
    std::vector<char> names = std::vector<char>(256);
    StagedFiles list = {names.data(), 0, (uint32_t)names.size()};
    std::map<std::string, std::string> before;

    Staged()
    {
        ResetFake({{"scrivlet.exe", PLAIN}, {"scrvres.dll", PLAIN}, {"template.htm", PLAIN}, {"scrvshl.dll", HELD}});
        before = fake.Contents();
        for (const char *name : kTaken) {
            fake.entries[std::string(name) + STAGED_SUFFIX] = {PLAIN, std::string("new ") + name};
            EXPECT_TRUE(AddStaged(&list, name));
        }
    }
};

// The folder holds every name as it was before or as the copy made it, no
// name of the product is missing and nothing is staged any more.
void ExpectEachFileWhole(const std::map<std::string, std::string> &before)
{
    for (const auto &e : fake.entries) {
        SCOPED_TRACE(e.first);
        EXPECT_FALSE(IsStagedName(e.first.c_str()));
        auto old = before.find(e.first);
        EXPECT_TRUE((old != before.end() && old->second == e.second.bytes) || e.second.bytes == "new " + e.first);
    }
    for (const auto &e : before) EXPECT_TRUE(fake.entries.count(e.first)) << e.first;
}

} // namespace

TEST(Staging, EveryFileTakesItsName)
{
    Staged staged;
    ASSERT_TRUE(SwapStaged(&staged.list, fake.folder.c_str(), &kFakeCalls));
    std::map<std::string, std::string> expected = {
        {"scrivlet.exe", "new scrivlet.exe"}, {"scrvres.dll", "new scrvres.dll"}, {"readme.txt", "new readme.txt"},
        {"scrvshl2.dll", "new scrvshl2.dll"}, {"template.htm", "old template.htm"}, {"scrvshl.dll", "old scrvshl.dll"}};
    EXPECT_EQ(fake.Contents(), expected);
    std::vector<std::string> renames;
    for (const std::string &call : fake.calls)
        if (call.compare(0, 7, "rename ") == 0) renames.push_back(call);
    EXPECT_EQ(renames, (std::vector<std::string>{"rename scrivlet.exe.setup-new scrivlet.exe",
                                                 "rename scrvres.dll.setup-new scrvres.dll",
                                                 "rename readme.txt.setup-new readme.txt",
                                                 "rename scrvshl2.dll.setup-new scrvshl2.dll"}));
}

// A rename that fails leaves that one file old, and its staged copy, which
// RemoveStaged takes away; the others still take their names.
TEST(Staging, AFailedRenameKeepsThatFileOld)
{
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(kTaken[k]);
        Staged staged;
        fake.failAt = k;
        EXPECT_FALSE(SwapStaged(&staged.list, fake.folder.c_str(), &kFakeCalls));
        EXPECT_TRUE(fake.entries.count(std::string(kTaken[k]) + STAGED_SUFFIX));
        RemoveStaged(&staged.list, fake.folder.c_str(), &kFakeCalls);
        ExpectEachFileWhole(staged.before);
        for (int i = 0; i < 4; i++) {
            auto it = fake.entries.find(kTaken[i]);
            if (i == k) {
                EXPECT_TRUE(it == fake.entries.end() || it->second.bytes == "old " + std::string(kTaken[i]));
            } else {
                ASSERT_NE(it, fake.entries.end());
                EXPECT_EQ(it->second.bytes, "new " + std::string(kTaken[i]));
            }
        }
    }
}

// A run that dies while it writes the staged files (-1: one of them only
// partly written, no swap begun) or at any change of the swap: every file
// of the folder is whole, old or new. The next run clears what the dead one
// staged, stages again and swaps: the complete new installation.
TEST(Staging, ARunThatDiesAnywhere)
{
    for (int k = -1; k <= 4; k++) {
        SCOPED_TRACE(k);
        Staged staged;
        if (k < 0) {
            fake.entries["scrvres.dll" STAGED_SUFFIX].bytes = "partial";
        } else {
            fake.from = k;
            SwapStaged(&staged.list, fake.folder.c_str(), &kFakeCalls);
        }
        for (const auto &e : fake.entries) {
            if (IsStagedName(e.first.c_str())) continue;
            auto old = staged.before.find(e.first);
            EXPECT_TRUE((old != staged.before.end() && old->second == e.second.bytes) ||
                        e.second.bytes == "new " + e.first)
                << e.first << " holds " << e.second.bytes;
        }

        fake.from = -1;
        std::vector<std::string> names;
        for (const auto &e : fake.entries) names.push_back(e.first);
        for (const std::string &name : names) RemoveLeftover(fake.folder.c_str(), name.c_str(), &kFakeCalls);
        for (const auto &e : fake.entries) EXPECT_FALSE(IsStagedName(e.first.c_str())) << e.first;
        for (const char *name : kTaken)
            fake.entries[std::string(name) + STAGED_SUFFIX] = {PLAIN, std::string("new ") + name};
        ASSERT_TRUE(SwapStaged(&staged.list, fake.folder.c_str(), &kFakeCalls));
        for (const char *name : kTaken) EXPECT_EQ(fake.entries[name].bytes, "new " + std::string(name));
        ExpectEachFileWhole(staged.before);
    }
}

TEST(Staging, LeftoversAreTheStagedNamesOnly)
{
    ResetFake({{"scrivlet.exe", PLAIN}, {"scrivlet.exe.setup-new", READ_ONLY}, {"OLD.DLL.SETUP-NEW", PLAIN},
               {"x.setup-old", PLAIN}, {"template.htm", PLAIN}, {"held.setup-new", HELD}});
    for (const char *name : {"scrivlet.exe", "scrivlet.exe.setup-new", "OLD.DLL.SETUP-NEW", "x.setup-old",
                             "template.htm", "held.setup-new", "gone.setup-new"})
        RemoveLeftover(fake.folder.c_str(), name, &kFakeCalls);
    std::map<std::string, std::string> expected = {{"scrivlet.exe", "old scrivlet.exe"},
                                                   {"x.setup-old", "old x.setup-old"},
                                                   {"template.htm", "old template.htm"},
                                                   {"held.setup-new", "old held.setup-new"}};
    EXPECT_EQ(fake.Contents(), expected);
}

TEST(Staging, TheListHoldsWhatItsRoomHolds)
{
    char names[12];
    StagedFiles list = {names, 0, sizeof names};
    EXPECT_TRUE(AddStaged(&list, "abcde"));  // 6 bytes
    EXPECT_TRUE(AddStaged(&list, "vwxyz"));  // 12
    EXPECT_FALSE(AddStaged(&list, ""));      // no room for a zero
    EXPECT_EQ(list.used, 12u);
    EXPECT_EQ(std::string(names, 12), std::string("abcde\0vwxyz\0", 12));
}
