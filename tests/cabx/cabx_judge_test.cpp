// cabx with the engine as the one judge: damaged cabinets give up every
// file the engine can extract and fail with the engine's cause, sets are
// listed and tested whole, entries in any order are extracted in one
// decoding of each folder, and folders that share data are refused.
#include "cab_directory.h"
#include "cabx_fixture.h"
#include "lzxenc.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>

namespace {

void Set16(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

CabDirectory Directory(const std::vector<uint8_t> &cab)
{
    CabDirectory dir;
    CabDirRead(CabDirMemory(cab.data(), cab.size()), false, dir);
    return dir;
}

// Lists the file entries of a cabinet in a new order: order[i] is the
// entry that comes i-th.
void ReorderEntries(std::vector<uint8_t> &cab, const std::vector<size_t> &order)
{
    CabDirectory dir = Directory(cab);
    std::vector<std::vector<uint8_t>> entries;
    for (const CabDirEntry &e : dir.entries) entries.emplace_back(cab.begin() + e.at, cab.begin() + e.at + 17 + e.name.size());
    size_t at = dir.entries[0].at;
    for (size_t i : order) {
        std::copy(entries[i].begin(), entries[i].end(), cab.begin() + at);
        at += entries[i].size();
    }
}

CabWritePlan Files(int count, size_t size, DataKind kind = DataKind::Lettered)
{
    CabWritePlan plan;
    plan.folders.resize(1);
    for (int i = 0; i < count; i++) plan.files.push_back(File("f" + std::to_string(i), MakeData(kind, size, i + 1)));
    return plan;
}

// A directory damaged behind good entries, or a set whose third part is
// not the one it should be: every file ahead of the damage is extracted,
// and the run fails with the engine's cause.
TEST_F(CabxTest, DamageBehindGoodEntriesKeepsWhatIsAhead)
{
    CabWritePlan plan;
    plan.folders.resize(1);
    for (int i = 0; i < 6; i++) plan.files.push_back(File("f" + std::to_string(i), MakeData(DataKind::Lettered, 9000, i)));
    plan.maxCabinetSize = 20000;
    plan.cabinetNames = {"disk1.cab", "disk2.cab", "disk3.cab", "disk4.cab"};
    std::vector<std::vector<uint8_t>> set;
    ASSERT_TRUE(CabWriteBuild(plan, set, nullptr));
    ASSERT_GE(set.size(), 3u);
    CabWritePlan other = plan;
    other.cabinetNames = {"other1.cab", "other2.cab", "other3.cab", "other4.cab"};
    for (CabWriteFile &f : other.files) f.data = MakeData(DataKind::Random, 9000, 77);
    std::vector<std::vector<uint8_t>> stranger;
    ASSERT_TRUE(CabWriteBuild(other, stranger, nullptr));
    CabWritePlan anotherId = other;
    anotherId.setId = 0x4242;
    std::vector<std::vector<uint8_t>> foreign;
    ASSERT_TRUE(CabWriteBuild(anotherId, foreign, nullptr));

    CabWritePlan single = Files(3, 5000);
    std::vector<std::vector<uint8_t>> one;
    ASSERT_TRUE(CabWriteBuild(single, one, nullptr));
    CabWritePlan unterminated = single;
    unterminated.faults.unterminatedName = true;
    std::vector<std::vector<uint8_t>> cut;
    ASSERT_TRUE(CabWriteBuild(unterminated, cut, nullptr));

    struct Case {
        const char *what;
        std::vector<std::vector<uint8_t>> cabinets;
        size_t intact;        // files of the plan extracted whole
        std::string error;    // the first error line's end
    } cases[] = {
        {"a name without its end", cut, 2, ": file entry 3 has no terminated name (CAB_ERROR_CORRUPT 4)"},
        {"more entries than the table", one, 3, "(CAB_ERROR_CORRUPT 4)"},
        {"third part of another set ID", {set[0], set[1], foreign[2]}, 0,
         ": not the next part of the set of disk2.cab (another set ID or position) (CAB_ERROR_SET_MISMATCH 10)"},
        {"third part from another set with the same ID", {set[0], set[1], stranger[2]}, 0,
         ": not the next part of the set of disk2.cab: it follows other2.cab (CAB_ERROR_SET_MISMATCH 10)"},
        {"third part not a cabinet", {set[0], set[1], MakeData(DataKind::Lettered, 5000, 3)}, 0,
         ": not a cabinet (no \"MSCF\" header) (CAB_ERROR_NOT_CABINET 2)"},
    };
    Set16(cases[1].cabinets[0], 28, 5);
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        Shell("rm -rf '" + dir + "/cabs' '" + dir + "/out' && mkdir -p '" + dir + "/cabs'");
        bool isSet = c.cabinets.size() > 1;
        for (size_t i = 0; i < c.cabinets.size(); i++)
            WriteFile(dir + "/cabs/" + (isSet ? plan.cabinetNames[i] : "one.cab"), c.cabinets[i]);
        std::string first = dir + "/cabs/" + (isSet ? "disk1.cab" : "one.cab");
        Result r = Cabx("-q -d '" + dir + "/out' '" + first + "'");
        EXPECT_EQ(r.status, 1);
        std::string line = r.err.substr(0, r.err.find('\n'));
        EXPECT_EQ(line.rfind("cabx: "), 0u) << r.err;
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), c.error.size())), c.error) << r.err;
        const CabWritePlan &p = isSet ? plan : single;
        size_t whole = 0;
        for (const CabWriteFile &f : p.files) whole += ReadAll(dir + "/out/" + f.name) == f.data;
        if (isSet) {
            // The files that lie in the first two parts: those the third
            // part of the set does not list.
            c.intact = plan.files.size() - Directory(set[2]).entries.size();
            EXPECT_GE(c.intact, 1u);
        }
        EXPECT_EQ(whole, c.intact) << r.err;
    }
}

// A header reserve area cut short is "not a cabinet", in every verb.
TEST_F(CabxTest, AHeaderCutInItsReserveIsNoCabinet)
{
    CabWritePlan plan = Files(1, 100);
    plan.headerReserve.assign(300, 7);
    std::vector<std::vector<uint8_t>> built;
    ASSERT_TRUE(CabWriteBuild(plan, built, nullptr));
    built[0].resize(36 + 4 + 100);
    WriteFile(dir + "/cabs/cut.cab", built[0]);
    for (const char *verb : {"list", "test", "extract -q"}) {
        SCOPED_TRACE(verb);
        Result r = Cabx(std::string(verb) + " '" + dir + "/cabs/cut.cab'");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cabx: " + dir + "/cabs/cut.cab: the header is cut short (CAB_ERROR_NOT_CABINET 2)\n"),
                  std::string::npos)
            << r.err;
    }
}

// One damaged block stops only its folder: the folders before and behind
// it are extracted, every failure is reported, and test prints its totals.
TEST_F(CabxTest, ADamagedFolderStopsOnlyItself)
{
    CabWritePlan plan;
    plan.folders.resize(3);
    plan.folders[1].typeCompress = 1;
    for (int i = 0; i < 6; i++) plan.files.push_back(File("m" + std::to_string(i), MakeData(DataKind::Text, 20000, i), i / 2));
    std::vector<std::vector<uint8_t>> built;
    ASSERT_TRUE(CabWriteBuild(plan, built, nullptr));
    CabDirectory dir1 = Directory(built[0]);
    std::vector<CabDirBlock> blocks;
    ASSERT_TRUE(CabDirReadBlocks(CabDirMemory(built[0].data(), built[0].size()), dir1, 1, blocks));
    built[0][blocks[0].dataAt + 10] ^= 0x55; // folder 1's first block no longer matches its checksum
    const std::string cab = dir + "/cabs/hurt.cab";
    WriteFile(cab, built[0]);

    Result r = Cabx("-d '" + dir + "/out' '" + cab + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "m0\nm1\nm4\nm5\n");
    EXPECT_EQ(r.err, "cabx: " + cab + ", file m2: the cabinet is damaged (a data block, its checksum or an entry is "
                     "wrong) (CAB_ERROR_CORRUPT 4)\ncabx: " + cab + ": 1 more file of that folder not extracted\n");
    for (int i : {0, 1, 4, 5}) EXPECT_EQ(ReadAll(dir + "/out/m" + std::to_string(i)), plan.files[i].data) << i;
    EXPECT_FALSE(Exists(dir + "/out/m2"));
    EXPECT_FALSE(Exists(dir + "/out/m3"));

    r = Cabx("test '" + cab + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, cab + ": 4 of 6 files good, 2 failed\n");
}

// A cabinet cut short says so in list, test and extract; a setup.exe cut
// short is a cabinet cut short, not a program without one.
TEST_F(CabxTest, CutShortIsSaidSo)
{
    CabWritePlan plan = Files(3, 30000);
    std::vector<std::vector<uint8_t>> built;
    ASSERT_TRUE(CabWriteBuild(plan, built, nullptr));
    const size_t whole = built[0].size();
    std::vector<uint8_t> cut(built[0].begin(), built[0].begin() + 50000);
    std::vector<uint8_t> setup(86186);
    setup[0] = 'M', setup[1] = 'Z';
    setup.insert(setup.end(), cut.begin(), cut.end());
    WriteFile(dir + "/cabs/cut.cab", cut);
    WriteFile(dir + "/cabs/setup.exe", setup);
    std::string said = ": cut short: 50000 bytes of the " + std::to_string(whole) + " its header declares\n";
    for (const char *name : {"cut.cab", "setup.exe"})
        for (const char *verb : {"list", "test -q", "extract -q"}) {
            SCOPED_TRACE(std::string(verb) + " " + name);
            std::string path = dir + "/cabs/" + name, verbs = verb;
            Result r = Cabx(verbs + (verbs[0] == 'e' ? " -d '" + dir + "/out'" : "") + " '" + path + "'");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "cabx: " + path + said);
            if (verbs == "list") {
                EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);
            }
        }
    EXPECT_EQ(ReadAll(dir + "/out/f0"), plan.files[0].data); // whole in the part that is there
}

// A set whose one folder runs through all its parts: every file listed and
// tested once, with the folder it lies in, however many parts it spans.
TEST_F(CabxTest, SetsAreListedAndTestedWhole)
{
    struct Case {
        const char *what;
        int files;
        size_t size;
        uint32_t maxCabinet;
        size_t parts; // at least
    } cases[] = {{"3 parts", 6, 12000, 30000, 3}, {"a chain of over 100 parts", 150, 1500, 1700, 100}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Shell("rm -rf '" + dir + "/cabs' && mkdir -p '" + dir + "/cabs'");
        CabWritePlan plan = Files(c.files, c.size);
        plan.maxCabinetSize = c.maxCabinet;
        // Blocks of 1000 bytes, so that a block fits two small parts.
        std::vector<uint8_t> all;
        for (const CabWriteFile &f : plan.files) all.insert(all.end(), f.data.begin(), f.data.end());
        for (size_t at = 0; at < all.size(); at += 1000)
            plan.folders[0].frames.push_back({std::vector<uint8_t>(all.begin() + at, all.begin() + std::min(all.size(), at + 1000)),
                                              (uint16_t)std::min<size_t>(1000, all.size() - at)});
        auto paths = Write(plan);
        ASSERT_GE(paths.size(), c.parts);
        Result r = Cabx("list '" + paths[0] + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> names;
        for (size_t at = 0; at < r.out.size(); at = r.out.find('\n', at) + 1) {
            std::string line = r.out.substr(at, r.out.find('\n', at) - at);
            if (line.empty() || line.back() == ':') continue; // the headings of the parts
            names.push_back(line.substr(line.rfind(' ') + 1));
            unsigned folder = (unsigned)std::stoul(line.substr(40, 5));
            EXPECT_EQ(folder, 0u) << line;
        }
        std::vector<std::string> want;
        for (const CabWriteFile &f : plan.files) want.push_back(f.name);
        EXPECT_EQ(names, want);
        EXPECT_EQ(r.out.rfind(paths[0] + ":\n", 0), 0u) << "a heading for each part";
        r = Cabx("test '" + paths[0] + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, paths[0] + ": " + std::to_string(c.files) + " files, " + std::to_string(c.files * c.size) +
                             " bytes: all good\n");
        r = Cabx("list --json '" + paths[0] + "'");
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '{'), c.files);
        EXPECT_EQ(r.out.find("\"folder\": 6553"), std::string::npos);
    }
}

// Folder entries that point at one chain of blocks are refused before
// anything is written, also with --allow-overlap (the engine does not read
// them either).
TEST_F(CabxTest, FoldersSharingDataAreRefused)
{
    const int folders = 20, blocks = 60;
    CabWritePlan plan;
    plan.folders.resize(folders);
    for (int f = 0; f < folders; f++) {
        std::vector<uint8_t> data = MakeData(DataKind::Lettered, blocks, 5);
        for (uint8_t byte : data) plan.folders[f].frames.push_back({{byte}, 1});
        plan.files.push_back(File("copy" + std::to_string(f), data, f));
    }
    std::vector<std::vector<uint8_t>> built;
    ASSERT_TRUE(CabWriteBuild(plan, built, nullptr));
    std::vector<uint8_t> &cab = built[0];
    CabDirectory d = Directory(cab);
    for (int f = 1; f < folders; f++)
        for (int k = 0; k < 4; k++) cab[d.folders[f].at + k] = cab[d.folders[0].at + k];
    const std::string path = dir + "/cabs/shared.cab";
    WriteFile(path, cab);
    for (const char *verb : {"extract", "test", "extract --allow-overlap"}) {
        SCOPED_TRACE(verb);
        Result r = Cabx(std::string(verb) + (verb[0] == 'e' ? " -d '" + dir + "/out'" : "") + " '" + path + "'");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "cabx: " + path + ": folders 0 and 1 share data blocks (from byte " +
                             std::to_string(d.folders[0].dataStart) +
                             "); writers never do this, and the engine refuses to read them\n");
        EXPECT_FALSE(Exists(dir + "/out"));
    }
}

// Entries that are not in data order, which the engine's bound refuses in
// directory order (each file starting its folder again costs a pass over
// it, as for chained MSZIP frames and LZX): cabx extracts them in the order
// the data lies, one decoding of each folder, and every file is exact.
TEST_F(CabxTest, EntriesInAnyOrderAreExtractedInDataOrder)
{
    std::mt19937 random(7);
    struct Case {
        const char *what;
        uint16_t typeCompress;
        int files;
        size_t size;
        std::function<std::vector<size_t>(int)> order;
    } cases[] = {
        {"100 files in reverse, 4 MiB of MSZIP", 1, 100, 41943, [](int n) {
             std::vector<size_t> o(n);
             std::iota(o.rbegin(), o.rend(), 0);
             return o;
         }},
        {"700 files in reverse, 512 KiB of LZX", 0x1003, 700, 749, [](int n) {
             std::vector<size_t> o(n);
             std::iota(o.rbegin(), o.rend(), 0);
             return o;
         }},
        // Data laid out by extension (every third file is .a, then .b, .c),
        // the directory sorted by name.
        {"data by extension, entries by name", 1, 300, 11000, [](int n) {
             std::vector<size_t> o;
             for (int i = 0; i < n; i++) o.push_back((size_t)((i % 3) * (n / 3) + i / 3));
             return o;
         }},
        {"1000 stored files in random order", 0, 1000, 4100, [&](int n) {
             std::vector<size_t> o(n);
             std::iota(o.begin(), o.end(), 0);
             std::shuffle(o.begin(), o.end(), random);
             return o;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CabWritePlan plan = Files(c.files, c.size, DataKind::Text);
        plan.folders[0].typeCompress = c.typeCompress;
        if ((c.typeCompress & 15) == 3) {
            std::vector<uint8_t> all;
            for (const CabWriteFile &f : plan.files) all.insert(all.end(), f.data.begin(), f.data.end());
            plan.folders[0].frames = LzxEncodeFolder(all, 16, LzxEncodeOptions());
        }
        std::vector<std::vector<uint8_t>> built;
        ASSERT_TRUE(CabWriteBuild(plan, built, nullptr));
        ReorderEntries(built[0], c.order(c.files));
        const std::string path = dir + "/cabs/order.cab";
        WriteFile(path, built[0]);
        Shell("rm -rf '" + dir + "/out'");
        Result r = Cabx("-q -d '" + dir + "/out' '" + path + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        ExpectExtracted(plan, dir + "/out");
        r = Cabx("test -q '" + path + "'");
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// Several parts of one set named in one call: the set is dealt with once,
// from its first part, whatever the order of the names.
TEST_F(CabxTest, PartsOfASetNamedTogether)
{
    CabWritePlan plan = Files(6, 9000);
    plan.maxCabinetSize = 20000;
    plan.cabinetNames = {"disk1.cab", "disk2.cab", "disk3.cab", "disk4.cab"};
    auto paths = Write(plan);
    ASSERT_GE(paths.size(), 3u);
    const std::string all = "'" + dir + "/cabs/'disk*.cab", reversed = "'" + paths[1] + "' '" + paths[0] + "'";
    for (const std::string &cabinets : {all, reversed}) {
        SCOPED_TRACE(cabinets);
        Shell("rm -rf '" + dir + "/out'");
        Result r = Cabx("-d '" + dir + "/out' " + cabinets);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "f0\nf1\nf2\nf3\nf4\nf5\n");
        ExpectExtracted(plan, dir + "/out");
        r = Cabx("list " + cabinets);
        EXPECT_EQ(r.status, 0) << r.err;
        for (const CabWriteFile &f : plan.files) {
            size_t at = r.out.find("  " + f.name + "\n");
            EXPECT_NE(at, std::string::npos) << f.name;
            EXPECT_EQ(r.out.find("  " + f.name + "\n", at + 1), std::string::npos) << f.name << " twice";
        }
        EXPECT_EQ(r.out.rfind(paths[0] + ":\n", 0), 0u);
    }
}

// -n keeps what exists; "-" reads the cabinet from standard input, its
// set's parts from the current folder.
TEST_F(CabxTest, NeverOverwriteAndStandardInput)
{
    CabWritePlan plan = ThreeFiles();
    std::string cab = Write(plan)[0];
    Shell("mkdir -p '" + dir + "/out' && echo mine > '" + dir + "/out/Readme.TXT'");
    Result r = Cabx("-n -d '" + dir + "/out' '" + cab + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "bin/Tool.dll\nbin/data7.bin\n");
    EXPECT_EQ(Text(ReadAll(dir + "/out/Readme.TXT")), "mine\n");
    EXPECT_EQ(ReadAll(dir + "/out/bin/Tool.dll"), plan.files[1].data);

    r = Cabx("-q -d '" + dir + "/in' - < '" + cab + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    ExpectExtracted(plan, dir + "/in");
    r = Cabx("list - < '" + cab + "'");
    EXPECT_EQ(r.out, Cabx("list '" + cab + "'").out);

    CabWritePlan set = Files(4, 9000);
    set.maxCabinetSize = 20000;
    set.cabinetNames = {"s1.cab", "s2.cab", "s3.cab"};
    auto parts = Write(set);
    ASSERT_GE(parts.size(), 2u);
    int rc = Shell("cd '" + dir + "/cabs' && cat s1.cab | " + std::string(CABX_PATH) + " -q -d ../fromset - 2>../err");
    EXPECT_EQ(WEXITSTATUS(rc), 0) << Text(ReadAll(dir + "/err"));
    ExpectExtracted(set, dir + "/fromset");
}

} // namespace
