// The entry name rule: only plain names reach the destination folder.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "paths.h"

TEST(EntryNames, Table)
{
    // A device name counts when it is the whole part before the first dot, with trailing spaces
    // ignored: "con .txt" is refused, "conx.txt" and "x.con" pass. In code page 1252 the bytes B9,
    // B2 and B3 are the superscripts 1, 2 and 3; B4, B0 and B1 are other signs, so those names
    // pass.
    struct Case {
        const char *name;
        bool plain;
    } cases[] = {
        // ordinary names, and near misses of the refused ones
        {"scrivlet.exe", true}, {"template.htm", true}, {"scrvshl.dll", true}, {"a", true},
        {"..a", true}, {"a..b", true}, {"name with spaces.txt", true}, {".profile", true},
        {"console.txt", true}, {"com0.txt", true}, {"com10", true}, {"lpt.txt", true},
        {"nul_", true}, {"x.con", true}, {"conx.txt", true}, {" con", true},
        {"com\xB4", true}, {"com\xB0.txt", true}, {"lpt\xB1", true}, {"com\xB9x", true},
        // the folder itself or its parent
        {"", false}, {"..", false}, {".", false}, {"...", false}, {". .", false},
        // folder parts, absolute paths, drives, streams, device prefixes
        {"..\\x.exe", false}, {"a\\..\\..\\x.exe", false}, {"sub\\x.txt", false},
        {"sub/x.txt", false}, {"../x", false}, {"x\\", false}, {"\\x.exe", false},
        {"/etc/passwd", false}, {"\\\\server\\share\\x", false}, {"C:\\x.exe", false},
        {"c:x.exe", false}, {"x.txt:stream", false}, {"\\\\.\\PhysicalDrive0", false},
        {"\\\\?\\C:\\x", false},
        // reserved device names in any case, with extensions, dots and spaces
        {"CON", false}, {"nul", false}, {"Aux.txt", false}, {"prn.dll", false}, {"com1", false},
        {"LPT9.log", false}, {"con .txt", false}, {"con.txt", false}, {"cOn.tar.gz", false},
        {"nul..txt", false}, {"Com7 .x", false},
        // COM and LPT with a superscript digit (code page 1252)
        {"com\xB9", false}, {"COM\xB2", false}, {"Com\xB3.txt", false}, {"com\xB9.log", false},
        {"lpt\xB9", false}, {"LPT\xB2.dat", false}, {"lPt\xB3 .x", false},
        // names Windows would change: a trailing dot or space
        {"nul.", false}, {"Nul . ", false}, {"readme.", false}, {"readme ", false},
        {"readme.txt.", false}, {"readme.txt ", false}, {"a. ", false},
    };
    // The quotes in the message make an empty name or a trailing space visible.
    for (const Case &c : cases) EXPECT_EQ(IsPlainEntryName(c.name), c.plain) << "'" << c.name << "'";
    EXPECT_FALSE(IsPlainEntryName(nullptr));
}

TEST(Paths, JoinFitsOrFails)
{
    // "C:\dest\" takes 8 of the 16 bytes, which leaves 7 for the name and one for the zero.
    char out[16];
    EXPECT_TRUE(JoinPath(out, sizeof out, "C:\\dest\\", "a.txt"));
    EXPECT_STREQ(out, "C:\\dest\\a.txt");
    EXPECT_TRUE(JoinPath(out, sizeof out, "C:\\dest\\", "abcdefg")); // 15 characters
    EXPECT_STREQ(out, "C:\\dest\\abcdefg");
    EXPECT_FALSE(JoinPath(out, sizeof out, "C:\\dest\\", "abcdefgh")); // 16: no room for the zero
    // The buffer still held the previous path. A failed join has to empty it, so that neither the
    // old path nor a cut one can be used by mistake.
    EXPECT_STREQ(out, "");
}

TEST(Paths, SplitAtTheLastBackslash)
{
    // The folder keeps its backslash, so folder and name put together give the path again and the
    // folder can go straight into JoinPath. A path without a backslash has an empty folder, and
    // one that ends in a backslash has an empty name; both still succeed.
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
    // 3 + 251 + 1 = 255 characters, which with the zero fill the 256 bytes exactly. One more
    // letter, as in tooLong, must be refused rather than cut.
    std::string longFolder = "C:\\" + std::string(251, 'f') + "\\"; // 255 characters: fits
    EXPECT_TRUE(SplitArchivePath((longFolder + "s.exe").c_str(), folder, name, 256));
    EXPECT_EQ(std::string(folder), longFolder);
    std::string tooLong = "C:\\" + std::string(252, 'f') + "\\s.exe"; // folder of 256
    EXPECT_FALSE(SplitArchivePath(tooLong.c_str(), folder, name, 256));
    // The name has the same limit of its own: 256 characters fail and 255 pass, although the whole
    // path is longer than 256 in both cases.
    std::string longName = "C:\\" + std::string(256, 'n');
    EXPECT_FALSE(SplitArchivePath(longName.c_str(), folder, name, 256));
    EXPECT_TRUE(SplitArchivePath(("C:\\" + std::string(255, 'n')).c_str(), folder, name, 256));
    EXPECT_EQ(strlen(name), 255u);
}

// The extraction's own names: a product name with either suffix, in any
// letter case, which no product file may have.
TEST(Paths, ExtractionNames)
{
    // The suffix has to stand at the very end, dot included, and may be the whole name. The bytes
    // AD and C4 are '-' and 'D' with the top bit set, so a compare that dropped that bit would
    // wrongly match. When adding rows, note that a \x escape swallows every hex digit behind it: a
    // letter from a to f there needs a split literal.
    struct Case {
        const char *name;
        bool staged, setAside;
    } cases[] = {
        {"scrivlet.exe.setup-new", true, false}, {"SCRIVLET.EXE.SETUP-NEW", true, false},
        {".setup-new", true, false},             {"x.Setup-New", true, false},
        {"scrivlet.exe.setup-old", false, true}, {"X.SETUP-OLD", false, true},
        {".setup-old", false, true},             {"scrivlet.exe", false, false},
        {"x.setup-new ", false, false},          {"x.setup-ne", false, false},
        {"x.setup-newer", false, false},         {"x.setup-olds", false, false},
        {"setup-new", false, false},             {"", false, false},
        {"x.setup\xADnew", false, false},        {"x.setup-ol\xC4", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("'") + c.name + "'");
        EXPECT_EQ(HasSuffix(c.name, STAGED_SUFFIX), c.staged);
        EXPECT_EQ(HasSuffix(c.name, SET_ASIDE_SUFFIX), c.setAside);
        // Either suffix is enough; no row can have both, since a name has one ending.
        EXPECT_EQ(IsExtractionName(c.name), c.staged || c.setAside);
    }
}

TEST(Paths, FitsWithTheStagedSuffix)
{
    std::string folder = "C:\\Program Files (x86)\\Scrivlet\\"; // 32 characters
    // The 1 is for the closing zero. With this folder the longest name that fits has 217
    // characters, as 32 + 217 + 10 = 259; the next line tries 218.
    EXPECT_TRUE(FitsWithStaging(folder.c_str(), std::string(PATH_ROOM - 1 - STAGING_ROOM - 32, 'n').c_str()));
    EXPECT_FALSE(FitsWithStaging(folder.c_str(), std::string(PATH_ROOM - STAGING_ROOM - 32, 'n').c_str()));
}
