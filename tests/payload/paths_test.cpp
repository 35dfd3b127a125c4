// The entry name rule: only plain names reach the destination folder.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "paths.h"

TEST(EntryNames, PlainNamesPass)
{
    const char *ok[] = {"scrivlet.exe", "template.htm", "scrvshl.dll", "a", "..a", "a..b",
                        "name with spaces.txt", "console.txt", "com0.txt", "com10", "lpt.txt",
                        "nul_", "x.con", ".profile"};
    for (const char *n : ok) EXPECT_TRUE(IsPlainEntryName(n)) << n;
}

TEST(EntryNames, FolderDriveDeviceAndDotNamesAreRefused)
{
    const char *bad[] = {
        "", "..", ".", "...", ". .",                        // the folder itself or its parent
        "..\\x.exe", "a\\..\\..\\x.exe", "sub\\x.txt", "sub/x.txt", "../x", "x\\", // folder parts
        "\\x.exe", "/etc/passwd", "\\\\server\\share\\x",      // absolute
        "C:\\x.exe", "c:x.exe", "x.txt:stream",               // drive or stream
        "\\\\.\\PhysicalDrive0", "\\\\?\\C:\\x",                // device prefixes
        "CON", "nul", "Aux.txt", "prn.dll", "com1", "LPT9.log", "con .txt", "nul.",
    };
    for (const char *n : bad) EXPECT_FALSE(IsPlainEntryName(n)) << "'" << n << "'";
    EXPECT_FALSE(IsPlainEntryName(nullptr));
}

TEST(Paths, JoinFitsOrFails)
{
    char out[16];
    EXPECT_TRUE(JoinPath(out, sizeof out, "C:\\dest\\", "a.txt"));
    EXPECT_STREQ(out, "C:\\dest\\a.txt");
    EXPECT_TRUE(JoinPath(out, sizeof out, "C:\\dest\\", "abcdefg")); // 15 characters
    EXPECT_STREQ(out, "C:\\dest\\abcdefg");
    EXPECT_FALSE(JoinPath(out, sizeof out, "C:\\dest\\", "abcdefgh")); // 16: no room for the zero
    EXPECT_STREQ(out, "");
}

TEST(Paths, SplitAtTheLastBackslash)
{
    struct Case {
        const char *path, *folder, *name;
    } cases[] = {
        {"C:\\Temp\\setup.exe", "C:\\Temp\\", "setup.exe"},
        {"C:\\a\\b\\c\\setup.exe", "C:\\a\\b\\c\\", "setup.exe"},
        {"setup.exe", "", "setup.exe"},
        {"C:\\Temp\\", "C:\\Temp\\", ""},
        {"\\\\server\\share\\s.exe", "\\\\server\\share\\", "s.exe"},
        {"C:/x/setup.exe", "", "C:/x/setup.exe"}, // only backslashes split
    };
    for (const Case &c : cases) {
        char folder[256], name[256];
        ASSERT_TRUE(SplitArchivePath(c.path, folder, name, 256)) << c.path;
        EXPECT_STREQ(folder, c.folder) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
    }
}

TEST(Paths, SplitRefusesPartsThatDoNotFit)
{
    char folder[256], name[256];
    std::string longFolder = "C:\\" + std::string(251, 'f') + "\\"; // 255 characters: fits
    EXPECT_TRUE(SplitArchivePath((longFolder + "s.exe").c_str(), folder, name, 256));
    EXPECT_EQ(std::string(folder), longFolder);
    std::string tooLong = "C:\\" + std::string(252, 'f') + "\\s.exe"; // folder of 256
    EXPECT_FALSE(SplitArchivePath(tooLong.c_str(), folder, name, 256));
    std::string longName = "C:\\" + std::string(256, 'n');
    EXPECT_FALSE(SplitArchivePath(longName.c_str(), folder, name, 256));
    EXPECT_TRUE(SplitArchivePath(("C:\\" + std::string(255, 'n')).c_str(), folder, name, 256));
    EXPECT_EQ(strlen(name), 255u);
}
