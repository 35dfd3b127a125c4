// scrivlet-assemble --payload: a product folder packed, joined and read
// back; the result taken apart again by cabx (a second program over the
// cabinet cut out at the cabinet offset); the same bytes whatever the
// folder's order, times, permissions, the umask, locale and time zone;
// and every refusal, with nothing written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <functional>
#include <string>
#include <vector>

#include "assemble_util.h"

using namespace assemble_test;

namespace {

// One file of the product folder, kept in memory so that a test can compare what comes out of the
// cabinet with what went in.
struct Source {
    std::string name; // as created in the folder
    Bytes data;
};

// Gives each test a scratch folder with an image and a list of payload files. A test writes the
// list to disk with Folder, runs the tool over it with Assemble, and takes the result apart with
// Extract, which relies on a second program, so that the packer's own reading back is not the only
// witness.
class AssemblePayload : public ::testing::Test {
protected:
    std::string dir;
    // The expected contents as well as the input: Folder writes these files, and the tests compare
    // extracted files and byte totals against them.
    std::vector<Source> sources;

    void SetUp() override
    {
        dir = MakeTestFolder("payload");
        ASSERT_FALSE(dir.empty());
        WriteFile(dir + "/image.exe", Image());
        // The running test program serves as a sample of real machine code. It is cut to 150000
        // bytes at most; the minimum keeps resize from padding a smaller program with zeros.
        Bytes code = ReadFile("/proc/self/exe");
        code.resize(std::min<size_t>(code.size(), 150000));
        Bytes text = ReadFile(ASSEMBLE_LICENCE);
        // The list covers different shapes of file: a name in mixed case, an empty file, one of a
        // few bytes, a name without an extension, and 40000 equal bytes, which is more than the
        // 32768 bytes one cabinet data block can hold. The tests that count five files or five
        // listing lines depend on its length.
        sources = {{"Scrivlet.EXE", code},
                   {"readme.txt", text},
                   {"empty.dat", {}},
                   {"template.htm", Bytes{'<', 'h', 't', 'm', 'l', '>', '\r', '\n'}},
                   {"Notes", Bytes(40000, 'n')}};
    }
    // The owner's access is restored first, so that rm can enter and empty the folders whatever
    // modes a test left behind. The result is dropped: a failed clean-up does not fail the test.
    void TearDown() override { (void)!system(("chmod -R u+rwx '" + dir + "'; rm -rf '" + dir + "'").c_str()); }

    // Writes the sources into a folder below dir and returns its path. With reverse the files are
    // created last to first, which can change the order in which the file system lists them while
    // names and contents stay the same.
    std::string Folder(const std::string &name, bool reverse = false)
    {
        std::string f = dir + "/" + name;
        mkdir(f.c_str(), 0755);
        for (size_t i = 0; i < sources.size(); i++) {
            // With five sources, reverse takes index 4 when i is 0 and index 0 when i is 4.
            const Source &s = sources[reverse ? sources.size() - 1 - i : i];
            WriteFile(f + "/" + s.name, s.data);
        }
        return f;
    }

    // The tool with --image, --licence and -o DIR/setup.exe given.
    int Assemble(const std::string &args, std::string *out, const std::string &env = "",
                 const std::string &output = "setup.exe")
    {
        // The text in env stands in front of the tool in the same shell command, so it can hold
        // variable assignments or a whole command that ends in a semicolon, such as a umask. The
        // paths are in single quotes; args is not quoted here, so callers quote the paths inside
        // it.
        return RunCommand(env + " " + ASSEMBLE_TOOL + " --image '" + dir + "/image.exe' --licence '" +
                              ASSEMBLE_LICENCE + "' " + args + " -o '" + dir + "/" + output + "'",
                          out);
    }

    // Cuts the cabinet out of the setup file and lets cabx list and
    // extract it; the listing goes to *listing.
    void Extract(const std::string &setup, const std::string &to, std::string *listing)
    {
        Bytes whole = ReadFile(setup);
        // The cabinet starts at 86186, which is the 82432 bytes of the image plus the 3754 of the
        // licence. Four more bytes are asked for so that the signature compared next lies inside
        // the file. A failed ASSERT leaves only Extract; the calling test goes on.
        ASSERT_GT(whole.size(), 86186u + 4);
        ASSERT_EQ(Bytes(whole.begin() + 86186, whole.begin() + 86190), Bytes({'M', 'S', 'C', 'F'}));
        WriteFile(dir + "/cut.cab", Bytes(whole.begin() + 86186, whole.end()));
        std::string out;
        ASSERT_EQ(RunCommand(std::string(CABX_TOOL) + " list '" + dir + "/cut.cab'", listing), 0) << *listing;
        ASSERT_EQ(RunCommand(std::string(CABX_TOOL) + " extract -q -d '" + to + "' '" + dir + "/cut.cab'", &out), 0)
            << out;
    }
};

std::string Lower(std::string s)
{
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold for bytes above 0x7F.
    for (char &c : s) c = (char)tolower((unsigned char)c);
    return s;
}

TEST_F(AssemblePayload, EveryMethodPacksTheFolderAsTheSetupInstallsIt)
{
    std::string in = Folder("in");
    Bytes image = ReadFile(dir + "/image.exe"), licence = ReadFile(ASSEMBLE_LICENCE);
    // Each case pairs the options with the method name expected in the listing. The first shows
    // that mszip is the default, and the bare lzx and quantum show that a missing window size
    // means 21.
    struct Case {
        const char *args, *shown;
    } cases[] = {{"", "mszip"},         {"--compress none", "none"},   {"--compress mszip", "mszip"},
                 {"--compress lzx:15", "lzx:15"}, {"--compress lzx", "lzx:21"},
                 {"--compress quantum:10", "quantum:10"}, {"--compress quantum", "quantum:21"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        std::string out, listing;
        ASSERT_EQ(Assemble("--payload '" + in + "' " + c.args, &out), 0) << out;
        size_t total = 0;
        // The empty file adds nothing to the byte total but still counts among the five files.
        for (const Source &s : sources) total += s.data.size();
        EXPECT_NE(out.find("read back with the engine: 5 files, " + std::to_string(total) + " bytes, all as packed"),
                  std::string::npos)
            << out;
        Bytes setup = ReadFile(dir + "/setup.exe");
        EXPECT_EQ(Bytes(setup.begin(), setup.begin() + 82432), image);
        EXPECT_EQ(Bytes(setup.begin() + 82432, setup.begin() + 86186), licence);
        std::string to = dir + std::string("/out-") + c.shown;
        Extract(dir + "/setup.exe", to, &listing);
        // The files are looked up by lower-case name because the cabinet stores them that way:
        // Scrivlet.EXE comes out as scrivlet.exe with its contents unchanged.
        for (const Source &s : sources) EXPECT_EQ(ReadFile(to + "/" + Lower(s.name)), s.data) << s.name;
        // Lower-case names, by extension then name; archive only; the fixed time.
        const char *order[] = {"notes", ".dat", ".exe", ".htm", ".txt"};
        size_t at = 0;
        for (const char *o : order) {
            // Each search starts where the previous match was found, so a name that is listed too
            // early is missed and the order is checked along with the presence. After one miss, at
            // is npos and the remaining searches fail too.
            size_t next = listing.find(o, at);
            EXPECT_NE(next, std::string::npos) << o << " in order in\n" << listing;
            at = next;
        }
        EXPECT_EQ(listing.find("Scrivlet"), std::string::npos) << listing;
        size_t lines = 0;
        // Counts the entries with the default date and only the archive attribute. Stepping p by
        // one past each match keeps the loop from finding the same entry again.
        for (size_t p = 0; (p = listing.find("2000-01-01 12:00:00  ---a-", p)) != std::string::npos; p++) lines++;
        EXPECT_EQ(lines, 5u) << listing;
        EXPECT_NE(listing.find(c.shown), std::string::npos) << listing;
    }
}

TEST_F(AssemblePayload, SameBytesWhateverTheFolderAndTheMachineSay)
{
    std::string a = Folder("a"), b = Folder("b-elsewhere", true);
    // Other times and permissions on every file of b.
    int k = 0;
    for (const Source &s : sources) {
        std::string path = b + "/" + s.name;
        // Each file gets its own access and modification time; the modification times lie 7777
        // seconds apart, so none of them matches the folder a by design.
        struct utimbuf t = {(time_t)(946684800 + 86400 * 400 * k), (time_t)(1900000000 - 7777 * k)};
        utime(path.c_str(), &t);
        // The modes alternate 0751, 0400, 0751, 0400, 0751. Both leave the owner able to read,
        // which the tool needs. The counter advances here, after utime has used it.
        chmod(path.c_str(), k++ % 2 ? 0400 : 0751);
    }
    for (const char *method : {"mszip", "lzx:21", "quantum:15"}) {
        SCOPED_TRACE(method);
        std::string out;
        ASSERT_EQ(Assemble("--payload '" + a + "' --compress " + method, &out, "LC_ALL=C TZ=UTC", "one.exe"), 0)
            << out;
        // The second run differs from the first in folder name, creation order, umask, locale and
        // time zone. Kathmandu is 5 hours 45 minutes ahead of UTC, so local time leaking into the
        // cabinet would change the stored time.
        ASSERT_EQ(Assemble("--payload '" + b + "' --compress " + method, &out,
                           "umask 077; LC_ALL=C.UTF-8 TZ=Asia/Kathmandu", "two.exe"),
                  0)
            << out;
        Bytes one = ReadFile(dir + "/one.exe");
        // Two empty results would compare equal, so the first must hold something before the
        // comparison means anything.
        EXPECT_FALSE(one.empty());
        EXPECT_EQ(one, ReadFile(dir + "/two.exe"));
    }
    // A date of one's own is taken, and only it changes the bytes.
    std::string out, listing;
    // A leap day, and the last second of a day that a cabinet can store, since its times count in
    // steps of two seconds.
    ASSERT_EQ(Assemble("--payload '" + a + "' --date 2024-02-29 --time 23:59:58", &out, "", "dated.exe"), 0) << out;
    EXPECT_NE(ReadFile(dir + "/dated.exe"), ReadFile(dir + "/one.exe"));
    Extract(dir + "/dated.exe", dir + "/dated", &listing);
    EXPECT_NE(listing.find("2024-02-29 23:59:58"), std::string::npos) << listing;
}

TEST_F(AssemblePayload, RefusesWhatTheSetupCouldNotInstall)
{
    std::string good = Folder("good");
    // Makes a folder with one acceptable file, lets fill add the fault, and returns the option
    // that names it. The calls stand in the initializer of cases, so all these folders exist
    // before the tool first runs.
    auto folder = [&](const std::string &name, std::function<void(const std::string &)> fill) {
        std::string f = dir + "/" + name;
        mkdir(f.c_str(), 0755);
        WriteFile(f + "/plain.txt", {'x'});
        fill(f);
        return "--payload '" + f + "'";
    };
    auto file = [](const std::string &name) {
        // The name is captured by value because the returned function outlives the parameter.
        return [name](const std::string &f) { WriteFile(f + "/" + name, {'y'}); };
    };
    auto link = [](const std::string &target) {
        return [target](const std::string &f) { ASSERT_EQ(symlink(target.c_str(), (f + "/link").c_str()), 0); };
    };
    Bytes longLicence = ReadFile(ASSEMBLE_LICENCE);
    // One more CR LF makes the licence 3756 bytes, two over the fixed size, with its line ends
    // still correct.
    longLicence.push_back('\r');
    longLicence.push_back('\n');
    WriteFile(dir + "/long.txt", longLicence);
    WriteFile(dir + "/small.exe", Image(81920, 81920));
    // A payload without faults, so that in the cases that use it the refusal can only come from
    // the other option.
    std::string p = "--payload '" + good + "'";
    struct Case {
        const char *what;
        std::string args;
        const char *message;
    } cases[] = {
        {"sub-folder", folder("sub", [](const std::string &f) { mkdir((f + "/PlugIns").c_str(), 0755); }),
         "\"PlugIns\" is a sub-folder"},
        {"case", folder("case", file("Plain.TXT")), "\"Plain.TXT\" and \"plain.txt\" are one name on Windows"},
        {"device", folder("device", file("con.txt")), "\"con.txt\" is a reserved device name of Windows"},
        {"device alone", folder("aux", file("AUX")), "\"AUX\" is a reserved device name"},
        {"dots", folder("dots", file("...")), "\"...\" ends in a dot or a space"},
        {"trailing dot", folder("trail", file("readme.")), "\"readme.\" ends in a dot or a space"},
        {"trailing space", folder("space", file("notes.txt ")), "\"notes.txt \" ends in a dot or a space"},
        {"backslash", folder("backslash", file("a\\b.txt")), "\"a\\b.txt\" has a folder part"},
        {"colon", folder("colon", file("a:b.txt")), "\"a:b.txt\" holds ':'"},
        {"question mark", folder("question", file("what?.txt")), "0x3F, which Windows does not allow"},
        {"8-bit", folder("utf8", file("caf\xc3\xa9.txt")), "0xC3, which has no meaning without"},
        {"fifo", folder("fifo", [](const std::string &f) { mkfifo((f + "/pipe").c_str(), 0644); }),
         "\"pipe\" is not a regular file"},
        // Links are refused wherever they point: into the folder, out of it, nowhere.
        {"link inside", folder("link-in", link("plain.txt")), "\"link\" is a symbolic link; the payload takes regular files only"},
        {"link outside", folder("link-out", link("/etc/passwd")), "\"link\" is a symbolic link"},
        {"dangling link", folder("link-none", link("no-such-file")), "\"link\" is a symbolic link"},
        {"linked folder", folder("link-dir", link("/etc")), "\"link\" is a symbolic link"},
        {"empty", folder("empty", [](const std::string &f) { unlink((f + "/plain.txt").c_str()); }), "holds no files"},
        {"missing", "--payload '" + dir + "/none'", "cannot open the payload folder: No such file or directory"},
        {"method", p + " --compress zip", "unknown method \"zip\""},
        {"lzx window", p + " --compress lzx:22", "lzx window bits \"22\" are not 15 to 21"},
        {"quantum window", p + " --compress quantum:9", "quantum window bits \"9\" are not 10 to 21"},
        {"no such day", p + " --date 2025-02-29 --time 10:00:00", "date \"2025-02-29\" is no day from 1980-01-01"},
        {"31 April", p + " --date 2025-04-31 --time 10:00:00", "date \"2025-04-31\" is no day from 1980-01-01"},
        {"before 1980", p + " --date 1979-12-31 --time 10:00:00", "is no day from 1980-01-01"},
        {"odd seconds", p + " --date 2025-01-01 --time 10:00:01", "odd seconds"},
        {"no such hour", p + " --date 2025-01-01 --time 24:00:00", "time \"24:00:00\" is not HH:MM:SS"},
        {"date form", p + " --date 25-1-1 --time 10:00:00", "is not YYYY-MM-DD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An earlier setup file is put in place before each case. Finding it unchanged afterwards
        // proves that a refused build neither replaces nor removes what was there.
        WriteFile(dir + "/setup.exe", {'o', 'l', 'd'});
        std::string out;
        EXPECT_EQ(Assemble(c.args, &out), 1) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_NE(out.find("nothing written"), std::string::npos) << out;
        EXPECT_EQ(ReadFile(dir + "/setup.exe"), Bytes({'o', 'l', 'd'}));
        EXPECT_NE(access((dir + "/setup.exe.part").c_str(), F_OK), 0);
    }
    // The image and the licence are checked as for a cabinet made before.
    std::string out;
    // The command is written out because Assemble always passes the fixture's own image and
    // licence.
    EXPECT_EQ(RunCommand(std::string(ASSEMBLE_TOOL) + " --image '" + dir + "/small.exe' --licence '" +
                             ASSEMBLE_LICENCE + "' " + p + " -o '" + dir + "/setup.exe'", &out), 1);
    EXPECT_NE(out.find("ends at 81920"), std::string::npos) << out;
    EXPECT_EQ(RunCommand(std::string(ASSEMBLE_TOOL) + " --image '" + dir + "/image.exe' --licence '" + dir +
                             "/long.txt' " + p + " -o '" + dir + "/setup.exe'", &out), 1);
    EXPECT_NE(out.find("3756 bytes; it must be exactly 3754"), std::string::npos) << out;
    EXPECT_EQ(ReadFile(dir + "/setup.exe"), Bytes({'o', 'l', 'd'}));
    // Incomplete commands.
    for (const std::string &args : {p + " --date 2025-01-01", p + " --time 10:00:00", std::string()}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Assemble(args, &out), 2) << out;
    }
}

// Every problem of the folder is named, each on a line of its own with the
// one reason that applies, before anything is read.
TEST_F(AssemblePayload, NamesEveryRefusedFile)
{
    std::string f = dir + "/many-faults";
    mkdir(f.c_str(), 0755);
    // Four of these names make four problems, as Good.TXT and good.txt count once as a pair; the
    // sub-folder and the link below bring the total to the six in the last expected line.
    for (const char *name : {"good.txt", "prn.log", "pipe|.txt", "Good.TXT", "x."}) WriteFile(f + "/" + name, {'z'});
    mkdir((f + "/PlugIns").c_str(), 0755);
    ASSERT_EQ(symlink("good.txt", (f + "/alias.txt").c_str()), 0);
    std::string out;
    EXPECT_EQ(Assemble("--payload '" + f + "'", &out), 1);
    const char *lines[] = {
        "\"PlugIns\" is a sub-folder",
        "\"alias.txt\" is a symbolic link",
        "\"pipe|.txt\" holds the character 0x7C, which Windows does not allow in file names",
        "\"prn.log\" is a reserved device name of Windows",
        "\"x.\" ends in a dot or a space",
        "\"Good.TXT\" and \"good.txt\" are one name on Windows",
        "scrivlet-assemble: 6 problems; nothing written",
    };
    for (const char *line : lines) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("prn.log\" ends"), std::string::npos) << out; // one reason per name
    EXPECT_NE(access((dir + "/setup.exe").c_str(), F_OK), 0);
}

// One file more than a cabinet lists (in memory when the machine has a
// memory file system: 65536 files take seconds on a disk).
TEST_F(AssemblePayload, RefusesMoreFilesThanACabinetLists)
{
    char shm[] = "/dev/shm/assemble-XXXXXX";
    // mkdtemp fills in the name in shm itself. If it fails, the folder goes below dir instead, and
    // the mkdir that follows is needed only then; otherwise it finds the folder already there.
    std::string f = mkdtemp(shm) ? std::string(shm) : dir + "/many";
    mkdir(f.c_str(), 0755);
    char name[32];
    // Numbers 0 to 65535 give 65536 names of five digits each, one more than the 65535 that the
    // 16-bit file count of a cabinet can express.
    for (int i = 0; i < 65536; i++) {
        snprintf(name, sizeof name, "/%05d", i);
        int fd = open((f + name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Each descriptor is closed at once, since keeping them open would soon reach the limit on
        // open files.
        close(fd);
    }
    std::string out;
    EXPECT_EQ(Assemble("--payload '" + f + "'", &out), 1);
    EXPECT_NE(out.find("the folder holds 65536 files, more than the 65535 files a cabinet can list"), std::string::npos)
        << out;
    EXPECT_NE(access((dir + "/setup.exe").c_str(), F_OK), 0);
    (void)!system(("rm -rf '" + f + "'").c_str());
}

} // namespace
