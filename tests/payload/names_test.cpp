// The entry name rule: only plain names reach the destination folder.
#include <gtest/gtest.h>

#include "names.h"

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
