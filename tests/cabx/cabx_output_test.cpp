// Names and output that cannot deceive: two entries never land in one file
// unsaid, --json is always valid JSON that loses no byte of a name, no name
// reaches the terminal with its control characters, read-only files keep
// the umask's bits, and no temporary file outlives a signal.
#include "cabx.h"
#include "cabx_fixture.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

CabWritePlan Named(const std::vector<std::pair<std::string, uint16_t>> &names)
{
    CabWritePlan plan;
    plan.folders.resize(1);
    for (size_t i = 0; i < names.size(); i++) {
        plan.files.push_back(File(names[i].first, MakeData(DataKind::Lettered, 100 + i, (uint32_t)i)));
        plan.files.back().attribs = names[i].second;
    }
    return plan;
}

// The names in a folder, one a line, in the order of their bytes.
std::string Listing(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string &name : names) out += name + "\n";
    return out;
}

// Bytes that are not characters stay apart from each other; names that
// would still land on one file (one the same text as another, letter case
// folded by -L, or the same in two cabinets of a call) are refused after
// the first, and said so.
TEST_F(CabxTest, TwoEntriesNeverLandOnOneFile)
{
    CabWritePlan plan = Named({{"hi\x81.txt", 0x20}, {"hi\x8D.txt", 0x20}, {"\xFF.txt", 0xA0}, {"\xFE.txt", 0xA0},
                               {"README.TXT", 0x20}, {"caf\xC3\xA9", 0xA0}});
    plan.cabinetNames = {"a.cab"};
    std::string a = Write(plan)[0];
    Result r = Cabx("-q -d '" + dir + "/apart' '" + a + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Listing(dir + "/apart"), "README.TXT\ncaf\xC3\xA9\nhi\xC2\x81.txt\nhi\xC2\x8D.txt\n\xC3\xBE.txt\n\xC3\xBF.txt\n");
    EXPECT_EQ(ReadAll(dir + "/apart/hi\xC2\x81.txt"), plan.files[0].data);
    EXPECT_EQ(ReadAll(dir + "/apart/hi\xC2\x8D.txt"), plan.files[1].data);

    CabWritePlan clash = Named({{"README.TXT", 0x20}, {"readme.txt", 0x20}, {"caf\xE9", 0xA0}, {"sub\\x", 0x20}});
    clash.cabinetNames = {"b.cab"};
    std::string b = Write(clash)[0];
    r = Cabx("-q -L -d '" + dir + "/one' '" + b + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cabx: " + b + ", file readme.txt: not written: it would land on readme.txt, the file of an earlier "
                     "entry\n");
    EXPECT_EQ(ReadAll(dir + "/one/readme.txt"), clash.files[0].data);

    // A name marked as UTF-8 that is not reads its stray byte as code page
    // 1252, the text of another name of the call; and a second cabinet of
    // the call holds a file the first had.
    r = Cabx("-q -d '" + dir + "/two' '" + a + "' '" + b + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cabx: " + b + ", file README.TXT: not written: it would land on README.TXT, the file of an earlier "
                     "entry\ncabx: " + b + ", file caf\xC3\xA9: not written: it would land on caf\xC3\xA9, the file of an "
                     "earlier entry\n");
    EXPECT_EQ(ReadAll(dir + "/two/caf\xC3\xA9"), plan.files[5].data);
    EXPECT_EQ(ReadAll(dir + "/two/sub/x"), clash.files[3].data);
}

// Every name in --json as text, and its bytes where the text cannot hold
// them; read back by Python's JSON reader.
TEST_F(CabxTest, JsonIsValidAndLosesNothing)
{
    const std::vector<std::pair<std::string, uint16_t>> names = {
        {"surrogate \xED\xA0\x80", 0xA0},     {"beyond \xF4\x90\x80\x80", 0xA0}, {"overlong \xC0\xAF", 0xA0},
        {"overlong \xE0\x80\xAF", 0xA0},      {"stray \x80", 0xA0},              {"tab\there", 0x20},
        {"valid \xF0\x9F\x98\x80", 0xA0},     {"code page \x81\xE9", 0x20},
    };
    CabWritePlan plan = Named(names);
    plan.cabinetNames = {"odd\xFF.cab"};
    std::string cab = Write(plan)[0];
    Result r = Cabx("list --json '" + cab + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    WriteFile(dir + "/list.json", std::vector<uint8_t>(r.out.begin(), r.out.end()));
    // Each name's bytes as Python reads them back: the hexadecimal bytes
    // where given, else the text as UTF-8 (names marked so) or as the
    // single bytes of code page 1252 (these names need no more than
    // Latin-1).
    std::string check = "import json, sys\n"
                        "for e in json.load(open(sys.argv[1], encoding='utf-8', errors='strict')):\n"
                        "    utf8 = 'utf8' in e['attributes']\n"
                        "    name = bytes.fromhex(e['name_bytes']) if 'name_bytes' in e else e['name'].encode('utf-8' if utf8 else 'latin-1')\n"
                        "    print(name.hex(), bytes.fromhex(e['cabinet_bytes']).hex())\n";
    WriteFile(dir + "/check.py", std::vector<uint8_t>(check.begin(), check.end()));
    int rc = Shell("python3 '" + dir + "/check.py' '" + dir + "/list.json' > '" + dir + "/hex' 2>'" + dir + "/pyerr'");
    ASSERT_EQ(WEXITSTATUS(rc), 0) << Text(ReadAll(dir + "/pyerr")) << r.out;
    std::string want;
    for (const auto &n : names) want += Hex(n.first) + " " + Hex(cab) + "\n";
    EXPECT_EQ(Text(ReadAll(dir + "/hex")), want);
    // The bytes only where the text cannot give them back.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '{'), (long)names.size());
    size_t withBytes = 0;
    for (size_t at = 0; (at = r.out.find("\"name_bytes\"", at)) != std::string::npos; at++) withBytes++;
    EXPECT_EQ(withBytes, 5u);
    EXPECT_NE(r.out.find("\"name\": \"code page \\u0081\xC3\xA9\""), std::string::npos) << r.out;
}

// No byte of a name that a terminal would act on reaches it: in the
// listing, the names of extracted files, and error lines.
TEST_F(CabxTest, ControlCharactersAreEscapedEverywhere)
{
    CabWritePlan plan = Named({{"\x1B]0;owned\x07title.txt", 0x20}, {"clear\x1B[2J.txt", 0x20},
                               {"csi\xC2\x9B" "2J.txt", 0xA0}, {"..\\\x1B[1mbold", 0x20}});
    std::string cab = Write(plan)[0];
    Result list = Cabx("list '" + cab + "'"), extract = Cabx("-d '" + dir + "/out' '" + cab + "'");
    EXPECT_EQ(extract.status, 1);
    for (const std::string *text : {&list.out, &list.err, &extract.out, &extract.err}) {
        for (char c : *text) EXPECT_TRUE((unsigned char)c >= 0x20 || c == '\n') << *text;
        EXPECT_EQ(text->find("\xC2\x9B"), std::string::npos) << *text;
    }
    EXPECT_NE(list.out.find("\\x1B]0;owned\\x07title.txt\n"), std::string::npos) << list.out;
    EXPECT_NE(extract.out.find("csi\\u009B2J.txt\n"), std::string::npos) << extract.out;
    EXPECT_NE(extract.err.find("file ..\\\\x1B[1mbold: name refused"), std::string::npos) << extract.err;
    EXPECT_TRUE(Exists(dir + "/out/clear\x1B[2J.txt"));
}

// A read-only entry loses the write bits and keeps what the umask left.
TEST_F(CabxTest, ReadOnlyFilesKeepTheUmask)
{
    CabWritePlan plan = Named({{"locked", 0x21}, {"open", 0x20}});
    std::string cab = Write(plan)[0];
    struct Case {
        const char *umask;
        mode_t locked, open;
    } cases[] = {{"022", 0444, 0644}, {"027", 0440, 0640}, {"077", 0400, 0600}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.umask);
        std::string out = dir + "/out" + c.umask;
        ASSERT_EQ(Shell("umask " + std::string(c.umask) + " && " + CABX_PATH + " -q -d '" + out + "' '" + cab + "'"), 0);
        struct stat st;
        ASSERT_EQ(stat((out + "/locked").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.locked);
        ASSERT_EQ(stat((out + "/open").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.open);
    }
}

// The temporary files of the destination: ".cabx-tmp-HOST-PID-N".
std::vector<std::string> Temporaries(const std::string &folder)
{
    std::vector<std::string> found;
    std::string all = Listing(folder);
    for (size_t at = 0; at < all.size(); at = all.find('\n', at) + 1) {
        std::string name = all.substr(at, all.find('\n', at) - at);
        if (name.rfind(".cabx-tmp-", 0) == 0) found.push_back(name);
    }
    return found;
}

// cabx started on a large file and stopped while it writes it: the pid,
// with the temporary file there.
pid_t StartedAndStopped(const std::string &cab, const std::string &out)
{
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit none = {0, 0}; // no core files from the signals that would leave one
        setrlimit(RLIMIT_CORE, &none);
        execl(CABX_PATH, CABX_PATH, "-q", "-d", out.c_str(), cab.c_str(), (char *)nullptr);
        _exit(127);
    }
    for (int i = 0; i < 20000 && Temporaries(out).empty(); i++) usleep(100); // two seconds at most
    kill(pid, SIGSTOP);
    return pid;
}

// Every signal that ends cabx removes the file being written first; one
// that cannot be caught leaves it to the next cabx in that folder, which
// removes the leftovers of processes that are gone (and only those).
TEST_F(CabxTest, NoTemporaryFileOutlivesASignal)
{
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.folders[0].typeCompress = 1;
    plan.folders[0].mszipLevel = 1;
    plan.files.push_back(File("big", std::vector<uint8_t>(64 << 20, 'x')));
    std::string cab = Write(plan)[0];
    for (int sig : {SIGQUIT, SIGALRM, SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGPIPE, SIGXCPU}) {
        SCOPED_TRACE(strsignal(sig));
        std::string out = dir + "/out" + std::to_string(sig);
        pid_t pid = StartedAndStopped(cab, out);
        ASSERT_EQ(Temporaries(out).size(), 1u);
        kill(pid, sig);
        kill(pid, SIGCONT);
        int status;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
        EXPECT_EQ(Listing(out), "");
    }
    // SIGXFSZ, from a limit on the size of files.
    Shell("(ulimit -c 0; ulimit -f 1000; " + std::string(CABX_PATH) + " -q -d '" + dir + "/limited' '" + cab + "'; echo $? > '" +
          dir + "/status')");
    EXPECT_EQ(Text(ReadAll(dir + "/status")), std::to_string(128 + SIGXFSZ) + "\n");
    EXPECT_EQ(Listing(dir + "/limited"), "");

    // SIGKILL: the file stays. A later run removes it, but not the file of
    // a process still there, nor one of another host.
    std::string out = dir + "/killed";
    pid_t pid = StartedAndStopped(cab, out);
    std::vector<std::string> left = Temporaries(out);
    ASSERT_EQ(left.size(), 1u);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::string host = left[0].substr(0, left[0].rfind('-', left[0].rfind('-') - 1) + 1);
    std::string alive = host + std::to_string(getpid()) + "-0", elsewhere = ".cabx-tmp-elsewhere-" + std::to_string(pid) + "-0";
    WriteFile(out + "/" + alive, {});
    WriteFile(out + "/" + elsewhere, {});
    CabWritePlan small = Named({{"small", 0x20}});
    small.cabinetNames = {"small.cab"};
    ASSERT_EQ(Cabx("-q -d '" + out + "' '" + Write(small)[0] + "'").status, 0);
    std::vector<std::string> kept = {elsewhere, alive};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Temporaries(out), kept);
}

} // namespace
