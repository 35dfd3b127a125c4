// cabx as a user runs it: cabinets from the writer, extracted by the tool
// and compared byte for byte with what the writer was given; its error
// lines; names that would leave the destination.
#include "cab.h"
#include "cabx.h"
#include "cabx_fixture.h"
#include "decoder.h"
#include "require.h"

#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>

namespace {

// One plan is extracted twice, first into a folder that does not exist and then over its own
// results, so the second run has to replace a read-only file as well as ordinary ones.
TEST_F(CabxTest, ExtractRestoresNamesTimesAndReadOnly)
{
    CabWritePlan plan;
    plan.folders.resize(2);
    plan.files.push_back(File("readme.txt", MakeData(DataKind::Lettered, 100, 1)));
    plan.files.push_back(File("sub\\deeper\\data.bin", MakeData(DataKind::Lettered, 80000, 2)));
    plan.files.push_back(File("empty.txt", {}, 1));
    plan.files.push_back(File("locked.txt", MakeData(DataKind::Lettered, 5000, 3), 1));
    plan.files[3].attribs = 0x21;
    // An MS-DOS date holds the years since 1980 in the top seven bits, then four bits of month and
    // five of day: (24 << 9) | (2 << 5) | 29 is 0x305D. A leap day shows that the date is not
    // shifted on the way.
    plan.files[1].date = (uint16_t)(((2004 - 1980) << 9) | (2 << 5) | 29); // 2004-02-29
    // Seconds are stored halved, in five bits, so only even seconds survive the round trip; 58 is
    // stored as 29 and the whole value is 0x69DD.
    plan.files[1].time = (uint16_t)((13 << 11) | (14 << 5) | (58 / 2));   // 13:14:58
    auto paths = Write(plan);
    std::string dest = dir + "/out";
    // No verb: extract; -d makes the folder with its parents.
    Result r = Cabx("-d '" + dest + "' '" + paths[0] + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Names are printed in cabinet order, with the stored backslashes turned into slashes.
    EXPECT_EQ(r.out, "readme.txt\nsub/deeper/data.bin\nempty.txt\nlocked.txt\n");
    ExpectExtracted(plan, dest);

    struct stat st;
    ASSERT_EQ(stat((dest + "/sub/deeper/data.bin").c_str(), &st), 0);
    struct tm t = {};
    // struct tm counts years from 1900 and months from 0, so 104 and 1 mean February 2004. With
    // tm_isdst at -1, mktime itself works out whether summer time applies, so the check holds in
    // any time zone.
    t.tm_year = 104, t.tm_mon = 1, t.tm_mday = 29, t.tm_hour = 13, t.tm_min = 14, t.tm_sec = 58, t.tm_isdst = -1;
    EXPECT_EQ(st.st_mtime, mktime(&t));
    ASSERT_EQ(stat((dest + "/locked.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_EQ(stat((dest + "/readme.txt").c_str(), &st), 0);
    // Only the owner's write bit is asked for, because the umask of whoever runs the tests may
    // take away the others.
    EXPECT_NE(st.st_mode & 0200, 0u);

    // A second run replaces the files, the read-only one included (the
    // older form "extract CABINET DIR" with an existing folder), and leaves
    // no temporary file behind.
    r = Cabx("extract '" + paths[0] + "' '" + dest + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    ExpectExtracted(plan, dest);
    // ls -A also shows names that begin with a dot, so a leftover temporary file would appear in
    // this listing.
    Shell("ls -A '" + dest + "' > '" + dir + "/listing'");
    std::vector<uint8_t> listing = ReadAll(dir + "/listing");
    EXPECT_EQ(std::string(listing.begin(), listing.end()), "empty.txt\nlocked.txt\nreadme.txt\nsub\n");

    // Only an existing folder makes the older form: any other operand after
    // the cabinet is a member, here one that matches nothing, and nothing
    // is made.
    Shell("mkdir -p '" + dir + "/here'");
    for (const char *member : {"fresh/out", "missing.cab", "readme.txt.old"}) {
        SCOPED_TRACE(member);
        // cabx runs inside the empty folder, which makes that folder the default destination. Its
        // error output goes one level up, to ../err, so that the listing below is not disturbed by
        // it.
        int rc = Shell("cd '" + dir + "/here' && " + std::string(CABX_PATH) + " -q extract '" + paths[0] + "' '" +
                       member + "' 2>../err");
        EXPECT_EQ(WEXITSTATUS(rc), 1);
        EXPECT_EQ(Text(ReadAll(dir + "/err")), std::string("cabx: ") + member + ": no file of the cabinets matches it\n");
        Shell("ls -A '" + dir + "/here' > '" + dir + "/listing'");
        EXPECT_EQ(Text(ReadAll(dir + "/listing")), "");
    }
    // A member that names a file: that file, here.
    ASSERT_EQ(Shell("cd '" + dir + "/here' && " + std::string(CABX_PATH) + " -q extract '" + paths[0] + "' readme.txt"), 0);
    Shell("ls -A '" + dir + "/here' > '" + dir + "/listing'");
    EXPECT_EQ(Text(ReadAll(dir + "/listing")), "readme.txt\n");
    EXPECT_EQ(ReadAll(dir + "/here/readme.txt"), plan.files[0].data);
}

// One set of cabinets is used in four states, in this order: whole, entered at a later part, with
// its files renamed to capitals, and with one part deleted. Each step changes the files on disk
// for those after it.
TEST_F(CabxTest, ExtractFollowsTheSet)
{
    CabWritePlan plan;
    plan.folders.resize(3);
    plan.folders[1].typeCompress = 0;
    // Sizes grow from 3000 to 75000 bytes, and i / 4 puts f0 to f3 in folder 0, f4 to f7 in folder
    // 1 and f8 alone in folder 2.
    for (int i = 0; i < 9; i++) plan.files.push_back(File("f" + std::to_string(i) + ".bin", MakeData(DataKind::Lettered, 3000 + 9000 * i, i), i / 4));
    plan.maxCabinetSize = 30000;
    plan.cabinetNames = {"disk1.cab", "disk2.cab", "disk3.cab", "disk4.cab", "disk5.cab", "disk6.cab", "disk7.cab", "disk8.cab", "disk9.cab"};
    plan.dataReserveSize = 2;
    auto paths = Write(plan);
    // The steps below index paths[1] and paths[2] and delete the third part, so the set must have
    // at least this many.
    ASSERT_GE(paths.size(), 4u);
    Result r = Cabx("-q -d '" + dir + "/out' '" + paths[0] + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    ExpectExtracted(plan, dir + "/out");

    // Started from the second part (which holds the end of a file begun in
    // the first): the files of the folder begun in the first part cannot be
    // extracted, and the error names the part to start from. Listing it
    // works, with a note.
    r = Cabx("-d '" + dir + "/from2' '" + paths[1] + "'");
    EXPECT_EQ(r.status, 1);
    // Only the first line is compared; more may follow. If there were no line end, npos + 1 would
    // wrap to 0, the substring would be empty and the comparison would fail as it should.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "cabx: " + paths[1] + ": this cabinet is a later part of a set: 4 files (the first \"f0.bin\") "
              "continue from disk1.cab: start from disk1.cab\n");
    EXPECT_FALSE(Exists(dir + "/from2/f2.bin"));
    r = Cabx("list '" + paths[2] + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("start from disk1.cab"), std::string::npos) << r.err;

    // The names inside the cabinets are found in any letter case.
    for (size_t i = 1; i < paths.size(); i++) {
        // The loop starts at 1 because the first cabinet is opened by the path given on the
        // command line; only the names that cabinets hold for one another are looked up without
        // regard to case. Those stored names stay in small letters.
        std::string base = paths[i].substr(paths[i].rfind('/') + 1);
        for (char &c : base) c = (char)toupper((unsigned char)c);
        ASSERT_EQ(rename(paths[i].c_str(), (dir + "/cabs/" + base).c_str()), 0);
    }
    r = Cabx("test -q '" + paths[0] + "'");
    EXPECT_EQ(r.status, 0) << r.err;

    // Without a part of the set: every file before it is extracted, and the
    // error names the file that runs into the missing part and the part.
    unlink((dir + "/cabs/DISK3.CAB").c_str());
    // A fresh destination is used, so files from the first run cannot pass for files of this one.
    r = Cabx("-d '" + dir + "/out2' '" + paths[0] + "'");
    EXPECT_EQ(r.status, 1);
    // In folder 0 the files start at 0, 3000, 15000 and 36000. f0 and f1 end within the first
    // 32768-byte block, while f2 ends at 36000, in the second block, whose data runs on into the
    // deleted part. So f2 is named in the error and f3 is the one more file.
    EXPECT_EQ(r.err, "cabx: " + dir + "/cabs/DISK2.CAB, file f2.bin: the next part of the set (named by DISK2.CAB) is "
                     "missing: cannot open: No such file or directory (CAB_ERROR_OPEN_FAILED 1)\n"
                     "cabx: " + dir + "/cabs/DISK2.CAB: 1 more file of that folder not extracted\n");
    EXPECT_EQ(ReadAll(dir + "/out2/f0.bin"), plan.files[0].data);
    EXPECT_EQ(ReadAll(dir + "/out2/f1.bin"), plan.files[1].data);
    EXPECT_FALSE(Exists(dir + "/out2/f2.bin"));
}

// Two MSZIP folders with different writer settings are unpacked in a single run, so a decoder
// state carried over wrongly from one folder to the other would show as wrong bytes.
TEST_F(CabxTest, MszipRoundTrip)
{
    CabWritePlan plan;
    plan.folders.resize(2);
    plan.folders[0].typeCompress = 1;
    plan.folders[1].typeCompress = 1;
    plan.folders[1].mszipIndependent = true;
    plan.folders[1].mszipLevel = 9;
    // The sizes are 1, 20001, 40001 and so on up to 100001, dealt out in turn. Folder 0 gets
    // 120003 bytes and folder 1 gets 180003, so both span several 32768-byte blocks and files
    // cross the block boundaries.
    for (int i = 0; i < 6; i++) plan.files.push_back(File("m" + std::to_string(i), MakeData(DataKind::Lettered, 20000 * i + 1, i), i % 2));
    auto paths = Write(plan);
    Result r = Cabx("-d '" + dir + "/out' '" + paths[0] + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectExtracted(plan, dir + "/out");
}

// The exact text of two lines is checked, one with every attribute letter shown and one with a
// single letter, which pins the column widths as well as the values.
TEST_F(CabxTest, ListLines)
{
    CabWritePlan plan;
    plan.folders.resize(2);
    // The low four bits give the method, 3 for LZX, and the bits from 8 up give the window: 0x1003
    // >> 8 is 16, which is listed as lzx:16.
    plan.folders[1].typeCompress = 0x1003;
    // The blocks are handed over ready made and are not real LZX data. That is enough here, since
    // the listing succeeds without unpacking them.
    plan.folders[1].frames = CabWriteStoredFrames(MakeData(DataKind::Lettered, 10, 1));
    plan.files.push_back(File("a.txt", MakeData(DataKind::Lettered, 1234, 5)));
    // 0x67 is 0x01 read-only, 0x02 hidden, 0x04 system, 0x20 archive and 0x40 execute, which gives
    // the full rhsax column.
    plan.files[0].attribs = 0x67;
    plan.files.push_back(File("dir\\b.bin", MakeData(DataKind::Lettered, 10, 1), 1));
    plan.files[1].date = (uint16_t)(((1999 - 1980) << 9) | (12 << 5) | 31);
    plan.files[1].time = (uint16_t)((23 << 11) | (59 << 5) | 29);
    auto paths = Write(plan);
    Result r = Cabx("list '" + paths[0] + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // The listing keeps the backslash of the stored name, unlike the lines printed while
    // extracting. The stored 29 comes back as 58 seconds.
    EXPECT_EQ(r.out, "      1234  2025-01-01 12:00:00  rhsax      0  none        a.txt\n"
                     "        10  1999-12-31 23:59:58  ---a-      1  lzx:16      dir\\b.bin\n");
}

TEST_F(CabxTest, TestWritesNothing)
{
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.files.push_back(File("x.bin", MakeData(DataKind::Lettered, 70000, 4)));
    auto paths = Write(plan);
    // The command runs in the test's own folder with a relative path. A file written to the
    // current folder would therefore be the x.bin looked for below, and the message has to repeat
    // the path just as it was given.
    Shell("cd '" + dir + "' && " + CABX_PATH + " test cabs/cab1.cab > test.out 2>&1");
    std::vector<uint8_t> said = ReadAll(dir + "/test.out");
    EXPECT_EQ(std::string(said.begin(), said.end()), "cabs/cab1.cab: 1 files, 70000 bytes: all good\n");
    EXPECT_FALSE(Exists(dir + "/x.bin"));
    Result r = Cabx("test -q '" + paths[0] + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
}

// Every case damages a copy of one good plan in a single way and compares the whole of stderr, so
// an extra or missing line fails as much as a wrong one.
TEST_F(CabxTest, ErrorLines)
{
    CabWritePlan good;
    good.folders.resize(1);
    good.files.push_back(File("first.txt", MakeData(DataKind::Lettered, 100, 1)));
    // The cabinet is 40213 bytes long: a 36-byte header, 8 for the folder, 26 and 27 for the file
    // entries with their names, two 8-byte block headers and 40100 bytes of data. Cut at 20000, it
    // ends inside the first block, which both files need. A change to these names or sizes changes
    // the number in the "truncated" case.
    good.files.push_back(File("second.txt", MakeData(DataKind::Lettered, 40000, 2)));
    // In the expected text '@' stands for the cabinet's path and each line lacks its "cabx: "
    // prefix; the loop below fills in both. No message may therefore contain an '@' of its own.
    struct Case {
        const char *what;
        std::function<void(CabWritePlan &)> fault;
        const char *expect;
    } cases[] = {
        // Both files lie in the one damaged block: the second is given up.
        {"checksum", [](CabWritePlan &s) { s.faults.badChecksum = true; },
         "@, file first.txt: the cabinet is damaged (a data block, its checksum or an entry is wrong) (CAB_ERROR_CORRUPT 4)\n"
         "@: 1 more file of that folder not extracted"},
        {"version", [](CabWritePlan &s) { s.faults.version = 0x0102; },
         "@: cabinet format version 1.2 is not supported (only 1.3) (CAB_ERROR_VERSION 3)"},
        {"signature", [](CabWritePlan &s) { s.faults.badSignature = true; },
         "@: not a cabinet (no \"MSCF\" header) (CAB_ERROR_NOT_CABINET 2)"},
        {"truncated", [](CabWritePlan &s) { s.faults.truncateAt = 20000; },
         "@: cut short: 20000 bytes of the 40213 its header declares\n"
         "@, file first.txt: the cabinet is damaged (a data block, its checksum or an entry is wrong) (CAB_ERROR_CORRUPT 4)\n"
         "@: 1 more file of that folder not extracted"},
        {"method", [](CabWritePlan &s) {
             // The format defines the methods 0 to 3, so 7 is unknown. The blocks are given ready
             // made, from the two files' bytes joined in folder order, and the method is then the
             // only thing wrong with the cabinet.
             s.folders[0].typeCompress = 7;
             std::vector<uint8_t> all = s.files[0].data;
             all.insert(all.end(), s.files[1].data.begin(), s.files[1].data.end());
             s.folders[0].frames = CabWriteStoredFrames(all);
         }, "@, file first.txt: unknown compression method (CAB_ERROR_METHOD 6)\n"
            "@: 1 more file of that folder not extracted"},
        {"oversize", [](CabWritePlan &s) { s.faults.oversizeBlockBytes = 40; },
         "@, file first.txt: the cabinet is damaged (a data block, its checksum or an entry is wrong) (CAB_ERROR_CORRUPT 4)\n"
         "@: 1 more file of that folder not extracted"},
        // The first entry is whole: its file is extracted.
        {"unterminated", [](CabWritePlan &s) { s.faults.unterminatedName = true; },
         "@: file entry 2 has no terminated name (CAB_ERROR_CORRUPT 4)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each case keeps one case's fault from adding to the next.
        CabWritePlan plan = good;
        c.fault(plan);
        plan.cabinetNames = {std::string(c.what) + ".cab"};
        auto paths = Write(plan);
        Result r = Cabx("-q -d '" + dir + "/out-" + c.what + "' '" + paths[0] + "'");
        EXPECT_EQ(r.status, 1);
        // Each line of the case, "cabx: " before it and the cabinet for '@'.
        std::string expect, lines = std::string(c.expect) + "\n";
        for (char ch : lines) expect += ch == '@' ? paths[0] : std::string(1, ch);
        // The search moves from line start to line start and stops when it steps past the last
        // line end. The "\n" added above is needed for that: without it, npos + 1 would wrap to 0
        // and the loop would start over.
        for (size_t at = 0; at < expect.size(); at = expect.find('\n', at) + 1) expect.insert(at, "cabx: ");
        EXPECT_EQ(r.err, expect);
        // Nothing half written stays behind.
        EXPECT_FALSE(Exists(dir + "/out-" + c.what + "/second.txt"));
    }
    Result r = Cabx("test '" + dir + "/none.cab'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cabx: " + dir + "/none.cab: cannot open: No such file or directory (CAB_ERROR_OPEN_FAILED 1)\n");
}

// Refused names are tried one at a time, each in a cabinet of its own, so that every name has to
// be turned down by itself. Two UTF-8 names follow, and last a name with harmless dots that must
// be extracted.
TEST_F(CabxTest, NamesOutsideTheDestinationAreRefused)
{
    // The kinds mixed here are paths that climb with either separator, rooted paths, drive
    // letters, device prefixes, reserved device names with an extension or trailing blanks and
    // dots, and parts that end in a dot or a blank.
    const char *names[] = {"../evil.txt", "a/../../evil.txt", "a\\..\\..\\evil.txt", "..\\evil.txt", "/tmp/evil.txt",
                           "\\evil.txt", "C:evil.txt", "c:\\evil.txt", "\\\\?\\C:\\evil.txt", "\\\\.\\evil.txt",
                           "..", "sub/..", "CON:", "con.txt", "sub\\Nul . ", "com\xB9.log", "LPT\xB3",
                           "a.", "dir \\x", "x/aux.tar.gz"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        CabWritePlan plan;
        plan.folders.resize(1);
        plan.files.push_back(File(name, MakeData(DataKind::Lettered, 10, 1)));
        plan.cabinetNames = {"bad.cab"};
        auto paths = Write(plan);
        // The destination lies one level inside box, so a name such as ../evil.txt would land in
        // box, where the search below can see it.
        std::string dest = dir + "/box/dest";
        Shell("rm -rf '" + dir + "/box' && mkdir -p '" + dest + "'");
        Result r = Cabx("-d '" + dest + "' '" + paths[0] + "'");
        EXPECT_EQ(r.status, 1);
        // The name as cabx shows names: in UTF-8, the code page's bytes read.
        EXPECT_EQ(r.err.find("cabx: " + paths[0] + ", file " + NameUtf8(name, false) + ": name refused: "), 0u) << r.err;
        // Nothing at all was written, inside or outside.
        Shell("find '" + dir + "/box' -mindepth 1 -not -path '" + dest + "' > '" + dir + "/found'");
        // The search leaves out the destination folder itself but not what is in it, so empty
        // output covers both box and box/dest.
        EXPECT_EQ(ReadAll(dir + "/found"), std::vector<uint8_t>());
        EXPECT_FALSE(Exists("/tmp/evil.txt"));
    }
    // A name stored as UTF-8 is judged in its code page form: COM and a
    // superscript one is a device there too.
    for (const char *name : {"com\xC2\xB9.log", "sub\\LPT\xC2\xB3"}) {
        SCOPED_TRACE(name);
        CabWritePlan plan;
        plan.folders.resize(1);
        plan.files.push_back(File(name, MakeData(DataKind::Lettered, 10, 1)));
        // 0x80 marks the name as UTF-8 and 0x20 is the archive bit. The bytes C2 B9 are then one
        // character, the superscript one that code page 1252 stores as B9.
        plan.files[0].attribs = 0xA0;
        plan.cabinetNames = {"utf8.cab"};
        auto paths = Write(plan);
        Result r = Cabx("-d '" + dir + "/utf8' '" + paths[0] + "'");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.find("cabx: " + paths[0] + ", file " + name + ": name refused: "), 0u) << r.err;
    }
    // Dots that stay inside are fine.
    CabWritePlan plan;
    plan.folders.resize(1);
    // Parts that are a single dot are dropped, and two dots climb only when they are the whole
    // part. The result is a/b..c/..d.
    plan.files.push_back(File("./a/./b..c/..d", MakeData(DataKind::Lettered, 10, 2)));
    plan.cabinetNames = {"ok.cab"};
    auto paths = Write(plan);
    ASSERT_EQ(Cabx("-d '" + dir + "/ok' '" + paths[0] + "'").status, 0);
    EXPECT_EQ(ReadAll(dir + "/ok/a/b..c/..d"), MakeData(DataKind::Lettered, 10, 2));
}

// A next cabinet must be in the same folder.
TEST_F(CabxTest, NextCabinetOutsideTheFolderIsRefused)
{
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.files.push_back(File("big.bin", MakeData(DataKind::Lettered, 50000, 3)));
    // 50000 stored bytes do not fit in 30000, so the file has to continue in the second cabinet
    // and its name gets used.
    plan.maxCabinetSize = 30000;
    plan.cabinetNames = {"one.cab", "../two.cab"};
    std::vector<std::vector<uint8_t>> cabs;
    // The set is built in memory and written out by hand, because the second name points outside
    // the folder of the first.
    ASSERT_TRUE(CabWriteBuild(plan, cabs, nullptr));
    std::ofstream(dir + "/cabs/one.cab", std::ios::binary).write((const char *)cabs[0].data(), cabs[0].size());
    // The second cabinet is really there, at the very place ../two.cab leads to from cabs. The
    // failure can thus come only from the name being refused, not from a missing file.
    std::ofstream(dir + "/two.cab", std::ios::binary).write((const char *)cabs[1].data(), cabs[1].size());
    Result r = Cabx("-d '" + dir + "/out' '" + dir + "/cabs/one.cab'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cabx: " + dir + "/cabs/one.cab, file big.bin: next cabinet name refused: ../two.cab\n");
    EXPECT_FALSE(Exists(dir + "/out/big.bin"));
}

// The decoders' temporary-file request: "*" with 0x8102 gives a real file
// that is already gone from its folder and works for pages of a window.
TEST_F(CabxTest, TemporaryFileForTheQuantumWindow)
{
    std::string tmp = dir + "/tmp";
    Shell("mkdir -p '" + tmp + "'");
    // The host functions are called inside the test process, so the variable has to be set here
    // before the open, and it is removed again at the end for the tests that follow.
    setenv("TMPDIR", tmp.c_str(), 1);
    // Read as a string this is just "*", since the zero after it ends the name; four more bytes
    // follow within the array.
    const char request[6] = {'*', 0, 0, 0, 1, 0};
    int fd = kHostIo.open(request, 0x8102, 0x180);
    ASSERT_NE(fd, -1);
    Shell("ls -A '" + tmp + "' > '" + dir + "/listing'");
    EXPECT_EQ(ReadAll(dir + "/listing"), std::vector<uint8_t>());
    std::vector<uint8_t> page = MakeData(DataKind::Lettered, 4096, 9), back(4096);
    // The file is still empty, so this seeks past its end, and the write that follows leaves a gap
    // before the page. Having written, the position is 12288, which is why the same seek is
    // repeated before reading.
    EXPECT_EQ(kHostIo.seek(fd, 8192, 0), 8192);
    EXPECT_EQ(kHostIo.write(fd, page.data(), 4096), 4096);
    EXPECT_EQ(kHostIo.seek(fd, 8192, 0), 8192);
    EXPECT_EQ(kHostIo.read(fd, back.data(), 4096), 4096);
    EXPECT_EQ(back, page);
    EXPECT_EQ(kHostIo.close(fd), 0);
    // Other names are plain files; "*" with other flags is one too.
    EXPECT_EQ(kHostIo.open("*", 0x8000, 0x180), -1);
    unsetenv("TMPDIR");
}

// Cabinet handles read ahead: whatever the engine's mix of reads and seeks,
// it sees the bytes and positions of the file itself (counted from the
// cabinet's first byte inside a program), across the buffer's pieces.
TEST_F(CabxTest, CabinetReadsSeeTheFileThroughTheReadAhead)
{
    const uint32_t base = 1000, size = 400000;  // more than three pieces
    std::vector<uint8_t> file = MakeData(DataKind::Binary, base + size, 5);
    std::string path = dir + "/inside.exe";
    std::ofstream(path, std::ios::binary).write((const char *)file.data(), file.size());
    HostSetCabinetFolder(-1);
    // Positions on the handle now count from byte 1000 of the file. The setting outlives the
    // handle, so it is cleared again at the end of the test.
    HostSetCabinetBase(path, base);
    int fd = kHostIo.open(path.c_str(), 0, 0);
    ASSERT_NE(fd, -1);
    struct Step {
        char op;  // r: read `n` bytes; s: seek to `n` from `origin`
        int32_t n;
        int origin;
        int32_t expect;  // the count read, or the position
    } steps[] = {
        {'r', 8, 0, 8},
        {'s', 0, CAB_SEEK_CUR, 8},            // a position query keeps what is buffered
        {'r', 7000, 0, 7000},
        {'r', 200000, 0, 200000},             // across a piece, and more than one piece
        {'s', 0, CAB_SEEK_CUR, 207008},
        {'s', -5000, CAB_SEEK_CUR, 202008},   // back into bytes already read
        {'r', 100, 0, 100},
        {'s', 131072, CAB_SEEK_CUR, 333180},  // forward past what is buffered
        {'r', 10, 0, 10},
        {'s', 3, CAB_SEEK_SET, 3},
        {'r', 131072, 0, 131072},
        {'s', -4, CAB_SEEK_END, (int32_t)size - 4},
        {'r', 100, 0, 4},                     // the end of the file
        {'r', 100, 0, 0},
        {'s', 0, CAB_SEEK_CUR, (int32_t)size},
    };
    // This follows the position the handle should have. In the table, 8 + 7000 + 200000 gives
    // 207008; back 5000 is 202008; 100 more bytes and a jump of 131072 give 333180. A new step
    // changes the expected values of the relative steps after it.
    int32_t at = 0;
    std::vector<uint8_t> got;
    for (const Step &st : steps) {
        SCOPED_TRACE(testing::Message() << st.op << " " << st.n << " at " << at);
        if (st.op == 'r') {
            got.assign(st.n, 0);
            ASSERT_EQ(kHostIo.read(fd, got.data(), st.n), st.expect);
            // Only the bytes that were expected are compared, because a read may stop short at the
            // end: after the seek to 399996, a request for 100 returns 4.
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + st.expect, file.begin() + base + at));
            at += st.expect;
        } else {
            ASSERT_EQ(kHostIo.seek(fd, st.n, st.origin), st.expect);
            at = st.expect;
        }
    }
    EXPECT_EQ(kHostIo.close(fd), 0);
    HostSetCabinetBase("", 0);
}



// Each case is checked twice, by the names printed in cabinet order and by the files found on
// disk, so a name printed but not written, or the reverse, is caught.
TEST_F(CabxTest, FiltersCaseAndPipe)
{
    CabWritePlan plan = ThreeFiles();
    auto paths = Write(plan);
    struct Case {
        const char *filters, *expect;
    } cases[] = {
        {"-F '*.dll'", "bin/Tool.dll\n"},
        {"--filter='README.*'", "Readme.TXT\n"},
        {"-F 'bin\\data?.bin'", "bin/data7.bin\n"},
        {"-F 'BIN/*.DLL'", "bin/Tool.dll\n"},
        {"-F '*[0-9].bin' -F '*.txt'", "Readme.TXT\nbin/data7.bin\n"},
        {"-F '*[!0-9].?\?\?'", "Readme.TXT\nbin/Tool.dll\n"},
        {"-F 'bin*' -L", "bin/tool.dll\nbin/data7.bin\n"},
        {"-F 'bin*' -x '*.dll'", "bin/data7.bin\n"},
        {"-x '*.dll' -x '*.txt'", "bin/data7.bin\n"},
        // Members after the cabinet are taken as -F takes its patterns.
        {"-- 'CAB' 'bin/*.dll' readme.txt", "Readme.TXT\nbin/Tool.dll\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filters);
        // The loop variable is a reference into the array, so the pointer difference is the case's
        // index, and every case gets a destination of its own.
        std::string dest = dir + "/f" + std::to_string(&c - cases), args = c.filters;
        // Where the position of the cabinet among the arguments matters, the case holds 'CAB',
        // five characters with its quotes, to be replaced by the path. Otherwise the path goes at
        // the end.
        size_t cab = args.find("'CAB'");
        if (cab != std::string::npos) args.replace(cab, 5, "'" + paths[0] + "'");
        else args += " '" + paths[0] + "'";
        Result r = Cabx("-d '" + dest + "' " + args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.expect);
        Shell("cd '" + dest + "' && find . -type f | sed 's|^./||' | sort > ../found");
        std::string found = Text(ReadAll(dir + "/found")), want = c.expect;
        std::vector<std::string> lines;
        // The expected names are in cabinet order but those found on disk are sorted, so the
        // expected ones are split into lines and sorted before the comparison.
        for (size_t at = 0; at < want.size(); at = want.find('\n', at) + 1) lines.push_back(want.substr(at, want.find('\n', at) - at));
        std::sort(lines.begin(), lines.end());
        std::string sorted;
        for (auto &l : lines) sorted += l + "\n";
        EXPECT_EQ(found, sorted);
    }
    // A pattern or member that matches nothing: said, exit 1, and no
    // destination made when nothing was written.
    Result none = Cabx("-F nothing -d '" + dir + "/none' '" + paths[0] + "' '*.exe'");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    // Each unmatched pattern gets its own line, the -F pattern before the member.
    EXPECT_EQ(none.err, "cabx: nothing: no file of the cabinets matches it\ncabx: *.exe: no file of the cabinets matches it\n");
    EXPECT_FALSE(Exists(dir + "/none"));
    none = Cabx("list '" + paths[0] + "' nothing");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");

    // -p: the contents in cabinet order on stdout, nothing written, nothing else said.
    Result r = Cabx("extract -p -F '*.bin' -F '*.txt' '" + paths[0] + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    // Files 0 and 2 are expected in that order although '*.bin' comes before '*.txt' on the
    // command line: the cabinet decides the order, not the filters.
    std::vector<uint8_t> want = plan.files[0].data;
    want.insert(want.end(), plan.files[2].data.begin(), plan.files[2].data.end());
    EXPECT_EQ(r.out, Text(want));
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(Exists(dir + "/Readme.TXT"));
}

// Two cabinets are first listed together as one JSON array and then extracted together with a
// broken one between them.
TEST_F(CabxTest, SeveralCabinetsAndJson)
{
    CabWritePlan a = ThreeFiles(), b;
    a.folders[1].typeCompress = 0x1003; // listed, not extracted
    a.folders[1].frames = CabWriteStoredFrames(MakeData(DataKind::Lettered, 0, 0));
    // The LZX folder was given no data, so its two files are made empty to agree with it. That
    // also lets the extraction below pass over them without an error line.
    a.files[1].data.clear();
    a.files[2].data.clear();
    a.files[0].attribs = 0x83; // read-only, hidden, UTF-8 name
    a.files[0].name = "caf\xC3\xA9 \"q\".txt";
    a.files[1].date = (uint16_t)(((2004 - 1980) << 9) | (2 << 5) | 29);
    a.files[1].time = (uint16_t)((13 << 11) | (14 << 5) | 29);
    a.cabinetNames = {"a.cab"};
    b.folders.resize(1);
    b.folders[0].typeCompress = 1;
    // The byte EF is one letter in code page 1252. Since this entry does not carry the UTF-8 bit,
    // both the JSON text and the extracted file name must show it converted, as C3 AF.
    b.files.push_back(File("na\xEFve.txt", MakeData(DataKind::Lettered, 40000, 4))); // code page 1252
    b.files.push_back(File("second", MakeData(DataKind::Lettered, 10, 5)));
    b.cabinetNames = {"b.cab"};
    std::string pa = Write(a)[0], pb = Write(b)[0];
    Result r = Cabx("list --json -F '*.txt' '" + pa + "' '" + pb + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // An uncompressed folder has null for its window, while MSZIP reports 15, as its window is
    // 32768 bytes, or 2 to the 15th.
    EXPECT_EQ(r.out,
              "[\n"
              "  {\"cabinet\": \"" + pa + "\", \"name\": \"caf\xC3\xA9 \\\"q\\\".txt\", \"size\": 300, \"datetime\": "
              "\"2025-01-01T12:00:00\", \"attributes\": [\"readonly\", \"hidden\", \"utf8\"], \"folder\": 0, "
              "\"continued\": null, \"method\": \"none\", \"window\": null, \"offset\": 0},\n"
              "  {\"cabinet\": \"" + pb + "\", \"name\": \"na\xC3\xAFve.txt\", \"size\": 40000, \"datetime\": "
              "\"2025-01-01T12:00:00\", \"attributes\": [\"archive\"], \"folder\": 0, \"continued\": null, "
              "\"method\": \"mszip\", \"window\": 15, \"offset\": 0}\n"
              "]\n");
    r = Cabx("list --json -F '*.dll' '" + pa + "'");
    EXPECT_NE(r.out.find("\"name\": \"bin\\\\Tool.dll\", \"size\": 0, \"datetime\": \"2004-02-29T13:14:58\""),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"method\": \"lzx\", \"window\": 16, \"offset\": 0}"), std::string::npos) << r.out;
    // When nothing matches, the output is still a complete JSON array, so a program reading it
    // does not have to handle empty input.
    EXPECT_EQ(Cabx("list --json -F none '" + pa + "'").out, "[]\n");

    // Extracting both: every file, the second cabinet too after a bad one;
    // the status tells of the bad one.
    std::string bad = dir + "/cabs/bad.cab";
    WriteFile(bad, MakeData(DataKind::Lettered, 100, 9));
    // The broken cabinet stands in the middle, so the file checks below show that the one after it
    // was still processed, while the exit status keeps the failure.
    r = Cabx("-q -d '" + dir + "/out' '" + pb + "' '" + bad + "' '" + pa + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cabx: " + bad + ": not a cabinet (no \"MSCF\" header) (CAB_ERROR_NOT_CABINET 2)\n");
    EXPECT_EQ(ReadAll(dir + "/out/second"), b.files[1].data);
    EXPECT_EQ(ReadAll(dir + "/out/na\xC3\xAFve.txt"), b.files[0].data);
    EXPECT_EQ(ReadAll(dir + "/out/caf\xC3\xA9 \"q\".txt"), a.files[0].data);
}

// Mistakes on the command line end with status 2 and a hint about --help, which sets them apart
// from the status 1 of a cabinet that fails. Nothing may go to stdout in those cases.
TEST_F(CabxTest, UsageHelpAndVersion)
{
    CabWritePlan plan = ThreeFiles();
    std::string cab = Write(plan)[0];
    struct Case {
        const char *args, *message;
    } cases[] = {
        {"-k 'CAB'", "unknown option '-k'"},
        {"lsit 'CAB'", "unknown verb 'lsit' (list, extract or test)"},
        {"- -", "standard input ('-') can be read only once"},
        {"--frobnicate 'CAB'", "unknown option '--frobnicate'"},
        {"", "no cabinet given"},
        {"list", "no cabinet given"},
        {"-d", "option '-d' needs a value"},
        {"'CAB' --filter", "option '--filter' needs a value"},
        {"--quiet=yes 'CAB'", "option '--quiet' takes no value"},
        {"extract --json 'CAB'", "--json belongs to list"},
        {"test -p 'CAB'", "--pipe belongs to extract"},
        {"-p -d out 'CAB'", "--pipe and --directory exclude each other"},
        {"list -d out 'CAB'", "--directory belongs to extract"},
    };
    for (const Case &c : cases) {
        std::string args = c.args;
        // Only the three letters are replaced and the quotes around them stay, so the shell still
        // sees the path as one word.
        size_t at = args.find("CAB");
        if (at != std::string::npos) args.replace(at, 3, cab);
        SCOPED_TRACE(args);
        Result r = Cabx(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "cabx: " + std::string(c.message) + "\nTry 'cabx --help' for more information.\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(Exists(dir + "/out"));
    // Options after the cabinet and after "--": a cabinet named like an option.
    Shell("cp '" + cab + "' '" + dir + "/-q'");
    Result r = Cabx("list -- '" + dir + "/-q'");
    EXPECT_EQ(r.status, 0) << r.err;
    r = Cabx("'" + cab + "' -q -d '" + dir + "/late'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Exists(dir + "/late/bin/Tool.dll"));

    Result help = Cabx("--help");
    EXPECT_EQ(help.status, 0);
    // The test calls the tool's own HelpText, so this compares what the program prints with the
    // function and not with a copy of the text.
    EXPECT_EQ(help.out, HelpText());
    EXPECT_EQ(Cabx("-h").out, help.out);
    Result version = Cabx("-V");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("cabx ", 0), 0u);
    EXPECT_EQ(Cabx("--version").out, version.out);
}

// Every option is defined once, in the table: --help lists each (and says
// which form is the old one), the manual page's OPTIONS section is the one
// the table makes, and each option's short and long forms parse alike.
TEST(CabxOptions, TheTableIsTheParserTheHelpAndTheManual)
{
    std::string help = HelpText();
    EXPECT_NE(help.find("The old form \"cabx extract CABINET DIR\""), std::string::npos);
    std::string manual = Text(ReadAll(CABX_MANUAL));
    size_t begin = manual.find(kManualOptionsBegin), end = manual.find(kManualOptionsEnd);
    // Both markers must be found before the positions are used: substr throws when the start lies
    // past the end of the text.
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    begin += strlen(kManualOptionsBegin);
    EXPECT_EQ(manual.substr(begin, end - begin), ManualOptions())
        << "rewrite it: build/native/tools/cabx/cabx_manual tools/cabx/cabx.1";
    // What the parser made of argv, in words.
    auto parse = [](std::vector<std::string> args, int *status) {
        // The program's name has to be in place before the pointers are taken, since an insertion
        // would move the strings they point to. The vector is a copy owned by this call, so the
        // pointers stay valid while ParseOptions runs.
        args.insert(args.begin(), "cabx");
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(&a[0]);
        CabxOptions o;
        std::vector<std::string> operands;
        *status = ParseOptions((int)argv.size(), argv.data(), o, operands);
        // Everything the parser set is joined into one string, so two results can be compared at
        // once: "-d v" gives "v|00000000", while no arguments give "|00000000".
        std::string seen = o.directory + "|";
        for (const std::string &f : o.filters) seen += f + ",";
        for (const std::string &x : o.excludes) seen += x + ";";
        for (bool flag : {o.pipe, o.lowercase, o.quiet, o.json, o.allowOverlap, o.neverOverwrite, o.help, o.version})
            seen += flag ? '1' : '0';
        return seen;
    };
    int status;
    const std::string none = parse({}, &status);
    for (size_t i = 0; i < kCabxOptionCount; i++) {
        const CabxOption &option = kCabxOptions[i];
        SCOPED_TRACE(option.longName);
        std::string longForm = std::string("--") + option.longName;
        // An option without a short form is indented by four blanks, the width of "-x, ", so the
        // long names line up in the help.
        EXPECT_NE(help.find((option.shortName ? std::string("-") + option.shortName + ", " : "    ") + longForm),
                  std::string::npos);
        std::vector<std::vector<std::string>> forms;
        // An option with a value has up to four spellings: "--name v", "--name=v", "-n v" and
        // "-nv". One without a value has at most two.
        if (option.value) {
            forms = {{longForm, "v"}, {longForm + "=v"}};
            if (option.shortName) forms.push_back({std::string("-") + option.shortName, "v"});
            if (option.shortName) forms.push_back({std::string("-") + option.shortName + "v"});
        } else {
            forms = {{longForm}};
            if (option.shortName) forms.push_back({std::string("-") + option.shortName});
        }
        std::string first = parse(forms[0], &status);
        EXPECT_EQ(status, 0);
        // The result must differ from that of an empty command line. Otherwise an option in the
        // table that the parser accepts but does nothing with would pass, as all its forms would
        // agree.
        EXPECT_NE(first, none);
        for (const auto &form : forms) {
            EXPECT_EQ(parse(form, &status), first) << form[0];
            EXPECT_EQ(status, 0);
        }
        parse({option.value ? longForm : longForm + "=v"}, &status); // a value missing, or one not taken
        EXPECT_EQ(status, 2);
    }
}

// Existing files are replaced through a rename: a link at the destination
// is replaced, never written through; a folder that is a link is refused;
// a file that fails keeps its old contents.
TEST_F(CabxTest, ExistingFilesAreReplacedSafely)
{
    CabWritePlan plan = ThreeFiles();
    std::string cab = Write(plan)[0];
    std::string dest = dir + "/dest", outside = dir + "/outside";
    // The destination already holds Readme.TXT as a link to a file outside. Writing through the
    // link would change the word "keep" in that file.
    Shell("mkdir -p '" + dest + "' '" + outside + "/bin' && echo keep > '" + outside + "/target' && ln -s '" +
          outside + "/target' '" + dest + "/Readme.TXT'");
    Result r = Cabx("-q -F '*.TXT' -d '" + dest + "' '" + cab + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Text(ReadAll(outside + "/target")), "keep\n");
    struct stat st;
    // lstat looks at the entry itself, where stat would follow a link and report a regular file
    // even if the link were still there.
    ASSERT_EQ(lstat((dest + "/Readme.TXT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadAll(dest + "/Readme.TXT"), plan.files[0].data);

    // Now a folder on the way is the link. The name bin\Tool.dll itself is harmless, so this has
    // to be noticed while entering the folder.
    Shell("ln -s '" + outside + "/bin' '" + dest + "/bin'");
    r = Cabx("-q -F 'bin*' -d '" + dest + "' '" + cab + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("cabx: " + cab + ", file bin\\Tool.dll: cannot enter folder bin (a link or not a folder)"), 0u)
        << r.err;
    Shell("ls -A '" + outside + "/bin' > '" + dir + "/listing'");
    EXPECT_EQ(Text(ReadAll(dir + "/listing")), "");

    CabWritePlan broken = plan;
    broken.faults.badChecksum = true;
    broken.cabinetNames = {"broken.cab"};
    std::string bad = Write(broken)[0];
    WriteFile(dest + "/old", {});
    // The link gives way to a real folder with an old file in it, so this time the failure comes
    // from the damaged data and not from the path.
    Shell("rm '" + dest + "/bin' && mkdir '" + dest + "/bin' && echo old > '" + dest + "/bin/Tool.dll'");
    r = Cabx("-q -d '" + dest + "' '" + bad + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Text(ReadAll(dest + "/bin/Tool.dll")), "old\n");
    Shell("ls -A '" + dest + "' '" + dest + "/bin' > '" + dir + "/listing'");
    // The exact listing shows that the failed run neither added files nor left temporary ones, and
    // that the unrelated file "old" was not touched.
    EXPECT_EQ(Text(ReadAll(dir + "/listing")), dest + ":\nReadme.TXT\nbin\nold\n\n" + dest + "/bin:\nTool.dll\n");
}

// As built, a, b and c take bytes 0-99, 100-199 and 200-299 of folder 0. Each case moves b and c
// by rewriting the offsets in their entries, leaving the data as it is.
TEST_F(CabxTest, OverlappingEntriesAreRefused)
{
    CabWritePlan plan;
    plan.folders.resize(2);
    plan.files.push_back(File("a", MakeData(DataKind::Lettered, 100, 1)));
    plan.files.push_back(File("b", MakeData(DataKind::Lettered, 100, 2)));
    plan.files.push_back(File("c", MakeData(DataKind::Lettered, 100, 3)));
    plan.files.push_back(File("other", MakeData(DataKind::Lettered, 100, 4), 1));
    std::vector<std::vector<uint8_t>> built;
    ASSERT_TRUE(CabWriteBuild(plan, built, nullptr));
    // The count covers every entry that overlaps another, while the message names only the first
    // pair. With all three at offset 0 that is 3 entries but still a and b. Ranges include their
    // last byte: offset 50 and size 100 read as 50-149.
    struct Case {
        const char *what;
        uint32_t offsetOfB, offsetOfC;
        const char *message;
    } cases[] = {
        {"duplicate", 0, 200, "2 file entries overlap in their folders' data, first \"a\" (bytes 0-99) and \"b\" (bytes 0-99) in folder 0"},
        {"partial", 50, 200, "2 file entries overlap in their folders' data, first \"a\" (bytes 0-99) and \"b\" (bytes 50-149) in folder 0"},
        {"all", 0, 0, "3 file entries overlap in their folders' data, first \"a\" (bytes 0-99) and \"b\" (bytes 0-99) in folder 0"},
        {"by one", 1, 150, "2 file entries overlap in their folders' data, first \"a\" (bytes 0-99) and \"b\" (bytes 1-100) in folder 0"},
        {"later pair", 200, 250, "2 file entries overlap in their folders' data, first \"b\" (bytes 200-299) and \"c\" (bytes 250-349) in folder 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> cab = built[0];
        SetEntryOffset(cab, 1, c.offsetOfB);
        SetEntryOffset(cab, 2, c.offsetOfC);
        std::string path = dir + "/cabs/" + c.what + ".cab";
        WriteFile(path, cab);
        for (const char *verb : {"extract", "test"}) {
            // The option -d belongs to extract, so for test this first result is thrown away and
            // the command is run again without it.
            Result r = Cabx(std::string(verb) + " -d '" + dir + "/out' '" + path + "'");
            if (std::string(verb) == "test") r = Cabx("test '" + path + "'");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err.find("cabx: " + path + ": " + c.message), 0u) << r.err;
            EXPECT_NE(r.err.find("--allow-overlap"), std::string::npos);
            EXPECT_FALSE(Exists(dir + "/out/a"));
            // This file is in folder 1 and overlaps nothing. Its absence shows that the whole
            // cabinet is refused, not just the entries concerned.
            EXPECT_FALSE(Exists(dir + "/out/other"));
        }
    }
    // Entries that only touch, and empty files anywhere, are no overlap.
    std::vector<uint8_t> cab = built[0];
    CabWritePlan touching = plan;
    touching.files.push_back(File("empty1", {}));
    touching.files.push_back(File("empty2", {}));
    touching.cabinetNames = {"touching.cab"};
    std::string ok = Write(touching)[0];
    EXPECT_EQ(Cabx("test -q '" + ok + "'").status, 0);

    // --allow-overlap extracts them: b is the folder's bytes 50-149.
    SetEntryOffset(cab, 1, 50);
    std::string path = dir + "/cabs/allowed.cab";
    WriteFile(path, cab);
    Result r = Cabx("-q --allow-overlap -d '" + dir + "/allowed' '" + path + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // With b moved to offset 50, its 100 bytes are the last 50 of a followed by the first 50 of
    // what was b.
    std::vector<uint8_t> want(plan.files[0].data.begin() + 50, plan.files[0].data.end());
    want.insert(want.end(), plan.files[1].data.begin(), plan.files[1].data.begin() + 50);
    EXPECT_EQ(ReadAll(dir + "/allowed/b"), want);
    EXPECT_EQ(ReadAll(dir + "/allowed/other"), plan.files[3].data);
}

// A program image with a cabinet behind it, and programs whose "MSCF" is
// not a cabinet.
TEST_F(CabxTest, SelfExtractingPrograms)
{
    CabWritePlan plan = ThreeFiles();
    std::vector<std::vector<uint8_t>> built;
    ASSERT_TRUE(CabWriteBuild(plan, built, nullptr));
    const std::vector<uint8_t> &cab = built[0];
    std::vector<uint8_t> image = MakeData(DataKind::Lettered, 30000, 7);
    image[0] = 'M', image[1] = 'Z';
    // Overwrites bytes of the image in place and does not make it longer, so every piece has to
    // fit within its 30000 bytes.
    auto plant = [&](size_t at, const std::vector<uint8_t> &bytes) { std::copy(bytes.begin(), bytes.end(), image.begin() + at); };
    plant(1000, {'M', 'S', 'C', 'F'});                                   // four stray bytes
    plant(5000, std::vector<uint8_t>(cab.begin(), cab.begin() + 200));   // a header cut off from its cabinet
    std::vector<uint8_t> lying(cab.begin(), cab.begin() + 36);           // a header whose fields lie
    // Bytes 8 to 11 of the header hold the cabinet's size, lowest byte first. 16 is less than the
    // 36 bytes of the header itself, so the claim cannot be true.
    lying[8] = 0x10, lying[9] = 0, lying[10] = 0, lying[11] = 0;         // cbCabinet 16
    plant(9000, lying);

    std::vector<uint8_t> program = image;
    // The real cabinet starts at 30000, behind the three false ones at 1000, 5000 and 9000. A
    // search that stopped at the first "MSCF" would not reach it.
    program.insert(program.end(), cab.begin(), cab.end());
    program.insert(program.end(), {'s', 'i', 'g'}); // trailing bytes after the cabinet
    WriteFile(dir + "/prog.exe", program);
    WriteFile(dir + "/stray.exe", image);

    Result r = Cabx("list '" + dir + "/prog.exe'");
    ASSERT_EQ(r.status, 0) << r.err;
    // The plain cabinet gives the same listing, so nothing in it may depend on where in the file
    // the cabinet was found.
    EXPECT_EQ(r.out, Cabx("list '" + Write(plan)[0] + "'").out);
    r = Cabx("-q -d '" + dir + "/out' '" + dir + "/prog.exe'");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectExtracted(plan, dir + "/out");

    // Behind a long image full of "MSCF", with its header across the
    // boundary of the 1 MiB pieces the search reads.
    std::vector<uint8_t> large(1048576 - 20);
    // The image is 20 bytes short of 1 MiB, so the cabinet's 36-byte header has 20 bytes in the
    // first piece and 16 in the next. Almost every fourth byte before it begins another false
    // signature.
    for (size_t i = 0; i + 4 <= large.size(); i += 4) memcpy(&large[i], "MSCF", 4);
    large[0] = 'M', large[1] = 'Z';
    large.insert(large.end(), cab.begin(), cab.end());
    WriteFile(dir + "/large.exe", large);
    r = Cabx("list '" + dir + "/large.exe'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Cabx("list '" + dir + "/prog.exe'").out);

    for (const char *verb : {"list", "test", "extract"}) {
        r = Cabx(std::string(verb) + " '" + dir + "/stray.exe'");
        EXPECT_EQ(r.status, 1) << verb;
        EXPECT_EQ(r.err, "cabx: " + dir + "/stray.exe: a program that carries no cabinet (CAB_ERROR_NOT_CABINET 2)\n");
        EXPECT_EQ(r.out, "");
    }
}

// The built setup.exe: its cabinet, found at its own offset, is the
// payload cabinet it was assembled from.
TEST_F(CabxTest, TheSetupProgram)
{
    std::string build = SCRIVLET_WINDOWS_BUILD;
    std::string setup = build + "/setup.exe", payload = build + "/sample/payload.cab";
    if (build.empty() || !Exists(setup) || !Exists(payload)) SCRIVLET_REQUIRE_INPUT(false, "a Windows build with setup.exe");
    Result fromSetup = Cabx("list --json '" + setup + "'"), fromCab = Cabx("list --json '" + payload + "'");
    ASSERT_EQ(fromSetup.status, 0) << fromSetup.err;
    std::string a = fromSetup.out, b = fromCab.out;
    // The "cabinet" field holds the path of the file that was listed, which differs between the
    // two. Each pass cuts one such field out, through the quote, comma and blank that end it,
    // until none is left.
    for (std::string *text : {&a, &b})
        for (size_t at; (at = text->find("\"cabinet\": \"")) != std::string::npos;)
            text->erase(at, text->find("\", ", at) + 3 - at);
    EXPECT_EQ(a, b);
    EXPECT_NE(a.find("\"name\": \"scrivlet.exe\""), std::string::npos);
    Result t = Cabx("test '" + setup + "'");
    EXPECT_EQ(t.status, 0) << t.err;
    // This is the number of files in the payload, so it has to be changed whenever the payload
    // gains or loses one.
    EXPECT_NE(t.out.find(": 29 files"), std::string::npos) << t.out;
    ASSERT_EQ(Cabx("-q -d '" + dir + "/s' '" + setup + "'").status, 0);
    ASSERT_EQ(Cabx("-q -d '" + dir + "/c' '" + payload + "'").status, 0);
    // diff -r returns 0 only if both trees have the same names and the same contents.
    EXPECT_EQ(Shell("diff -r '" + dir + "/s' '" + dir + "/c'"), 0);
}

// A set in a folder whose path is longer than the engine's 256-character
// cabinet path.
TEST_F(CabxTest, CabinetsInDeepFolders)
{
    // Each round adds 61 characters, so six rounds make the path 366 longer. The parts are kept to
    // 60 characters because file systems limit a single name, commonly to 255.
    std::string deep = dir;
    while (deep.size() < dir.size() + 320) deep += "/" + std::string(60, 'd');
    ASSERT_EQ(Shell("mkdir -p '" + deep + "'"), 0);
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.folders[0].typeCompress = 1;
    for (int i = 0; i < 4; i++) plan.files.push_back(File("f" + std::to_string(i), MakeData(DataKind::Lettered, 20000, i)));
    plan.maxCabinetSize = 30000;
    std::vector<std::string> paths;
    std::string error;
    // The set is written straight into the deep folder, since the fixture's Write uses the cabs
    // folder of the test.
    ASSERT_TRUE(CabWriteFiles(plan, deep, paths, &error)) << error;
    ASSERT_GE(paths.size(), 2u);
    ASSERT_GT(paths[0].size(), 300u);
    Result r = Cabx("-q -d '" + deep + "/out' '" + paths[0] + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectExtracted(plan, deep + "/out");
    r = Cabx("test '" + paths[0] + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    // The same cabinet is also opened by its bare name from inside the folder, where the argument
    // is short though the full path is not.
    Shell("cd '" + deep + "' && " + CABX_PATH + " list cab1.cab > '" + dir + "/listing' 2>&1");
    EXPECT_NE(Text(ReadAll(dir + "/listing")).find("f0"), std::string::npos);
}

// Runs cabx with stdout and stderr on a terminal; all it printed.
std::string OnTerminal(const std::string &args)
{
    int master;
    // The child gets the terminal as its stdin, stdout and stderr, and the parent reads from the
    // master end whatever is printed there.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        // Going through the shell lets the arguments hold quotes, pipes and redirections, which
        // the test below relies on.
        execl("/bin/sh", "sh", "-c", (std::string(CABX_PATH) + " " + args).c_str(), (char *)nullptr);
        // Reached only if the shell could not be started. Leaving with _exit keeps the child from
        // running on as a second copy of the test program.
        _exit(127);
    }
    std::string out;
    char buffer[4096];
    // Reading comes before waiting, since a child with much to print would block on a full
    // terminal buffer. On Linux the read fails once the other end is closed, so the loop ends on
    // an error as well as on 0.
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    close(master);
    int status;
    waitpid(pid, &status, 0);
    return out;
}

TEST_F(CabxTest, ProgressOnlyOnATerminal)
{
    CabWritePlan plan;
    plan.folders.resize(1);
    // Five files of 2 << 20 bytes make exactly 10 MiB, which is where the 10.0 and the 5 in the
    // expected text come from.
    for (int i = 0; i < 5; i++) plan.files.push_back(File("big" + std::to_string(i), MakeData(DataKind::Lettered, 2 << 20, i)));
    std::string cab = Write(plan)[0];
    std::string shown = OnTerminal("-d '" + dir + "/t' '" + cab + "'");
    // The carriage return takes the cursor back to the start of the line, so each new state is
    // drawn over the last.
    EXPECT_NE(shown.find("\rcabx: "), std::string::npos) << shown;
    EXPECT_NE(shown.find("10.0 of 10.0 MiB, 5 of 5 files"), std::string::npos) << shown;
    EXPECT_NE(shown.find("big4"), std::string::npos);
    EXPECT_NE(OnTerminal("test '" + cab + "'").find("10.0 of 10.0 MiB, 5 of 5 files"), std::string::npos);
    // Never with -q, with -p, or when stdout is a pipe.
    for (const char *quiet : {"-q -d '%s/q' ", "-p ", "-d '%s/piped' "}) {
        // The folder is filled in where the pattern has a %s. "-p " has none, and snprintf ignores
        // an argument that is left over.
        char args[1024];
        snprintf(args, sizeof args, quiet, dir.c_str());
        std::string command = std::string(args) + "'" + cab + "'";
        // The pipe takes only stdout away from the terminal; stderr stays on it, and what cat
        // passes on is captured too. Progress on either stream would therefore be seen.
        if (std::string(quiet).find("piped") != std::string::npos) command += " | cat";
        // The files' contents are thrown away so that only what cabx itself says is searched, as
        // stderr still goes to the terminal.
        if (std::string(quiet) == "-p ") command += " > /dev/null";
        SCOPED_TRACE(command);
        EXPECT_EQ(OnTerminal(command).find("MiB"), std::string::npos);
    }
}

// The pattern rules at their edges: sets with ']' or '-' in them, an
// unclosed '[', stars that must back off.
TEST(GlobMatch, Table)
{
    // A ']' directly after '[' or '[!' is a member of the set, a '-' at the end stands for itself,
    // and a '[' that is not closed is an ordinary character. For "a*b*c" on "aXbYbZc", the second
    // star takes "YbZ" to reach the c; without a final c there is no match.
    struct Case {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"*", "", true},          {"*", "a\\b", true},       {"?", "", false},         {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false}, {"*.txt", "A.TXT", true},   {"*.txt", "a.txt.gz", false}, {"[]]x", "]x", true},
        {"[!]]x", "]x", false},   {"[!]]x", "ax", true},       {"[a-]", "-", true},      {"[a-c]", "B", true},
        {"[a-c]", "d", false},    {"[^a]", "b", true},         {"[", "[", true},         {"[ab", "[ab", true},
        {"a/b", "a\\b", true},    {"a\\b", "a/b", true},       {"[/]", "\\", true},      {"**?", "x", true},
        {"*x", "xxxy", false},    {"\xe9*", "\xC9", false},    // letter case of ASCII only
    };
    for (const Case &c : cases) EXPECT_EQ(GlobMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

} // namespace
