// The cabwrite command as a user types it: every method, each option's
// effect read back from the cabinet by cabx (the project's engine), and
// each refusal, which writes no cabinet.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::string Slurp(const std::string &path)
{
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

void Put(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// The command's exit status (-1 when it did not exit normally: a crash).
int Shell(const std::string &command)
{
    int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Cabwrite(const std::string &args) { return Shell(std::string(CABWRITE_TOOL) + " " + args + " 2>/dev/null"); }

// cabx's line for the one file of a cabinet: size, date, time, attribute
// letters, folder, method, name.
std::string Listed(const std::string &cab)
{
    std::string list = cab + ".list";
    if (Shell(std::string(CABX_TOOL) + " list '" + cab + "' > '" + list + "'") != 0) return "(cabx failed)";
    return Slurp(list);
}

// Each test in a folder of its own (ctest runs them side by side), with
// one input file, in/a.txt.
class CabWriteCommand : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        dir = std::string(TEST_TMP) + "/command-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "/in'"), 0);
        Put(dir + "/in/a.txt", "alpha\n");
    }
};

// The command packs real files under their lower-case base names; cabx
// extracts them with the engine and restores the given time.
TEST_F(CabWriteCommand, MakesEveryMethodForCabx)
{
    std::string sources[] = {std::string(SOURCE_DIR) + "/cab/cab_copy.cpp",
                             std::string(SOURCE_DIR) + "/cab/lzx/lzx_frame.cpp", CABX_TOOL};
    std::string inputs;
    for (const std::string &s : sources) inputs += " '" + s + "'";
    std::string upper = dir + "/in/ReadMe.TXT";
    Put(upper, "read me\r\n");
    inputs += " '" + upper + "'";
    for (const char *method : {"stored", "mszip", "lzx:15", "lzx:21", "quantum:10", "quantum:21"}) {
        SCOPED_TRACE(method);
        std::string cab = dir + "/" + method + ".cab", out = dir + "/out-" + method;
        std::string cmd = std::string(CABWRITE_TOOL) + " --method " + method +
                          " --date 2024-02-29 --time 23:59:58 -o '" + cab + "'" + inputs;
        ASSERT_EQ(Shell(cmd), 0) << cmd;
        cmd = std::string(CABX_TOOL) + " extract -q -d '" + out + "' '" + cab + "'";
        ASSERT_EQ(Shell(cmd), 0) << cmd;
        for (const std::string &s : sources) {
            std::string base = s.substr(s.rfind('/') + 1);
            EXPECT_EQ(Slurp(out + "/" + base), Slurp(s)) << base;
        }
        EXPECT_EQ(Slurp(out + "/readme.txt"), "read me\r\n");
        std::string listing = Listed(cab);
        EXPECT_NE(listing.find("2024-02-29 23:59:58"), std::string::npos) << listing;
        std::string shown = method == std::string("stored") ? "none" : method;
        EXPECT_NE(listing.find(shown), std::string::npos) << listing;
    }
}

// Each option as typed, and what cabx then lists for the file.
TEST_F(CabWriteCommand, OptionsAsListed)
{
    struct Case {
        const char *args, *listed;
    } cases[] = {
        // attributes: archive unless given, in hex, unknown bits kept out of the letters
        {"--date 2024-02-29 --time 12:00:00", "2024-02-29 12:00:00  ---a-"},
        {"--attribs 27 --date 2024-02-29 --time 12:00:00", "rhsa-"},
        {"--attribs 1 --date 2024-02-29 --time 12:00:00", "r----"},
        {"--attribs 60 --date 2024-02-29 --time 12:00:00", "---ax"},
        {"--attribs 0 --date 2024-02-29 --time 12:00:00", "-----"},
        // the ends of the MS-DOS range; odd seconds go down to the even one
        {"--date 1980-01-01 --time 00:00:00", "1980-01-01 00:00:00"},
        {"--date 2107-12-31 --time 23:59:59", "2107-12-31 23:59:58"},
        // a century that divides by 400 is a leap year
        {"--date 2000-02-29 --time 08:00:00", "2000-02-29 08:00:00"},
        // without --date and --time, or with --time-from-files given last,
        // the file's modification time (set to 2021-03-04 05:06:08 below)
        {"", "2021-03-04 05:06:08"},
        {"--date 2024-02-29 --time 12:00:00 --time-from-files", "2021-03-04 05:06:08"},
        {"--time-from-files --date 2024-02-29 --time 12:00:00", "2024-02-29 12:00:00"},
        // the method defaults to stored
        {"--date 2024-02-29 --time 12:00:00", "none"},
    };
    std::string in = dir + "/in/a.txt";
    ASSERT_EQ(Shell("TZ=UTC touch -d '2021-03-04 05:06:08' '" + in + "'"), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        std::string cab = dir + "/options.cab";
        ASSERT_EQ(Shell("TZ=UTC " + std::string(CABWRITE_TOOL) + " " + c.args + " -o '" + cab + "' '" + in + "'"), 0);
        std::string listing = Listed(cab);
        EXPECT_NE(listing.find(c.listed), std::string::npos) << listing;
        EXPECT_NE(listing.find(" a.txt"), std::string::npos) << listing;
    }
}

// A file older than 1980, the first MS-DOS year, is dated 1 January 1980
// at its own time of day.
TEST_F(CabWriteCommand, FilesBefore1980)
{
    std::string in = dir + "/in/a.txt", cab = dir + "/old.cab";
    ASSERT_EQ(Shell("TZ=UTC touch -d '1975-06-01 10:11:13' '" + in + "'"), 0);
    ASSERT_EQ(Shell("TZ=UTC " + std::string(CABWRITE_TOOL) + " -o '" + cab + "' '" + in + "'"), 0);
    EXPECT_NE(Listed(cab).find("1980-01-01 10:11:12"), std::string::npos) << Listed(cab);
}

// The MSZIP level reaches the compressor: level 0 stores, 9 compresses;
// both decode to the input.
TEST_F(CabWriteCommand, LevelChangesTheMszipOutput)
{
    std::string text;
    for (int i = 0; i < 4000; i++) text += "line " + std::to_string(i % 50) + " of the sample\n";
    std::string in = dir + "/in/text.txt";
    Put(in, text);
    long sizes[2];
    int levels[2] = {0, 9};
    for (int i = 0; i < 2; i++) {
        std::string cab = dir + "/level" + std::to_string(levels[i]) + ".cab", out = cab + ".out";
        ASSERT_EQ(Cabwrite("--method mszip --level " + std::to_string(levels[i]) + " -o '" + cab + "' '" + in + "'"), 0);
        sizes[i] = (long)Slurp(cab).size();
        ASSERT_EQ(Shell(std::string(CABX_TOOL) + " extract -q -d '" + out + "' '" + cab + "'"), 0);
        EXPECT_EQ(Slurp(out + "/text.txt"), text);
    }
    EXPECT_GT(sizes[0], (long)text.size());
    EXPECT_LT(sizes[1] * 10, (long)text.size());
}

// Refusals: 2 for a command line it does not take, the fault named and
// --help pointed at; 1 for an input or output it cannot use; no cabinet
// is left behind.
TEST_F(CabWriteCommand, Refusals)
{
    const char *cases[][3] = {
        // {out} and {in}: the output path and a readable input; the third
        // column, when there, is in the message
        {"--method zip -o {out} {in}", "2", "unknown method \"zip\" (none, mszip, lzx[:15..21], quantum[:10..21])"},
        {"--method lzx:22 -o {out} {in}", "2", "lzx window bits \"22\" are not 15 to 21"},
        {"-o {out} {in} --method", "2", "option '--method' needs a value (METHOD)"},
        {"--level 10 --method mszip -o {out} {in}", "2", "--level \"10\" is not 0 to 9"},
        {"--level -1 --method lzx -o {out} {in}", "2", "--level \"-1\" is not 0 to 9"},
        {"--level 9 -o {out} {in}", "2", "--level does not apply to --method none (the default)"},
        {"--level 9 --method stored -o {out} {in}", "2", "--level does not apply to --method none"},
        {"--attribs 1G -o {out} {in}", "2", "--attribs \"1G\" is not a hexadecimal number"},
        {"--attribs 10000 -o {out} {in}", "2"}, {"--attribs -1 -o {out} {in}", "2"},
        {"--metod mszip -o {out} {in}", "2", "unknown option '--metod' (did you mean '--method'?)"},
        {"--new-folder -o {out} {in}", "2", "--new-folder stands between inputs"},
        {"-o {out} {in} --new-folder", "2", "--new-folder stands between inputs"},
        {"--max-cabinet-size 50000 -o {out} {in}", "2", "with --max-cabinet-size, -o names the cabinets with one '*'"},
        {"--max-cabinet-size 0 -o {out} {in}", "2", "--max-cabinet-size \"0\""},
        {"--set-id 65536 -o {out} {in}", "2", "--set-id \"65536\" is not 0 to 65535"},
        {"--reserve-data 256 -o {out} {in}", "2", "--reserve-data \"256\" is not 0 to 255"},
        {"--reserve-header 60001 -o {out} {in}", "2", "--reserve-header \"60001\" is not 0 to 60000"},
        {"--date 1979-12-31 --time 00:00:00 -o {out} {in}", "2", "\"1979-12-31\""},
        {"--date 2108-01-01 --time 00:00:00 -o {out} {in}", "2", "\"2108-01-01\""},
        {"--date 2024-13-01 --time 00:00:00 -o {out} {in}", "2", "\"2024-13-01\""},
        {"--date 2024-00-01 --time 00:00:00 -o {out} {in}", "2", "\"2024-00-01\""},
        {"--date 2024-01-32 --time 00:00:00 -o {out} {in}", "2", "\"2024-01-32\""},
        {"--date 2024-01-00 --time 00:00:00 -o {out} {in}", "2", "\"2024-01-00\""},
        // days that do not exist
        {"--date 2024-02-30 --time 00:00:00 -o {out} {in}", "2", "date \"2024-02-30\" is no day"},
        {"--date 2023-02-29 --time 00:00:00 -o {out} {in}", "2", "date \"2023-02-29\" is no day"},
        {"--date 2024-04-31 --time 00:00:00 -o {out} {in}", "2", "date \"2024-04-31\" is no day"},
        {"--date 2024/01/01 --time 00:00:00 -o {out} {in}", "2", "\"2024/01/01\" is not YYYY-MM-DD"},
        {"--date 2024-1-1 --time 00:00:00 -o {out} {in}", "2", "\"2024-1-1\" is not YYYY-MM-DD"},
        {"--date 2024-01-01 --time 24:00:00 -o {out} {in}", "2", "time \"24:00:00\""},
        {"--date 2024-01-01 --time 23:60:00 -o {out} {in}", "2", "\"23:60:00\""},
        {"--date 2024-01-01 --time 23:59:60 -o {out} {in}", "2", "\"23:59:60\""},
        {"--date 2024-01-01 --time 12:00 -o {out} {in}", "2", "\"12:00\""},
        {"--date 2024-01-01 -o {out} {in}", "2", "--date needs --time as well"},
        {"--time 12:00:00 -o {out} {in}", "2", "--time needs --date as well"},
        {"{in}", "2", "missing -o OUT"}, {"{in} -o", "2", "option '-o' needs a value"},
        {"-o {out}", "2", "no FILE to pack"}, {"--bogus -o {out} {in}", "2", "unknown option '--bogus'"},
        {"-o {out} {in} {missing}", "1", "missing.txt: cannot open: No such file or directory"},
        {"-o {out} {folder}", "1", "in: is a folder, not a regular file"},
        {"-o {out} {fifo}", "1", "fifo: is a FIFO (named pipe), not a regular file"},
        {"-o {out} /dev/zero", "1", "/dev/zero: is a character device, not a regular file"},
        {"-o {nowhere}/x.cab {in}", "1", "/no/such: No such file or directory"},
    };
    const std::pair<std::string, std::string> words[] = {
        {"{out}", dir + "/refused.cab"}, {"{in}", dir + "/in/a.txt"}, {"{missing}", dir + "/in/missing.txt"},
        {"{folder}", dir + "/in"}, {"{nowhere}", dir + "/no/such"}, {"{fifo}", dir + "/fifo"}};
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
    for (const auto &c : cases) {
        std::string args = c[0];
        for (const auto &word : words)
            for (size_t at; (at = args.find(word.first)) != std::string::npos;)
                args.replace(at, word.first.size(), "'" + word.second + "'");
        SCOPED_TRACE(args);
        std::string err = dir + "/stderr";
        EXPECT_EQ(Shell("timeout 20 " + std::string(CABWRITE_TOOL) + " " + args + " 2>'" + err + "'"), atoi(c[1]));
        std::string said = Slurp(err);
        if (c[2]) {
            EXPECT_NE(said.find(c[2]), std::string::npos) << said;
        }
        if (c[1][0] == '2') {
            EXPECT_EQ(said.rfind("cabwrite: ", 0), 0u) << said;
            EXPECT_NE(said.find("\nTry 'cabwrite --help' for more information.\n"), std::string::npos) << said;
        } else {
            EXPECT_NE(said.find("; nothing written"), std::string::npos) << said;
        }
        EXPECT_FALSE(Exists(dir + "/refused.cab"));
    }
}

TEST_F(CabWriteCommand, HelpVersionAndInlineValues)
{
    std::string help = dir + "/help";
    ASSERT_EQ(Shell(std::string(CABWRITE_TOOL) + " --help > '" + help + "' 2>&1"), 0);
    std::string text = Slurp(help);
    for (const char *option : {"--method METHOD", "--level N", "--attribs HEX", "--time-from-files", "--date YYYY-MM-DD",
                               "--time HH:MM:SS", "--new-folder", "--folder-size BYTES", "--max-cabinet-size BYTES",
                               "--set-id N", "--reserve-header BYTES", "--reserve-folder BYTES", "--reserve-data BYTES",
                               "-o, --output OUT", "-q, --quiet", "-h, --help", "-V, --version"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
    ASSERT_EQ(Shell(std::string(CABWRITE_TOOL) + " --version > '" + help + "'"), 0);
    EXPECT_EQ(Slurp(help).rfind("cabwrite ", 0), 0u);
    // --name=value is --name value.
    std::string in = "'" + dir + "/in/a.txt'";
    ASSERT_EQ(Cabwrite("--method mszip --level 9 --date 2024-02-29 --time 12:00:00 -o '" + dir + "/a.cab' " + in), 0);
    ASSERT_EQ(Cabwrite("--method=mszip --level=9 --date=2024-02-29 --time=12:00:00 --output='" + dir + "/b.cab' " + in), 0);
    EXPECT_EQ(Slurp(dir + "/a.cab"), Slurp(dir + "/b.cab"));
    EXPECT_FALSE(Slurp(dir + "/a.cab").empty());
}

// --level reaches every method that compresses: 6 is the default, each
// level decodes to the input, and the levels differ in what they make.
TEST_F(CabWriteCommand, LevelForEveryMethod)
{
    std::string text;
    for (int i = 0; i < 3000; i++) text += "entry " + std::to_string(i * 7919 % 1000) + " of the sample, line " +
                                           std::to_string(i % 37) + "\n";
    std::string in = dir + "/in/text.txt";
    Put(in, text);
    for (const char *method : {"mszip", "lzx:16", "quantum:16"}) {
        SCOPED_TRACE(method);
        std::map<std::string, std::string> made;
        for (const char *level : {"", "0", "6", "9"}) {
            std::string cab = dir + "/" + method + "-" + level + ".cab", out = cab + ".out";
            std::string args = std::string("--method ") + method + (*level ? std::string(" --level ") + level : "") +
                               " --date 2024-01-01 --time 00:00:00 -o '" + cab + "' '" + in + "'";
            ASSERT_EQ(Cabwrite(args), 0) << args;
            ASSERT_EQ(Shell(std::string(CABX_TOOL) + " extract -q -d '" + out + "' '" + cab + "'"), 0);
            EXPECT_EQ(Slurp(out + "/text.txt"), text);
            made[level] = Slurp(cab);
        }
        EXPECT_EQ(made[""], made["6"]);
        EXPECT_NE(made["0"], made["6"]);
        EXPECT_NE(made["9"], made["6"]);
        EXPECT_GT(made["0"].size(), made["9"].size());
    }
}

// An output naming an input is refused and the input kept; a link at the
// output's name is replaced, never written through.
TEST_F(CabWriteCommand, OutputNeverReplacesAnInputNorFollowsALink)
{
    std::string in = dir + "/in/a.txt";
    EXPECT_EQ(Cabwrite("-o '" + in + "' '" + in + "'"), 1);
    EXPECT_EQ(Slurp(in), "alpha\n");
    std::string victim = dir + "/victim", cab = dir + "/linked.cab";
    Put(victim, "keep");
    ASSERT_EQ(symlink(victim.c_str(), cab.c_str()), 0);
    ASSERT_EQ(Cabwrite("-o '" + cab + "' '" + in + "'"), 0);
    EXPECT_EQ(Slurp(victim), "keep");
    struct stat st;
    ASSERT_EQ(lstat(cab.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(Listed(cab).find("(cabx failed)"), std::string::npos);
    // Nothing but the cabinet and the inputs is left in the folder.
    ASSERT_EQ(Shell("ls -A '" + dir + "' > '" + dir + "/../listing-" + std::to_string(getpid()) + "'"), 0);
    std::string listing = Slurp(dir + "/../listing-" + std::to_string(getpid()));
    unlink((dir + "/../listing-" + std::to_string(getpid())).c_str());
    EXPECT_EQ(listing, "in\nlinked.cab\nlinked.cab.list\nvictim\n");
}

// Sizes are checked before anything is read: a file of 4 GiB or more, or
// a folder past 65535 blocks, is refused at once in little memory.
TEST_F(CabWriteCommand, SizesCheckedBeforeReading)
{
    std::string huge = dir + "/in/huge.bin", big = dir + "/in/big.bin";
    Put(huge, ""), Put(big, "");
    ASSERT_EQ(truncate(huge.c_str(), 5ll << 30), 0);
    ASSERT_EQ(truncate(big.c_str(), 3ll << 30), 0);
    // 200 MB of address space, unless the sanitizers' reservations need more.
    std::string limit = SCRIVLET_SANITIZED ? "" : "ulimit -v 200000; ";
    std::string err = dir + "/stderr";
    EXPECT_EQ(Shell(limit + CABWRITE_TOOL + " -o '" + dir + "/x.cab' '" + huge + "' 2>'" + err + "'"), 1);
    EXPECT_NE(Slurp(err).find("huge.bin: a cabinet holds files of less than 4 GiB"), std::string::npos) << Slurp(err);
    EXPECT_EQ(Shell(limit + CABWRITE_TOOL + " -o '" + dir + "/x.cab' '" + big + "' 2>'" + err + "'"), 1);
    EXPECT_NE(Slurp(err).find("big.bin: the folder would hold more than the 2147450880 bytes of 65535 data blocks; "
                              "start another with --new-folder or --folder-size"),
              std::string::npos)
        << Slurp(err);
    EXPECT_FALSE(Exists(dir + "/x.cab"));
}

// The fields of a cabinet header (MS-CAB 1.3), read by the test itself.
struct Header {
    uint32_t size;
    uint16_t folders, files, flags, setId, index;
    uint16_t headerReserve = 0;
    uint8_t folderReserve = 0, dataReserve = 0;
};
Header ReadHeader(const std::string &bytes)
{
    auto u = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; i--) v = v << 8 | (uint8_t)bytes[at + i];
        return v;
    };
    Header h{u(8, 4), (uint16_t)u(26, 2), (uint16_t)u(28, 2), (uint16_t)u(30, 2), (uint16_t)u(32, 2), (uint16_t)u(34, 2)};
    if (h.flags & 4) h.headerReserve = (uint16_t)u(36, 2), h.folderReserve = (uint8_t)u(38, 1), h.dataReserve = (uint8_t)u(39, 1);
    return h;
}

// The directives other platforms' cabinet tools take from their directive
// files, from the command line: folders, sets of a maximum size with
// their ID, reserve areas; read back with cabx.
TEST_F(CabWriteCommand, FoldersSetsAndReserves)
{
    std::vector<std::string> names;
    std::string inputs;
    for (int i = 0; i < 6; i++) {
        std::string name = "f" + std::to_string(i) + ".bin", data;
        for (int k = 0; k < 9000 + 3000 * i; k++) data += (char)((k * 2654435761u >> (i + 8)) & 0xFF);
        Put(dir + "/in/" + name, data);
        names.push_back(name);
        inputs += " '" + dir + "/in/" + name + "'" + (i == 1 ? " --new-folder" : "");
    }
    // Folders: a new one after f1 (--new-folder), and once a folder holds
    // 25000 bytes: f0 f1 | f2 f3 | f4 f5 (9000 to 24000 bytes each).
    std::string one = dir + "/folders.cab";
    ASSERT_EQ(Cabwrite("--folder-size 25000 --method mszip -o '" + one + "'" + inputs), 0);
    std::string json = one + ".json";
    ASSERT_EQ(Shell(std::string(CABX_TOOL) + " list --json '" + one + "' > '" + json + "'"), 0);
    std::string listing = Slurp(json);
    for (int i = 0; i < 6; i++) {
        std::string entry = "\"name\": \"" + names[i] + "\"";
        size_t at = listing.find(entry);
        ASSERT_NE(at, std::string::npos) << listing;
        int expected[] = {0, 0, 1, 1, 2, 2};
        EXPECT_NE(listing.find("\"folder\": " + std::to_string(expected[i]), at), std::string::npos) << names[i];
        EXPECT_LT(listing.find("\"folder\": " + std::to_string(expected[i]), at), listing.find('\n', at)) << names[i];
    }
    EXPECT_EQ(ReadHeader(Slurp(one)).folders, 3);

    // A set of parts of at most 40000 bytes, with its ID and reserve areas.
    ASSERT_EQ(Cabwrite("--max-cabinet-size 40000 --set-id 0x2A51 --reserve-header 17 --reserve-folder 3 "
                       "--reserve-data 5 -o '" + dir + "/part*.cab'" + inputs),
              0);
    std::vector<std::string> parts;
    for (int c = 1; Exists(dir + "/part" + std::to_string(c) + ".cab"); c++) parts.push_back(dir + "/part" + std::to_string(c) + ".cab");
    ASSERT_GE(parts.size(), 3u);
    for (size_t c = 0; c < parts.size(); c++) {
        SCOPED_TRACE(parts[c]);
        std::string bytes = Slurp(parts[c]);
        Header h = ReadHeader(bytes);
        EXPECT_LE(bytes.size(), 40000u);
        EXPECT_EQ(h.size, bytes.size());
        EXPECT_EQ(h.setId, 0x2A51);
        EXPECT_EQ(h.index, c);
        EXPECT_EQ(h.flags, 4 | (c > 0 ? 1 : 0) | (c + 1 < parts.size() ? 2 : 0));
        EXPECT_EQ(h.headerReserve, 17);
        EXPECT_EQ(h.folderReserve, 3);
        EXPECT_EQ(h.dataReserve, 5);
        // The next part is named as written.
        if (c + 1 < parts.size()) {
            EXPECT_NE(bytes.find("part" + std::to_string(c + 2) + ".cab"), std::string::npos);
        }
    }
    std::string out = dir + "/set-out";
    ASSERT_EQ(Shell(std::string(CABX_TOOL) + " extract -q -d '" + out + "' '" + parts[0] + "'"), 0);
    for (const std::string &name : names) EXPECT_EQ(Slurp(out + "/" + name), Slurp(dir + "/in/" + name)) << name;
}

} // namespace

