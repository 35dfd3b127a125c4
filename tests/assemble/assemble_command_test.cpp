// scrivlet-assemble as a release engineer meets it: usage errors that name
// the fault, help and version, both forms of an option's value, the quiet
// and the progress output; outputs that never write through a planted
// name, never replace an input and keep the system's reason for a
// failure; inputs whose sizes are checked before they are read; licences
// made from plain texts; finished setup files checked.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "assemble_util.h"

using namespace assemble_test;

namespace {

// The sanitizers reserve terabytes of address space: no limit on it then.
const bool kSanitized = SCRIVLET_SANITIZED;

class AssembleCommand : public ::testing::Test {
protected:
    std::string dir, image, licence, in;

    void SetUp() override
    {
        dir = MakeTestFolder("command");
        ASSERT_FALSE(dir.empty());
        image = dir + "/image.exe";
        licence = ASSEMBLE_LICENCE;
        in = dir + "/in";
        WriteFile(image, Image());
        mkdir(in.c_str(), 0755);
        WriteFile(in + "/scrivlet.exe", Bytes(5000, 'x'));
        WriteFile(in + "/readme.txt", ReadFile(licence));
    }
    void TearDown() override { (void)!system(("rm -rf '" + dir + "'").c_str()); }

    std::string Tool() const { return ASSEMBLE_TOOL; }
    // The build of in/ with args before and after the usual options.
    int Build(const std::string &args, std::string *out, const std::string &output = "setup.exe")
    {
        return RunCommand(Tool() + " --image '" + image + "' --licence '" + licence + "' --payload '" + in + "' " +
                              args + " -o '" + dir + "/" + output + "'",
                          out);
    }
    bool Exists(const std::string &name) const { return access((dir + "/" + name).c_str(), F_OK) == 0; }
    // What the folder holds besides the fixture's own files.
    std::vector<std::string> Leftovers() const
    {
        std::string out;
        RunCommand("ls -A '" + dir + "' | grep -v -x -e image.exe -e in -e setup.exe", &out);
        std::vector<std::string> names;
        for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
            names.push_back(out.substr(at, end - at));
        return names;
    }
};

// Each usage error names its fault, then points at --help; exit 2, and
// nothing is written.
TEST_F(AssembleCommand, UsageErrorsNameTheFault)
{
    std::string i = " --image '" + image + "'", l = " --licence '" + licence + "'", p = " --payload '" + in + "'",
                o = " -o '" + dir + "/setup.exe'";
    struct Case {
        std::string args;
        const char *message;
    } cases[] = {
        {"", "missing -o OUT: the setup file to write"},
        {p + o, "missing --image IMAGE"},
        {i + p + o, "missing --licence LICENCE"},
        {i + l + p, "missing -o OUT"},
        {i + l + o, "missing --payload DIR (or the operands IMAGE LICENCE CABINET)"},
        {i + l + p + " -o", "option '-o' needs a value (OUT)"},
        {i + l + p + " --output", "option '--output' needs a value (OUT)"},
        {i + l + p + o + " --date 2024-01-01", "--date needs --time as well"},
        {i + l + p + o + " --time 10:00:00", "--time needs --date as well"},
        {i + l + p + o + " --bogus", "unknown option '--bogus'"},
        {" --license '" + licence + "'" + i + p + o, "unknown option '--license' (did you mean '--licence'?)"},
        {i + l + p + o + " --pay '" + in + "'", "unknown option '--pay' (did you mean '--payload'?)"},
        {i + l + p + o + " -x", "unknown option '-x'"},
        {i + i + l + p + o, "--image is given twice"},
        {i + l + p + o + " --quiet=yes", "option '--quiet' takes no value"},
        {" a b" + o, "IMAGE LICENCE CABINET are three operands, not 2"},
        {" a b c" + p + o, "--payload does not go with IMAGE LICENCE CABINET"},
        {" a b c --compress lzx" + o, "--compress does not go with IMAGE LICENCE CABINET"},
        {" --check x --make-licence y", "give one of --payload DIR"},
        {" --check x" + o, "--check writes nothing: -o does not go with it"},
        {" --make-licence x" + i, "--image does not go with --make-licence"},
        {" --make-licence x", "missing -o OUT: the licence to write"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        std::string out;
        EXPECT_EQ(RunCommand(Tool() + c.args, &out), 2) << out;
        size_t first = out.find('\n');
        EXPECT_EQ(out.rfind("scrivlet-assemble: ", 0), 0u) << out;
        EXPECT_NE(out.substr(0, first).find(c.message), std::string::npos) << out;
        EXPECT_EQ(out.substr(first + 1), "Try 'scrivlet-assemble --help' for more information.\n");
        EXPECT_FALSE(Exists("setup.exe"));
    }
}

TEST_F(AssembleCommand, HelpAndVersion)
{
    std::string help, err;
    ASSERT_EQ(RunCommand(Tool() + " --help 2>/dev/null", &help), 0);
    for (const char *option : {"--image IMAGE", "--licence LICENCE", "--payload DIR", "--compress METHOD",
                               "--date YYYY-MM-DD", "--time HH:MM:SS", "-o, --output OUT", "--make-licence TEXT",
                               "--check SETUP", "-q, --quiet", "-h, --help", "-V, --version", "Signing is the last step"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    ASSERT_EQ(RunCommand(Tool() + " -h 2>/dev/null", &err), 0);
    EXPECT_EQ(err, help);
    ASSERT_EQ(RunCommand(Tool() + " --help >/dev/null", &err), 0); // all of it on standard output
    EXPECT_EQ(err, "");
    std::string version;
    ASSERT_EQ(RunCommand(Tool() + " --version", &version), 0);
    EXPECT_EQ(version.rfind("scrivlet-assemble ", 0), 0u) << version;
    EXPECT_EQ(version.back(), '\n');
}

// --option=value means --option value; -q leaves only errors.
TEST_F(AssembleCommand, ValuesInlineAndQuiet)
{
    std::string out;
    ASSERT_EQ(Build("--compress lzx:15 --date 2024-02-29 --time 10:00:00", &out), 0) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos) << out; // no progress line in a pipe
    size_t lines = 0;
    for (char c : out) lines += c == '\n';
    EXPECT_EQ(lines, 6u) << out;
    Bytes spaced = ReadFile(dir + "/setup.exe");
    ASSERT_EQ(RunCommand(Tool() + " --image='" + image + "' --licence='" + licence + "' --payload='" + in +
                             "' --compress=lzx:15 --date=2024-02-29 --time=10:00:00 -q --output='" + dir + "/eq.exe'",
                         &out),
              0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(ReadFile(dir + "/eq.exe"), spaced);
    EXPECT_EQ(Build("-q --compress zip", &out), 1);
    EXPECT_NE(out.find("unknown method \"zip\""), std::string::npos) << out;
}

// On a terminal a progress line is drawn in place and cleared before the
// summary; -q draws none.
TEST_F(AssembleCommand, ProgressLineOnATerminal)
{
    WriteFile(in + "/big.dat", Bytes(9 << 20, 'b')); // long enough to show from the start
    std::string command = Tool() + " --image '" + image + "' --licence '" + licence + "' --payload '" + in +
                          "' --compress none -o '" + dir + "/setup.exe'";
    std::string shown = RunOnTerminal(command);
    EXPECT_NE(shown.find("\r\033[Kscrivlet-assemble: packing with none: "), std::string::npos) << shown;
    EXPECT_NE(shown.find("\r\033[Kscrivlet-assemble: image 82432 bytes"), std::string::npos) << shown;
    EXPECT_EQ(RunOnTerminal(command + " -q"), "");
}

// A link planted at the output's name or at the old temporary name is
// replaced, never written through; no temporary file is left behind, and
// the new file has a new file's permissions.
TEST_F(AssembleCommand, PlantedLinksAreNeverWrittenThrough)
{
    std::string victim = dir + "/victim";
    WriteFile(victim, {'k', 'e', 'e', 'p'});
    ASSERT_EQ(symlink(victim.c_str(), (dir + "/setup.exe").c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), (dir + "/setup.exe.part").c_str()), 0);
    std::string out;
    ASSERT_EQ(RunCommand("umask 022; " + Tool() + " --image '" + image + "' --licence '" + licence + "' --payload '" +
                             in + "' -o '" + dir + "/setup.exe'",
                         &out),
              0)
        << out;
    EXPECT_EQ(ReadFile(victim), Bytes({'k', 'e', 'e', 'p'}));
    struct stat st;
    ASSERT_EQ(lstat((dir + "/setup.exe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_GT(st.st_size, 86186);
    unlink((dir + "/setup.exe.part").c_str());
    unlink(victim.c_str());
    EXPECT_EQ(Leftovers(), std::vector<std::string>());
    // A refusal late in the build leaves nothing either.
    EXPECT_EQ(Build("--date 2024-01-01 --time 10:00:01", &out, "late.exe"), 1);
    EXPECT_EQ(Leftovers(), std::vector<std::string>());
}

// A folder where no file can be made: the message keeps the system's
// reason for it.
TEST_F(AssembleCommand, WriteFailureKeepsItsReason)
{
    int fd = open("/sys/scrivlet-probe", O_CREAT | O_WRONLY, 0644);
    int reason = errno;
    if (fd >= 0 || reason == ENOENT) {
        if (fd >= 0) close(fd), unlink("/sys/scrivlet-probe");
        GTEST_SKIP() << "files can be made in /sys here";
    }
    std::string out;
    EXPECT_EQ(RunCommand(Tool() + " --image '" + image + "' --licence '" + licence + "' --payload '" + in +
                             "' -o /sys/setup.exe",
                         &out),
              1);
    EXPECT_NE(out.find(std::string("cannot create a file in /sys: ") + strerror(reason)), std::string::npos) << out;
}

// The output must not be an input, nor lie in the payload folder.
TEST_F(AssembleCommand, OutputThatWouldReplaceAnInput)
{
    Bytes imageBytes = ReadFile(image);
    WriteFile(dir + "/cut.cab", {'x'});
    std::string out;
    struct Case {
        std::string command, message;
    } cases[] = {
        {"--payload '" + in + "' -o '" + in + "/setup.exe'", "lies in the payload folder " + in},
        {"--payload '" + in + "' -o '" + in + "/../in/./setup.exe'", "lies in the payload folder"},
        {"--payload '" + in + "' -o '" + image + "'", "is the image; the build would replace it"},
        {"--payload '" + in + "' -o '" + licence + "'", "is the licence"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(RunCommand(Tool() + " --image '" + image + "' --licence '" + licence + "' " + c.command, &out), 1);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
    EXPECT_NE(access((in + "/setup.exe").c_str(), F_OK), 0);
    EXPECT_EQ(ReadFile(image), imageBytes);
    // A link of the output's name that points into the folder is replaced, not followed.
    ASSERT_EQ(symlink((in + "/readme.txt").c_str(), (dir + "/setup.exe").c_str()), 0);
    EXPECT_EQ(Build("", &out), 0) << out;
    EXPECT_EQ(ReadFile(in + "/readme.txt"), ReadFile(licence));
}

// Sizes are known before anything is read: a 5 GiB sparse file and an
// endless licence are refused at once, in little memory.
TEST_F(AssembleCommand, SizesCheckedBeforeReading)
{
    std::string big = in + "/huge.bin";
    int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 5ll << 30), 0);
    close(fd);
    std::string limit = kSanitized ? "" : "ulimit -v 200000; "; // 200 MB of address space
    std::string out;
    EXPECT_EQ(RunCommand(limit + Tool() + " --image '" + image + "' --licence '" + licence + "' --payload '" + in +
                             "' -o '" + dir + "/setup.exe'",
                         &out),
              1);
    EXPECT_NE(out.find("the files hold " + std::to_string((5ll << 30) + 5000 + 3754) +
                       " bytes, more than the 2147450880 bytes one cabinet folder holds"),
              std::string::npos)
        << out;
    unlink(big.c_str());
    mkfifo((dir + "/fifo").c_str(), 0644);
    struct Case {
        std::string licence, message;
    } cases[] = {
        {"/dev/zero", "/dev/zero: is a character device, not a regular file"},
        {dir + "/fifo", "fifo: is a FIFO (named pipe), not a regular file"},
        {dir + "/in", "in: is a folder, not a regular file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.licence);
        EXPECT_EQ(RunCommand("timeout 20 " + Tool() + " --image '" + image + "' --licence '" + c.licence +
                                 "' --payload '" + in + "' -o '" + dir + "/setup.exe'",
                             &out),
                  1);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

// The files go through once: a payload of 64 MiB is packed and read back
// in 100 MB of address space (the encoders take a folder's bytes whole;
// nothing holds a second copy of them, nor the cabinet).
TEST_F(AssembleCommand, MemoryBoundedWhateverThePayload)
{
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
    std::string big = in + "/zeros.bin";
    int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 64 << 20), 0);
    close(fd);
    std::string out;
    ASSERT_EQ(RunCommand("ulimit -v 100000; " + Tool() + " --image '" + image + "' --licence '" + licence +
                             "' --payload '" + in + "' -o '" + dir + "/setup.exe'",
                         &out),
              0)
        << out;
    EXPECT_NE(out.find("read back with the engine: 3 files, " + std::to_string((64 << 20) + 5000 + 3754) +
                       " bytes, all as packed"),
              std::string::npos)
        << out;
}

// A licence made from a plain text: line ends made CR LF, padded to the
// fixed size with empty lines (one space for an odd count), accepted by
// the build; what cannot be one is refused, saying where or by how much.
TEST_F(AssembleCommand, MakesALicenceFromAPlainText)
{
    Bytes sample = ReadFile(licence), lf;
    for (unsigned char c : sample)
        if (c != '\r') lf.push_back(c);
    auto padded = [](const std::string &text) {
        Bytes b(text.begin(), text.end());
        while (b.size() < 3754) b.insert(b.end(), {'\r', '\n'});
        return b;
    };
    Bytes tooLong = lf;
    for (int i = 0; i < 20; i++) tooLong.insert(tooLong.end(), {'m', 'o', 'r', 'e', '\n'});
    struct Case {
        const char *what;
        Bytes text, licence;
        const char *message;
    } cases[] = {
        // The sample licence with LF line ends, and back.
        {"lf", lf, sample, nullptr},
        {"no last line end", Bytes{'H', 'i', '\n', 'y', 'o', 'u'}, padded("Hi\r\nyou \r\n"), nullptr},
        {"odd", Bytes{'a', 'b', 'c', '\n'}, padded("abc \r\n"), nullptr},
        {"mixed ends", Bytes{'a', '\r', 'b', '\r', '\n', 'c', '\n', '\n'}, padded("a\r\nb\r\nc\r\n \r\n"), nullptr},
        {"byte order mark", Bytes{0xEF, 0xBB, 0xBF, 'o', 'k', '\n'}, padded("ok\r\n"), nullptr},
        {"empty", Bytes{}, padded(""), nullptr},
        {"too long", tooLong, {}, "the text takes 3874 bytes with CR LF line ends, 120 more than the 3754 bytes"},
        {"8-bit", Bytes{'o', 'k', '\n', 'c', 'a', 'f', 0xC3, 0xA9, '\n'}, {},
         "the text has the byte 0xC3 at line 2, column 4; a licence holds 7-bit ASCII only"},
        {"zero", Bytes{'a', '\n', 0}, {}, "the byte 0x00 at line 2, column 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir + "/text.txt", c.text);
        unlink((dir + "/licence.txt").c_str());
        std::string out;
        int status = RunCommand(Tool() + " --make-licence '" + dir + "/text.txt' -o '" + dir + "/licence.txt'", &out);
        if (c.message) {
            EXPECT_EQ(status, 1);
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
            EXPECT_FALSE(Exists("licence.txt"));
            continue;
        }
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(ReadFile(dir + "/licence.txt"), c.licence);
    }
    // The LF text is refused as a licence, saying why; the one made of it
    // is taken and lands at the licence's offset.
    WriteFile(dir + "/lf.txt", lf);
    std::string out;
    licence = dir + "/lf.txt";
    EXPECT_EQ(Build("", &out), 1);
    EXPECT_NE(out.find("licence is 3658 bytes with LF line ends; it must be exactly 3754 bytes with CR LF line ends; "
                       "scrivlet-assemble --make-licence TEXT -o LICENCE makes one from a plain text"),
              std::string::npos)
        << out;
    ASSERT_EQ(RunCommand(Tool() + " -q --make-licence '" + licence + "' -o '" + dir + "/made.txt'", &out), 0) << out;
    EXPECT_EQ(out, "");
    licence = dir + "/made.txt";
    ASSERT_EQ(Build("", &out), 0) << out;
    Bytes setup = ReadFile(dir + "/setup.exe");
    EXPECT_EQ(Bytes(setup.begin() + 82432, setup.begin() + 86186), sample);
}

// --check takes a finished setup file: as built, or with exactly a
// certificate table where its security directory says (at the cabinet's
// end rounded up to 8, zero bytes between), and nothing else.
TEST_F(AssembleCommand, ChecksAFinishedSetupFile)
{
    std::string out;
    ASSERT_EQ(Build("", &out), 0) << out;
    Bytes built = ReadFile(dir + "/setup.exe");
    ASSERT_EQ(RunCommand(Tool() + " --check '" + dir + "/setup.exe'", &out), 0) << out;
    EXPECT_NE(out.find("not signed: the cabinet ends the file"), std::string::npos) << out;
    EXPECT_NE(out.find("read back with the engine: 2 files"), std::string::npos) << out;

    // A file as a signing tool leaves it: the table at the next multiple of
    // 8, named by the security directory, one WIN_CERTIFICATE filling it.
    auto signedAs = [&](unsigned shift, unsigned revision, unsigned char gapByte, size_t extra) {
        Bytes b = built;
        size_t at = (b.size() + 7) & ~(size_t)7;
        b.resize(at, gapByte);
        size_t length = 1024;
        b.resize(at + length, 0x5A);
        Put32(b, at, (unsigned)length);
        Put16(b, at + 4, revision);
        Put16(b, at + 6, 2);
        Put32(b, kPe + 24 + 64, 0x1234); // a checksum, as signing sets it
        Put32(b, kPe + 24 + 92, 16);     // the data directories, the security one among them
        Put32(b, kPe + 24 + 128, (unsigned)(at + shift));
        Put32(b, kPe + 24 + 132, (unsigned)length);
        b.resize(b.size() + extra, 0);
        return b;
    };
    Bytes appended = built;
    appended.push_back(0);
    Bytes truncated(built.begin(), built.end() - 1);
    struct Case {
        const char *what;
        Bytes file;
        const char *message; // null: accepted
    } cases[] = {
        {"signed", signedAs(0, 0x0200, 0, 0), nullptr},
        {"a byte after the cabinet", appended, "1 bytes follow the cabinet (cbCabinet"},
        {"cut short", truncated, "the file ends 1 bytes before the cabinet does"},
        {"table elsewhere", signedAs(8, 0x0200, 0, 8), "it must start at"},
        {"bytes after the table", signedAs(0, 0x0200, 0, 8), "and end the file"},
        {"not a certificate", signedAs(0, 0x0100, 0, 0), "entry 0 is no Authenticode signature"},
        {"dirty alignment", signedAs(0, 0x0200, 0xCC, 0), "before the certificate table is not 0"},
    };
    ASSERT_NE(built.size() % 8, 0u) << "the fixture must need alignment bytes";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir + "/checked.exe", c.file);
        int status = RunCommand(Tool() + " --check '" + dir + "/checked.exe'", &out);
        if (!c.message) {
            EXPECT_EQ(status, 0) << out;
            EXPECT_NE(out.find("signed: a certificate table of 1024 bytes"), std::string::npos) << out;
            continue;
        }
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_NE(out.find("not a delivered setup file"), std::string::npos) << out;
    }
}

} // namespace
