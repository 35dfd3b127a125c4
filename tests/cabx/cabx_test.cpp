// cabx as a user runs it: cabinets from the writer, extracted by the tool
// and compared byte for byte with what the writer was given; its error
// lines; names that would leave the destination.
#include "cab.h"
#include "cabwrite.h"
#include "decoder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

extern const CabIo kHostIo;

namespace {

std::vector<uint8_t> Pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> out(size);
    uint32_t x = seed + 7;
    for (size_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345u;
        out[i] = (i % 3) ? (uint8_t)('a' + (x >> 16) % 7) : (uint8_t)(x >> 16);
    }
    return out;
}

CabWriteFile File(const std::string &name, std::vector<uint8_t> data, int folder = 0)
{
    CabWriteFile f;
    f.name = name;
    f.data = std::move(data);
    f.folder = folder;
    return f;
}

std::vector<uint8_t> ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

struct Result {
    int status;
    std::string out, err;
};

class CabxTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
        dir = std::string(CABX_TEST_TMP) + "/" + info->name();
        Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "/cabs'");
    }

    static int Shell(const std::string &command) { return system(command.c_str()); }

    Result Cabx(const std::string &args)
    {
        std::string out = dir + "/stdout", err = dir + "/stderr";
        int rc = Shell(std::string(CABX_PATH) + " " + args + " >'" + out + "' 2>'" + err + "'");
        std::vector<uint8_t> o = ReadAll(out), e = ReadAll(err);
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, std::string(o.begin(), o.end()), std::string(e.begin(), e.end())};
    }

    std::vector<std::string> Write(const CabWriteSpec &spec)
    {
        std::vector<std::string> paths;
        std::string error;
        EXPECT_TRUE(CabWriteFiles(spec, dir + "/cabs", paths, &error)) << error;
        return paths;
    }

    // Every file of spec is in dest with its bytes; names use '\' as the
    // cabinet does.
    void ExpectExtracted(const CabWriteSpec &spec, const std::string &dest)
    {
        for (const CabWriteFile &f : spec.files) {
            std::string name = f.name;
            for (char &c : name)
                if (c == '\\') c = '/';
            EXPECT_EQ(ReadAll(dest + "/" + name), f.data) << f.name;
        }
    }
};

bool MszipBuilt()
{
    uint32_t out = 32768, in = 0;
    return MszipCreate(&out, nullptr, nullptr, &in, nullptr) == DEC_OK;
}

TEST_F(CabxTest, ExtractRestoresNamesTimesAndReadOnly)
{
    CabWriteSpec spec;
    spec.folders.resize(2);
    spec.files.push_back(File("readme.txt", Pattern(100, 1)));
    spec.files.push_back(File("sub\\deeper\\data.bin", Pattern(80000, 2)));
    spec.files.push_back(File("empty.txt", {}, 1));
    spec.files.push_back(File("locked.txt", Pattern(5000, 3), 1));
    spec.files[3].attribs = 0x21;
    spec.files[1].date = (uint16_t)(((2004 - 1980) << 9) | (2 << 5) | 29); // 2004-02-29
    spec.files[1].time = (uint16_t)((13 << 11) | (14 << 5) | (58 / 2));   // 13:14:58
    auto paths = Write(spec);
    std::string dest = dir + "/out";
    // No verb: extract; -d makes the folder with its parents.
    Result r = Cabx("-d '" + dest + "' '" + paths[0] + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "readme.txt\nsub/deeper/data.bin\nempty.txt\nlocked.txt\n");
    ExpectExtracted(spec, dest);

    struct stat st;
    ASSERT_EQ(stat((dest + "/sub/deeper/data.bin").c_str(), &st), 0);
    struct tm t = {};
    t.tm_year = 104, t.tm_mon = 1, t.tm_mday = 29, t.tm_hour = 13, t.tm_min = 14, t.tm_sec = 58, t.tm_isdst = -1;
    EXPECT_EQ(st.st_mtime, mktime(&t));
    ASSERT_EQ(stat((dest + "/locked.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_EQ(stat((dest + "/readme.txt").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0200, 0u);

    // A second run replaces the files, the read-only one included (the
    // older form "extract CABINET DIR" with an existing folder), and leaves
    // no temporary file behind.
    r = Cabx("extract '" + paths[0] + "' '" + dest + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    ExpectExtracted(spec, dest);
    Shell("ls -A '" + dest + "' > '" + dir + "/listing'");
    std::vector<uint8_t> listing = ReadAll(dir + "/listing");
    EXPECT_EQ(std::string(listing.begin(), listing.end()), "empty.txt\nlocked.txt\nreadme.txt\nsub\n");
}

TEST_F(CabxTest, ExtractFollowsTheSet)
{
    CabWriteSpec spec;
    spec.folders.resize(3);
    spec.folders[1].typeCompress = 0;
    for (int i = 0; i < 9; i++) spec.files.push_back(File("f" + std::to_string(i) + ".bin", Pattern(3000 + 9000 * i, i), i / 4));
    spec.maxCabinetSize = 30000;
    spec.cabinetNames = {"disk1.cab", "disk2.cab", "disk3.cab", "disk4.cab", "disk5.cab", "disk6.cab", "disk7.cab", "disk8.cab", "disk9.cab"};
    spec.dataReserveSize = 2;
    auto paths = Write(spec);
    ASSERT_GE(paths.size(), 4u);
    Result r = Cabx("-q -d '" + dir + "/out' '" + paths[0] + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    ExpectExtracted(spec, dir + "/out");

    // Started from the second part (which holds the end of a file begun in
    // the first): the error names the part to start from, and nothing is
    // written. Listing it works, with the same note.
    r = Cabx("-d '" + dir + "/from2' '" + paths[1] + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cabx: " + paths[1] + ": this cabinet is a later part of a set (\"f0.bin\" begins in disk1.cab): "
                     "start from disk1.cab\n");
    EXPECT_FALSE(Exists(dir + "/from2/f2.bin"));
    r = Cabx("list '" + paths[2] + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("start from disk1.cab"), std::string::npos) << r.err;

    // The names inside the cabinets are found in any letter case.
    for (size_t i = 1; i < paths.size(); i++) {
        std::string base = paths[i].substr(paths[i].rfind('/') + 1);
        for (char &c : base) c = (char)toupper((unsigned char)c);
        ASSERT_EQ(rename(paths[i].c_str(), (dir + "/cabs/" + base).c_str()), 0);
    }
    r = Cabx("test -q '" + paths[0] + "'");
    EXPECT_EQ(r.status, 0) << r.err;

    // Without a part of the set: the error names the one missing, before
    // anything is written.
    unlink((dir + "/cabs/DISK3.CAB").c_str());
    r = Cabx("-d '" + dir + "/out2' '" + paths[0] + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cabx: " + paths[2] + ": the next part of the set (named by DISK2.CAB) is missing: cannot open: "
                     "No such file or directory (CAB_ERROR_OPEN_FAILED 1)\n");
    EXPECT_FALSE(Exists(dir + "/out2/f0.bin"));
}

TEST_F(CabxTest, MszipRoundTrip)
{
    if (!MszipBuilt()) GTEST_SKIP() << "the MSZIP decoder is not built yet";
    CabWriteSpec spec;
    spec.folders.resize(2);
    spec.folders[0].typeCompress = 1;
    spec.folders[1].typeCompress = 1;
    spec.folders[1].mszipIndependent = true;
    spec.folders[1].mszipLevel = 9;
    for (int i = 0; i < 6; i++) spec.files.push_back(File("m" + std::to_string(i), Pattern(20000 * i + 1, i), i % 2));
    auto paths = Write(spec);
    Result r = Cabx("-d '" + dir + "/out' '" + paths[0] + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectExtracted(spec, dir + "/out");
}

TEST_F(CabxTest, ListLines)
{
    CabWriteSpec spec;
    spec.folders.resize(2);
    spec.folders[1].typeCompress = 0x1003;
    spec.folders[1].frames = CabWriteStoredFrames(Pattern(10, 1));
    spec.files.push_back(File("a.txt", Pattern(1234, 5)));
    spec.files[0].attribs = 0x67;
    spec.files.push_back(File("dir\\b.bin", Pattern(10, 1), 1));
    spec.files[1].date = (uint16_t)(((1999 - 1980) << 9) | (12 << 5) | 31);
    spec.files[1].time = (uint16_t)((23 << 11) | (59 << 5) | 29);
    auto paths = Write(spec);
    Result r = Cabx("list '" + paths[0] + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "      1234  2025-01-01 12:00:00  rhsax      0  none        a.txt\n"
                     "        10  1999-12-31 23:59:58  ---a-      1  lzx:16      dir\\b.bin\n");
}

TEST_F(CabxTest, TestWritesNothing)
{
    CabWriteSpec spec;
    spec.folders.resize(1);
    spec.files.push_back(File("x.bin", Pattern(70000, 4)));
    auto paths = Write(spec);
    Shell("cd '" + dir + "' && " + CABX_PATH + " test cabs/cab1.cab > test.out 2>&1");
    std::vector<uint8_t> said = ReadAll(dir + "/test.out");
    EXPECT_EQ(std::string(said.begin(), said.end()), "cabs/cab1.cab: 1 files, 70000 bytes: all good\n");
    EXPECT_FALSE(Exists(dir + "/x.bin"));
    Result r = Cabx("test -q '" + paths[0] + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
}

TEST_F(CabxTest, ErrorLines)
{
    CabWriteSpec good;
    good.folders.resize(1);
    good.files.push_back(File("first.txt", Pattern(100, 1)));
    good.files.push_back(File("second.txt", Pattern(40000, 2)));
    struct Case {
        const char *what;
        std::function<void(CabWriteSpec &)> fault;
        const char *expect;
    } cases[] = {
        {"checksum", [](CabWriteSpec &s) { s.faults.badChecksum = true; },
         "%s, file first.txt: the cabinet is damaged (a data block, its checksum or an entry is wrong) (CAB_ERROR_CORRUPT 4)"},
        {"version", [](CabWriteSpec &s) { s.faults.version = 0x0102; },
         "%s: cabinet format version 1.2 is not supported (only 1.3) (CAB_ERROR_VERSION 3)"},
        {"signature", [](CabWriteSpec &s) { s.faults.badSignature = true; },
         "%s: not a cabinet (no \"MSCF\" header) (CAB_ERROR_NOT_CABINET 2)"},
        {"truncated", [](CabWriteSpec &s) { s.faults.truncateAt = 20000; },
         "%s, file first.txt: the cabinet is damaged (a data block, its checksum or an entry is wrong) (CAB_ERROR_CORRUPT 4)"},
        {"method", [](CabWriteSpec &s) {
             s.folders[0].typeCompress = 7;
             std::vector<uint8_t> all = s.files[0].data;
             all.insert(all.end(), s.files[1].data.begin(), s.files[1].data.end());
             s.folders[0].frames = CabWriteStoredFrames(all);
         }, "%s, file first.txt: unknown compression method (CAB_ERROR_METHOD 6)"},
        {"oversize", [](CabWriteSpec &s) { s.faults.oversizeBlockBytes = 40; },
         "%s, file first.txt: the cabinet is damaged (a data block, its checksum or an entry is wrong) (CAB_ERROR_CORRUPT 4)"},
        {"unterminated", [](CabWriteSpec &s) { s.faults.unterminatedName = true; },
         "%s: file entry 2 has no terminated name (CAB_ERROR_CORRUPT 4)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CabWriteSpec spec = good;
        c.fault(spec);
        spec.cabinetNames = {std::string(c.what) + ".cab"};
        auto paths = Write(spec);
        Result r = Cabx("-q -d '" + dir + "/out-" + c.what + "' '" + paths[0] + "'");
        EXPECT_EQ(r.status, 1);
        char line[512];
        snprintf(line, sizeof line, c.expect, paths[0].c_str());
        EXPECT_EQ(r.err, "cabx: " + std::string(line) + "\n");
        // Nothing half written stays behind.
        EXPECT_FALSE(Exists(dir + "/out-" + c.what + "/second.txt"));
    }
    Result r = Cabx("test '" + dir + "/none.cab'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cabx: " + dir + "/none.cab: cannot open: No such file or directory (CAB_ERROR_OPEN_FAILED 1)\n");
}

TEST_F(CabxTest, NamesOutsideTheDestinationAreRefused)
{
    const char *names[] = {"../evil.txt", "a/../../evil.txt", "a\\..\\..\\evil.txt", "..\\evil.txt", "/tmp/evil.txt",
                           "\\evil.txt", "C:evil.txt", "c:\\evil.txt", "\\\\?\\C:\\evil.txt", "\\\\.\\evil.txt",
                           "..", "sub/..", "CON:", "con.txt", "sub\\Nul . ", "com\xB9.log", "LPT\xB3",
                           "a.", "dir \\x", "x/aux.tar.gz"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        CabWriteSpec spec;
        spec.folders.resize(1);
        spec.files.push_back(File(name, Pattern(10, 1)));
        spec.cabinetNames = {"bad.cab"};
        auto paths = Write(spec);
        std::string dest = dir + "/box/dest";
        Shell("rm -rf '" + dir + "/box' && mkdir -p '" + dest + "'");
        Result r = Cabx("-d '" + dest + "' '" + paths[0] + "'");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.find("cabx: " + paths[0] + ", file " + name + ": name refused: "), 0u) << r.err;
        // Nothing at all was written, inside or outside.
        Shell("find '" + dir + "/box' -mindepth 1 -not -path '" + dest + "' > '" + dir + "/found'");
        EXPECT_EQ(ReadAll(dir + "/found"), std::vector<uint8_t>());
        EXPECT_FALSE(Exists("/tmp/evil.txt"));
    }
    // Dots that stay inside are fine.
    CabWriteSpec spec;
    spec.folders.resize(1);
    spec.files.push_back(File("./a/./b..c/..d", Pattern(10, 2)));
    spec.cabinetNames = {"ok.cab"};
    auto paths = Write(spec);
    ASSERT_EQ(Cabx("-d '" + dir + "/ok' '" + paths[0] + "'").status, 0);
    EXPECT_EQ(ReadAll(dir + "/ok/a/b..c/..d"), Pattern(10, 2));
}

// A next cabinet must be in the same folder.
TEST_F(CabxTest, NextCabinetOutsideTheFolderIsRefused)
{
    CabWriteSpec spec;
    spec.folders.resize(1);
    spec.files.push_back(File("big.bin", Pattern(50000, 3)));
    spec.maxCabinetSize = 30000;
    spec.cabinetNames = {"one.cab", "../two.cab"};
    std::vector<std::vector<uint8_t>> cabs;
    ASSERT_TRUE(CabWriteBuild(spec, cabs, nullptr));
    std::ofstream(dir + "/cabs/one.cab", std::ios::binary).write((const char *)cabs[0].data(), cabs[0].size());
    std::ofstream(dir + "/two.cab", std::ios::binary).write((const char *)cabs[1].data(), cabs[1].size());
    Result r = Cabx("-d '" + dir + "/out' '" + dir + "/cabs/one.cab'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cabx: " + dir + "/cabs/one.cab: next cabinet name refused: ../two.cab\n");
    EXPECT_FALSE(Exists(dir + "/out/big.bin"));
}

// The decoders' temporary-file request: "*" with 0x8102 gives a real file
// that is already gone from its folder and works for pages of a window.
TEST_F(CabxTest, TemporaryFileForTheQuantumWindow)
{
    std::string tmp = dir + "/tmp";
    Shell("mkdir -p '" + tmp + "'");
    setenv("TMPDIR", tmp.c_str(), 1);
    const char request[6] = {'*', 0, 0, 0, 1, 0};
    int fd = kHostIo.open(request, 0x8102, 0x180);
    ASSERT_NE(fd, -1);
    Shell("ls -A '" + tmp + "' > '" + dir + "/listing'");
    EXPECT_EQ(ReadAll(dir + "/listing"), std::vector<uint8_t>());
    std::vector<uint8_t> page = Pattern(4096, 9), back(4096);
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

} // namespace
