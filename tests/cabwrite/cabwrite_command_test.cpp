// The cabwrite command as a user types it: every method, each option's
// effect read back from the cabinet by cabx (the project's engine), and
// each refusal, which writes no cabinet.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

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

// Refusals: 2 with the usage text for a command line it does not take (a
// date or time it does not take named in the message), 1 for an input or
// output it cannot use; no cabinet is left behind.
TEST_F(CabWriteCommand, Refusals)
{
    const char *cases[][3] = {
        // {out} and {in}: the output path and a readable input; the third
        // column, when there, is in the message
        {"--method zip -o {out} {in}", "2"}, {"--method lzx:22 -o {out} {in}", "2"}, {"-o {out} {in} --method", "2"},
        {"--level 10 --method mszip -o {out} {in}", "2"}, {"--level -1 -o {out} {in}", "2"},
        {"--attribs 1G -o {out} {in}", "2"}, {"--attribs 10000 -o {out} {in}", "2"}, {"--attribs -1 -o {out} {in}", "2"},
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
        {"--date 2024-01-01 -o {out} {in}", "2"}, {"--time 12:00:00 -o {out} {in}", "2"}, // one without the other
        {"{in}", "2"}, {"{in} -o", "2"}, {"-o {out}", "2"}, {"--bogus -o {out} {in}", "2"},
        {"-o {out} {in} {missing}", "1"}, {"-o {out} {folder}", "1"}, {"-o {nowhere}/x.cab {in}", "1"},
    };
    const std::pair<std::string, std::string> words[] = {
        {"{out}", dir + "/refused.cab"}, {"{in}", dir + "/in/a.txt"}, {"{missing}", dir + "/in/missing.txt"},
        {"{folder}", dir + "/in"}, {"{nowhere}", dir + "/no/such"}};
    for (const auto &c : cases) {
        std::string args = c[0];
        for (const auto &word : words)
            for (size_t at; (at = args.find(word.first)) != std::string::npos;)
                args.replace(at, word.first.size(), "'" + word.second + "'");
        SCOPED_TRACE(args);
        std::string err = dir + "/stderr";
        EXPECT_EQ(Shell(std::string(CABWRITE_TOOL) + " " + args + " 2>'" + err + "'"), atoi(c[1]));
        std::string said = Slurp(err);
        if (c[2]) {
            EXPECT_NE(said.find(c[2]), std::string::npos) << said;
        }
        if (c[1][0] == '2') {
            EXPECT_NE(said.find("usage: cabwrite"), std::string::npos) << said;
        }
        EXPECT_FALSE(Exists(dir + "/refused.cab"));
    }
}

} // namespace
