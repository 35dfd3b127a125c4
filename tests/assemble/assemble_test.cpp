// scrivlet-assemble over small hand-made inputs: a PE image laid out as the
// padded setup image is, the project's licence, and a tiny cabinet.
#include <gtest/gtest.h>

#include "assemble_util.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

using namespace assemble_test;

namespace {

// Builds small cabinets byte by byte, runs the assemble tool on them with a made-up image and the
// licence, and judges it by its exit status, its printed text and the files it leaves. Entry lists
// feed Cabinet(), whose bytes pass through the fixture's Run() into a folder made anew for the
// test. The table of refusals starts from parts that pass and spoils one of them, so the message
// looked for belongs to that change. Status 0 stands for a finished setup, 1 for refused or
// missing input and 2 for wrong usage.
struct Entry {
    std::string name;
    // Index of the folder holding the file. Cabinet() writes only folder 0; 0xFFFD instead marks a
    // file continued from a previous cabinet.
    unsigned folder = 0;
};

// A stored cabinet of one folder and one data block of one zero byte per
// entry (each entry one byte long); checksum 0 (not checked) unless given.
Bytes Cabinet(const std::vector<Entry> &entries, unsigned flags = 0, unsigned checksum = 0)
{
    // A 36-byte header and one 8-byte folder entry, both zeroed, so fields not set below stay 0.
    Bytes b(36 + 8, 0);
    memcpy(&b[0], "MSCF", 4);
    // The minor version comes first: 3, then 1, is format 1.3.
    b[24] = 3; b[25] = 1;
    Put16(b, 26, 1);
    Put16(b, 28, (unsigned)entries.size());
    Put16(b, 30, flags);
    // Must be set while the size is still 44, because the file entries start right behind the
    // folder entry.
    Put32(b, 16, (unsigned)b.size());
    unsigned offset = 0;
    for (const Entry &e : entries) {
        size_t at = b.size();
        b.resize(at + 16);
        Put32(b, at, 1);
        // Each file is one byte long, so its offset in the unpacked folder equals its index: 0, 1,
        // 2.
        Put32(b, at + 4, offset++);
        Put16(b, at + 8, e.folder);
        Put16(b, at + 10, 0x5A21);
        Put16(b, at + 12, 0x6000);
        Put16(b, at + 14, 0x20);
        b.insert(b.end(), e.name.begin(), e.name.end());
        b.push_back(0);
    }
    Put32(b, 36, (unsigned)b.size()); // coffCabStart
    Put16(b, 40, 1);                  // one block, stored
    size_t data = b.size();
    // Eight bytes of block header, then the zero payload that resize() supplies.
    b.resize(data + 8 + entries.size());
    Put32(b, data, checksum);
    // Packed and unpacked sizes are equal because the block is stored.
    Put16(b, data + 4, (unsigned)entries.size());
    Put16(b, data + 6, (unsigned)entries.size());
    // Written last, when the length is final.
    Put32(b, 8, (unsigned)b.size()); // cbCabinet
    return b;
}

class AssembleTest : public ::testing::Test {
protected:
    std::string dir;
    Bytes licence;
    void SetUp() override
    {
        dir = MakeTestFolder("asm");
        // A fatal failure here skips the test body, which would otherwise build paths such as
        // "/image.exe" from an empty folder name.
        ASSERT_FALSE(dir.empty());
        licence = ReadFile(ASSEMBLE_LICENCE);
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        (void)!system(cmd.c_str());
    }
    // Runs the tool; returns its exit status, with its output in *output.
    int Run(const Bytes &image, const Bytes &lic, const Bytes &cab, std::string *output)
    {
        // The inputs are rewritten on each call, but an existing setup.exe is left alone, so a
        // test can plant one beforehand.
        WriteFile(dir + "/image.exe", image);
        WriteFile(dir + "/licence.txt", lic);
        WriteFile(dir + "/payload.cab", cab);
        std::string cmd = std::string(ASSEMBLE_TOOL) + " " + dir + "/image.exe " + dir +
                          "/licence.txt " + dir + "/payload.cab -o " + dir + "/setup.exe 2>&1";
        FILE *p = popen(cmd.c_str(), "r");
        output->clear();
        char line[1024];
        while (fgets(line, sizeof line, p)) *output += line;
        int status = pclose(p);
        // A tool ended by a signal gives -1, so a crash is not mistaken for a refusal with status
        // 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    Bytes GoodCabinet() { return Cabinet({{"scrivlet.exe"}, {"template.htm"}}); }
};

TEST_F(AssembleTest, JoinsTheThreePartsAndReportsSizes)
{
    // ReadFile() returns no bytes for a file it cannot open, so this also catches a missing
    // licence.
    ASSERT_EQ(licence.size(), 3754u) << "sample/licence.txt";
    Bytes image = Image(), cab = GoodCabinet();
    std::string out;
    ASSERT_EQ(Run(image, licence, cab, &out), 0) << out;
    // The setup is the plain concatenation of the parts, so the cabinet starts at 82432 + 3754 =
    // 86186. The 5120 bytes reported are the end of .text, 0x400 + 0x1000, without the padding
    // section.
    Bytes expected = image;
    expected.insert(expected.end(), licence.begin(), licence.end());
    expected.insert(expected.end(), cab.begin(), cab.end());
    EXPECT_EQ(ReadFile(dir + "/setup.exe"), expected);
    EXPECT_NE(out.find("5120 bytes of code and data"), std::string::npos) << out;
    EXPECT_NE(out.find(std::to_string(expected.size()) + " bytes (cabinet at offset 86186)"),
              std::string::npos) << out;
    EXPECT_NE(out.find("read back with the engine: 2 files, 2 bytes"), std::string::npos) << out;
    EXPECT_NE(access((dir + "/setup.exe.part").c_str(), F_OK), 0);
}

// The longest name the setup can write under the longer default
// destination, and ones with its suffixes inside them, pass.
TEST_F(AssembleTest, TakesTheNamesTheSetupCanWrite)
{
    std::string out;
    // The default destination takes 32 characters, so 32 + 217 + 10 for the staged suffix + 1 for
    // the terminator is exactly 260.
    EXPECT_EQ(Run(Image(), licence, Cabinet({{std::string(217, 'n')}, {"x.setup-new.txt"}, {"x.setup-old1"}}), &out), 0) << out;
}

TEST_F(AssembleTest, RefusesBadPartsAndWritesNothing)
{
    // Changes a copy, so the fixture's licence stays good for the other cases.
    auto withLicence = [&](std::function<void(Bytes &)> change) {
        Bytes b = licence;
        change(b);
        return b;
    };
    // Replaces the CR of the last line end and keeps the length, so the size check cannot be what
    // refuses it.
    Bytes lfOnly = withLicence([](Bytes &b) { b[b.size() - 2] = ' '; });
    Bytes loneCr = withLicence([](Bytes &b) { b[10] = '\r'; });
    Bytes zero = withLicence([](Bytes &b) { b[100] = 0; });
    Bytes high = withLicence([](Bytes &b) { b[200] = 0xE9; });
    Bytes noFinalEnd = withLicence([](Bytes &b) { b[b.size() - 2] = 'x'; b[b.size() - 1] = 'y'; });
    Bytes shortLicence(licence.begin(), licence.end() - 2);
    // Adds a whole CR LF, leaving the length, 3756, as the only thing wrong.
    Bytes longLicence = withLicence([](Bytes &b) { b.push_back('\r'); b.push_back('\n'); });
    // The extra byte is not counted in cbCabinet, so the file is one longer than it claims.
    Bytes wrongSize = GoodCabinet();
    wrongSize.push_back(0);
    Bytes badSig = GoodCabinet();
    badSig[3] = 'E';
    Bytes oldVersion = GoodCabinet();
    oldVersion[24] = 2;
    Bytes cutName = Cabinet({{"a.txt"}, {"b.txt"}});
    // 44 bytes of header and folder, 16 + 6 for "a.txt" and its terminator, then 16 + 2 for the
    // second entry, cut after "b.": 84 bytes. Setting cbCabinet to match keeps the size check from
    // refusing it first.
    cutName.resize(44 + 16 + 6 + 16 + 2);  // in the second entry's name
    Put32(cutName, 8, (unsigned)cutName.size());
    Bytes checksummed = Image(82432, 82432, 0xDB08);
    Bytes notPe = Image();
    notPe[0] = 'X';
    Bytes signedImage = Image();
    // Data directories start 96 bytes into the optional header at 8 bytes each, so number 4 is at
    // 128. Image() leaves their count 0, which declares none, so it has to be raised as well.
    Put32(signedImage, kPe + 24 + 128, 90000); // the security directory
    Put32(signedImage, kPe + 24 + 132, 4000);
    Put32(signedImage, kPe + 24 + 92, 16);     // NumberOfRvaAndSizes

    // Each message is a fragment of the expected output. Entries are numbered from 0 in the
    // messages of the name checks, but from 1 in the engine's read-back message. That last case
    // needs a nonzero checksum, since 0 would not be checked.
    struct Case {
        const char *what;
        Bytes image, lic, cab;
        const char *message;
    } cases[] = {
        {"image too large", Image(82433, 82433), licence, GoodCabinet(), "82433 bytes, 1 more than the 82432"},
        {"image not padded", Image(81920, 81920), licence, GoodCabinet(), "ends at 81920"},
        {"section ends early", Image(82432, 81920), licence, GoodCabinet(), "ends at 81920"},
        {"checksum set", checksummed, licence, GoodCabinet(), "checksum 0x0000DB08"},
        {"not PE", notPe, licence, GoodCabinet(), "not a PE executable"},
        {"licence short", Image(), shortLicence, GoodCabinet(), "3752 bytes; it must be exactly 3754"},
        {"licence long", Image(), longLicence, GoodCabinet(), "3756 bytes"},
        {"licence LF only", Image(), lfOnly, GoodCabinet(), "not CR LF"},
        {"licence lone CR", Image(), loneCr, GoodCabinet(), "offset 10 that is not CR LF"},
        {"licence zero byte", Image(), zero, GoodCabinet(), "0x00 at offset 100"},
        {"licence 8-bit", Image(), high, GoodCabinet(), "0xE9 at offset 200"},
        {"licence last line", Image(), noFinalEnd, GoodCabinet(), "last line"},
        {"cabinet signature", Image(), licence, badSig, "\"MSCF\""},
        {"cabinet size", Image(), licence, wrongSize, "cbCabinet"},
        {"cabinet version", Image(), licence, oldVersion, "cabinet format version 1.2 is not supported"},
        {"unterminated name", Image(), licence, cutName, "entry 1 has no terminated name"},
        {"previous cabinet", Image(), licence, Cabinet({{"a.txt"}}, 1), "has a previous cabinet"},
        {"next cabinet", Image(), licence, Cabinet({{"a.txt"}}, 2), "has a next cabinet"},
        {"continued file", Image(), licence, Cabinet({{"a.txt", 0xFFFD}}), "continues"},
        {"signed image", signedImage, licence, GoodCabinet(), "image is signed (it has a security directory); sign the "
                                                              "finished setup file"},
        {"folder part", Image(), licence, Cabinet({{"a.txt"}, {"sub\\b.txt"}}), "entry 1 \"sub\\b.txt\" has a folder part"},
        {"slash", Image(), licence, Cabinet({{"sub/b.txt"}}), "\"sub/b.txt\" has a folder part"},
        {"traversal", Image(), licence, Cabinet({{"..\\x.exe"}}), "has a folder part"},
        {"drive", Image(), licence, Cabinet({{"C:x.exe"}}), "holds ':', which Windows reads as a drive"},
        {"dot dot", Image(), licence, Cabinet({{".."}}), "\"..\" ends in a dot or a space"},
        {"device", Image(), licence, Cabinet({{"nul.txt"}}), "\"nul.txt\" is a reserved device name"},
        {"8-bit", Image(), licence, Cabinet({{"caf\xe9.txt"}}), "holds the byte 0xE9"},
        {"staged suffix", Image(), licence, Cabinet({{"a.txt"}, {"SCRIVLET.EXE.Setup-New"}}),
         "entry 1 \"SCRIVLET.EXE.Setup-New\" ends in \".setup-new\""},
        {"set-aside suffix", Image(), licence, Cabinet({{"scrvres.dll.SETUP-OLD"}}),
         "entry 0 \"scrvres.dll.SETUP-OLD\" ends in \".setup-old\""},
        {"name too long", Image(), licence, Cabinet({{std::string(218, 'n')}}),
         "has 218 characters; under the default destination \"C:\\Program Files (x86)\\Scrivlet\\\" the "
         "setup's 260-character paths, with the 10 its staged name adds, hold names of at most 217"},
        // A cabinet that does not read back is named, with the entry that failed.
        {"read back", Image(), licence, Cabinet({{"a.txt"}}, 0, 0x12345678),
         "payload.cab: the engine cannot extract entry 1 \"a.txt\" (CAB_ERROR_CORRUPT)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Planted again for each case, so a refusal that truncated, replaced or deleted an earlier
        // setup would show.
        WriteFile(dir + "/setup.exe", {'o', 'l', 'd'});
        std::string out;
        EXPECT_EQ(Run(c.image, c.lic, c.cab, &out), 1);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_NE(out.find("nothing written"), std::string::npos) << out;
        EXPECT_EQ(ReadFile(dir + "/setup.exe"), Bytes({'o', 'l', 'd'}));
        EXPECT_NE(access((dir + "/setup.exe.part").c_str(), F_OK), 0);
    }
}

// Every entry that the setup could not install is named, each with the
// one reason that applies.
TEST_F(AssembleTest, RefusesEveryBadEntryOfACabinet)
{
    std::string out;
    // Good entries stand between the bad ones, so the numbers 1, 2 and 4 show that checking goes
    // on after a problem and counts every entry.
    EXPECT_EQ(Run(Image(), licence, Cabinet({{"ok.txt"}, {"con"}, {"a?.txt"}, {"b.txt"}, {"x:y"}}), &out), 1);
    const char *lines[] = {
        "cabinet's file entry 1 \"con\" is a reserved device name of Windows",
        "cabinet's file entry 2 \"a?.txt\" holds the character 0x3F, which Windows does not allow",
        "cabinet's file entry 4 \"x:y\" holds ':'",
        "scrivlet-assemble: 3 problems; nothing written",
    };
    for (const char *line : lines) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    // A good entry must not be named, and "x:y" must not be reported a second time as having a
    // folder part.
    EXPECT_EQ(out.find("ok.txt"), std::string::npos) << out;
    EXPECT_EQ(out.find("folder part"), std::string::npos) << out;
    // Nothing was planted in this test, so the refused run must leave no setup at all.
    EXPECT_NE(access((dir + "/setup.exe").c_str(), F_OK), 0);
}

TEST_F(AssembleTest, UsageAndMissingInput)
{
    // Too few arguments and no -o give status 2, distinct from the 1 for bad input.
    std::string cmd = std::string(ASSEMBLE_TOOL) + " a b 2>/dev/null";
    EXPECT_EQ(WEXITSTATUS(system(cmd.c_str())), 2);
    // The arguments are complete here, but none.exe was never created in the new folder, so the
    // run fails on its input and must not create the output.
    cmd = std::string(ASSEMBLE_TOOL) + " " + dir + "/none.exe " + ASSEMBLE_LICENCE + " x.cab -o " +
          dir + "/out.exe 2>/dev/null";
    EXPECT_EQ(WEXITSTATUS(system(cmd.c_str())), 1);
    EXPECT_NE(access((dir + "/out.exe").c_str(), F_OK), 0);
}

} // namespace
