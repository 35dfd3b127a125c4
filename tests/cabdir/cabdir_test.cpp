// The cabinet directory reader over cabinets from the writer: a set with
// every reserve area and both name pairs read back field by field, its data
// blocks found where the writer put the bytes, and each kind of damage
// stopping a lenient and a strict read with its own fault and with what
// came before it kept.
#include <gtest/gtest.h>

#include "cab.h"
#include "cab_directory.h"
#include "cabwrite.h"
#include "mem_io.h"
#include "test_data.h"

#include <string.h>

#include <set>

namespace {

uint32_t Get32(const Bytes &b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24; }
void Put16(Bytes &b, size_t at, unsigned v)
{
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

const std::string kLongName = std::string(251, 'n') + ".txt";  // 255 characters

// Three or more cabinets: a stored folder and an MSZIP one, files split
// over cabinets, a header reserve of 3 bytes, folder reserves of 2, data
// reserves of 4 filled with 0xA5, and names for every cabinet and disk.
CabWritePlan SetPlan()
{
    CabWritePlan plan;
    plan.folders.resize(2);
    plan.folders[0].reserve = {0x11, 0x22};
    plan.folders[1].typeCompress = 1;
    for (int i = 0; i < 8; i++) {
        CabWriteFile f;
        f.name = i == 3 ? kLongName : "file" + std::to_string(i) + ".bin";
        f.data = MakeData(i % 2 ? DataKind::Random : DataKind::Text, 3000 + i * 5000, i + 1);
        f.folder = i < 5 ? 0 : 1;
        f.date = (uint16_t)(0x5A21 + i);
        f.time = (uint16_t)(0x6000 + 3 * i);
        f.attribs = (uint16_t)(i % 2 ? 0x21 : 0x20);
        plan.files.push_back(f);
    }
    plan.headerReserve = {1, 2, 3};
    plan.folderReserveSize = 2;
    plan.dataReserveSize = 4;
    plan.dataReserveByte = 0xA5;
    plan.maxCabinetSize = 30000;
    plan.setId = 0x4321;
    for (int c = 0; c < 12; c++) {
        plan.cabinetNames.push_back("part" + std::to_string(c) + ".cab");
        plan.diskNames.push_back("Disk " + std::to_string(c));
    }
    return plan;
}

std::vector<Bytes> Build(const CabWritePlan &plan)
{
    std::vector<Bytes> cabs;
    std::string error;
    EXPECT_TRUE(CabWriteBuild(plan, cabs, &error)) << error;
    return cabs;
}

TEST(CabDirectory, ReadsEveryFieldTheWriterWroteAcrossASet)
{
    const CabWritePlan plan = SetPlan();
    const std::vector<Bytes> cabs = Build(plan);
    ASSERT_GE(cabs.size(), 3u);
    Bytes stored;  // folder 0's payloads over the whole set: its files' bytes, stored
    std::set<std::string> seen;
    for (size_t c = 0; c < cabs.size(); c++) {
        SCOPED_TRACE(c);
        const Bytes &cab = cabs[c];
        CabDirSource source = CabDirMemory(cab.data(), cab.size());
        CabDirectory dir, strict;
        ASSERT_TRUE(CabDirRead(source, false, dir)) << CabDirFaultText(dir);
        ASSERT_TRUE(CabDirRead(source, true, strict)) << CabDirFaultText(strict);
        EXPECT_EQ(strict.entries.size(), dir.entries.size());
        bool first = c == 0, last = c + 1 == cabs.size();
        EXPECT_EQ(dir.fault, CABDIR_OK);
        EXPECT_EQ(dir.length, cab.size());
        EXPECT_EQ(dir.version, 0x0103);
        EXPECT_EQ(dir.setId, 0x4321);
        EXPECT_EQ(dir.index, c);
        EXPECT_EQ(dir.flags, (first ? 0 : 1) | (last ? 0 : 2) | 4);
        EXPECT_EQ(dir.headerReserve, 3);
        EXPECT_EQ(dir.folderReserve, 2);
        EXPECT_EQ(dir.dataReserve, 4);
        EXPECT_EQ(dir.prevCabinet, first ? "" : plan.cabinetNames[c - 1]);
        EXPECT_EQ(dir.prevDisk, first ? "" : plan.diskNames[c - 1]);
        EXPECT_EQ(dir.nextCabinet, last ? "" : plan.cabinetNames[c + 1]);
        EXPECT_EQ(dir.nextDisk, last ? "" : plan.diskNames[c + 1]);
        ASSERT_EQ(dir.folders.size(), dir.folderCount);
        ASSERT_EQ(dir.entries.size(), dir.fileCount);
        EXPECT_EQ(dir.filesOffset, Get32(cab, 16));

        for (const CabDirEntry &e : dir.entries) {
            SCOPED_TRACE(e.name);
            bool fromPrev = e.folder == CABDIR_CONTINUED_FROM_PREV || e.folder == CABDIR_CONTINUED_PREV_AND_NEXT;
            bool toNext = e.folder == CABDIR_CONTINUED_TO_NEXT || e.folder == CABDIR_CONTINUED_PREV_AND_NEXT;
            EXPECT_TRUE(!fromPrev || !first);
            EXPECT_TRUE(!toNext || !last);
            unsigned folder = CabDirEntryFolder(dir, e);
            ASSERT_LT(folder, dir.folders.size());
            const CabWriteFile *want = nullptr;
            for (const CabWriteFile &f : plan.files)
                if (f.name == e.name) want = &f;
            ASSERT_NE(want, nullptr);
            EXPECT_EQ(e.size, want->data.size());
            EXPECT_EQ(e.date, want->date);
            EXPECT_EQ(e.time, want->time);
            EXPECT_EQ(e.attribs, want->attribs);
            EXPECT_EQ(memcmp(&cab[e.at + 16], e.name.c_str(), e.name.size() + 1), 0);
            seen.insert(e.name);
            // The folder an entry is placed in has its file's method (the
            // two folders' methods differ).
            EXPECT_EQ(dir.folders[folder].typeCompress, plan.folders[want->folder].typeCompress);
        }

        for (unsigned f = 0; f < dir.folders.size(); f++) {
            const CabDirFolder &folder = dir.folders[f];
            EXPECT_EQ(Get32(cab, folder.at), folder.dataStart);
            std::vector<CabDirBlock> blocks;
            ASSERT_TRUE(CabDirReadBlocks(source, dir, f, blocks)) << CabDirFaultText(dir);
            ASSERT_EQ(blocks.size(), folder.blocks);
            ASSERT_FALSE(blocks.empty());
            EXPECT_EQ(blocks[0].at, folder.dataStart);
            for (size_t k = 0; k < blocks.size(); k++) {
                const CabDirBlock &b = blocks[k];
                EXPECT_EQ(b.dataAt, b.at + 8 + 4);
                EXPECT_EQ(Bytes(cab.begin() + b.at + 8, cab.begin() + b.dataAt), Bytes(4, 0xA5));
                if (k + 1 < blocks.size()) {
                    EXPECT_EQ(blocks[k + 1].at, b.dataAt + b.compressedSize);
                }
                if (folder.typeCompress == 0)
                    stored.insert(stored.end(), cab.begin() + b.dataAt, cab.begin() + b.dataAt + b.compressedSize);
            }
        }
    }
    Bytes want;
    for (const CabWriteFile &f : plan.files)
        if (f.folder == 0) want.insert(want.end(), f.data.begin(), f.data.end());
    EXPECT_EQ(stored, want);
    EXPECT_EQ(seen.size(), plan.files.size());

    // The checksum is read from its own field: the writer's deliberately
    // wrong ones are one more than the right ones.
    CabWritePlan wrong = plan;
    wrong.faults.badChecksum = true;
    const std::vector<Bytes> bad = Build(wrong);
    ASSERT_EQ(bad.size(), cabs.size());
    CabDirectory good, off;
    ASSERT_TRUE(CabDirRead(CabDirMemory(cabs[0].data(), cabs[0].size()), false, good));
    ASSERT_TRUE(CabDirRead(CabDirMemory(bad[0].data(), bad[0].size()), false, off));
    std::vector<CabDirBlock> right, raised;
    ASSERT_TRUE(CabDirReadBlocks(CabDirMemory(cabs[0].data(), cabs[0].size()), good, 0, right));
    ASSERT_TRUE(CabDirReadBlocks(CabDirMemory(bad[0].data(), bad[0].size()), off, 0, raised));
    ASSERT_EQ(right.size(), raised.size());
    for (size_t k = 0; k < right.size(); k++) {
        EXPECT_NE(right[k].checksum, 0u);
        EXPECT_EQ(raised[k].checksum, right[k].checksum + 1);
    }
}

// The engine's verdict on a cabinet's directory: a CabCopy that declines
// every file, so that it reads no folder. 0 when it walks every entry.
int EngineVerdict(const Bytes &cab)
{
    MemFs fs;
    g_fs = &fs;
    fs.files["x.cab"] = cab;
    CabError err = {0, 0, 0};
    CabExtractor *ex = CabCreate(&kMemIo, 1, &err);
    int walked = CabCopy(ex, "x.cab", "", 0, [](int, CabNotification *) { return 0; }, nullptr, nullptr);
    CabDestroy(ex);
    g_fs = nullptr;
    return walked ? 0 : err.code;
}

// Each kind of damage to the second cabinet of the set (which has a
// reserve area, both name pairs, two folders): what a lenient read and a
// strict one say. A cut cabinet is shorter than its cbCabinet, which a
// strict read refuses at the header.
TEST(CabDirectory, EachDamageStopsTheReadWithItsFault)
{
    const Bytes good = Build(SetPlan())[1];
    CabDirectory dir;
    ASSERT_TRUE(CabDirRead(CabDirMemory(good.data(), good.size()), false, dir));
    const size_t names = 36 + 4 + 3;  // behind the reserve sizes and the 3 reserve bytes
    const size_t next = names + dir.prevCabinet.size() + 1 + dir.prevDisk.size() + 1;
    const size_t files = dir.filesOffset, second = dir.entries[1].at, data = dir.folders[0].dataStart;
    ASSERT_EQ(second, files + 16 + dir.entries[0].name.size() + 1);

    struct Case {
        const char *what;
        void (*damage)(Bytes &b, size_t at);
        size_t at;
        CabDirFault lenient, strict;
        size_t entriesKept;  // by the lenient read
    } cases[] = {
        {"empty", [](Bytes &b, size_t) { b.clear(); }, 0, CABDIR_NO_SIGNATURE, CABDIR_NO_SIGNATURE, 0},
        {"35 bytes", [](Bytes &b, size_t) { b.resize(35); }, 0, CABDIR_NO_SIGNATURE, CABDIR_NO_SIGNATURE, 0},
        {"signature", [](Bytes &b, size_t) { b[3] = 'E'; }, 0, CABDIR_NO_SIGNATURE, CABDIR_NO_SIGNATURE, 0},
        {"version 1.2", [](Bytes &b, size_t) { b[24] = 2; }, 0, CABDIR_VERSION, CABDIR_VERSION, 0},
        {"reserve sizes cut", [](Bytes &b, size_t) { b.resize(38); }, 0, CABDIR_HEADER_SHORT,
         CABDIR_HEADER_IMPLAUSIBLE, 0},
        {"previous name cut", [](Bytes &b, size_t at) { b.resize(at + 3); }, names, CABDIR_PREV_NAME,
         CABDIR_HEADER_IMPLAUSIBLE, 0},
        {"next name cut", [](Bytes &b, size_t at) { b.resize(at + 3); }, next, CABDIR_NEXT_NAME,
         CABDIR_HEADER_IMPLAUSIBLE, 0},
        {"header reserve cut", [](Bytes &b, size_t) { b.resize(41); }, 0, CABDIR_HEADER_SHORT,
         CABDIR_HEADER_IMPLAUSIBLE, 0},
        {"header reserve over 60000 bytes", [](Bytes &b, size_t) { Put16(b, 36, 60001); }, 0,
         CABDIR_HEADER_RESERVE, CABDIR_HEADER_RESERVE, 0},
        // The file table lies behind the folders, so it is gone too.
        {"folder table cut", [](Bytes &b, size_t at) { b.resize(at - 3); }, files, CABDIR_FILES_SHORT,
         CABDIR_HEADER_IMPLAUSIBLE, 0},
        {"second entry cut", [](Bytes &b, size_t at) { b.resize(at + 15); }, second, CABDIR_FILES_SHORT,
         CABDIR_HEADER_IMPLAUSIBLE, 1},
        {"second name cut", [](Bytes &b, size_t at) { b.resize(at + 18); }, second, CABDIR_NAME_UNTERMINATED,
         CABDIR_HEADER_IMPLAUSIBLE, 2},
        // Fields only a strict read asks to hold together.
        {"reserved field", [](Bytes &b, size_t) { b[4] = 1; }, 0, CABDIR_OK, CABDIR_HEADER_IMPLAUSIBLE, 2},
        {"unknown flag", [](Bytes &b, size_t) { b[30] |= 8; }, 0, CABDIR_OK, CABDIR_HEADER_IMPLAUSIBLE, 2},
        {"cbCabinet past the end", [](Bytes &b, size_t) { b.pop_back(); }, 0, CABDIR_OK,
         CABDIR_HEADER_IMPLAUSIBLE, 2},
        {"method 5", [](Bytes &b, size_t at) { b[at + 6] = 5; }, dir.folders[0].at, CABDIR_OK,
         CABDIR_FOLDERS_IMPLAUSIBLE, 2},
        {"folder data before the files", [](Bytes &b, size_t at) { Put16(b, at, 40); }, dir.folders[0].at,
         CABDIR_OK, CABDIR_FOLDERS_IMPLAUSIBLE, 2},
        {"folder index out of range", [](Bytes &b, size_t at) { Put16(b, at + 8, 7); }, files, CABDIR_OK,
         CABDIR_FILES_IMPLAUSIBLE, 2},
        {"block larger than any", [](Bytes &b, size_t at) { Put16(b, at + 4, 40000); }, data, CABDIR_OK,
         CABDIR_BLOCKS_IMPLAUSIBLE, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes cab = good;
        c.damage(cab, c.at);
        CabDirSource source = CabDirMemory(cab.data(), cab.size());
        CabDirectory lenient, strict;
        EXPECT_EQ(CabDirRead(source, false, lenient), c.lenient == CABDIR_OK);
        EXPECT_EQ(lenient.fault, c.lenient) << CabDirFaultText(lenient);
        EXPECT_EQ(CabDirRead(source, true, strict), false);
        EXPECT_EQ(strict.fault, c.strict) << CabDirFaultText(strict);
        // The lenient read's fault is the engine's error.
        EXPECT_EQ(CabDirFaultError(lenient), EngineVerdict(cab)) << CabDirFaultText(lenient);
        if (cab.size() >= 36) {
            EXPECT_EQ(CabDirHeaderPlausible(cab.data(), cab.size()),
                      c.strict != CABDIR_HEADER_IMPLAUSIBLE && c.strict != CABDIR_VERSION &&
                          c.strict != CABDIR_NO_SIGNATURE);
        }
        // What came before the fault is kept.
        EXPECT_EQ(lenient.setId, c.lenient == CABDIR_NO_SIGNATURE ? 0 : 0x4321);
        ASSERT_GE(lenient.entries.size(), c.entriesKept);
        if (c.lenient != CABDIR_OK) {
            EXPECT_EQ(lenient.entries.size(), c.entriesKept);
        }
        for (size_t i = 0; i < c.entriesKept; i++) EXPECT_EQ(lenient.entries[i].at, dir.entries[i].at);
        if (c.entriesKept > 0) {
            EXPECT_EQ(lenient.entries[0].name, dir.entries[0].name);
        }
        if (c.lenient == CABDIR_NAME_UNTERMINATED) {
            EXPECT_EQ(lenient.entries[1].name, dir.entries[1].name.substr(0, 2));
            EXPECT_EQ(lenient.entries[1].size, dir.entries[1].size);
        }
    }
}

// Cut short anywhere in its directory, or with more entries than its file
// table holds, a cabinet gets the engine's verdict from the reader; the
// entries read before the cut are kept.
TEST(CabDirectory, ACutDirectoryGetsTheEnginesVerdict)
{
    const Bytes good = Build(SetPlan())[1];
    CabDirectory dir;
    ASSERT_TRUE(CabDirRead(CabDirMemory(good.data(), good.size()), false, dir));
    const CabDirEntry &last = dir.entries.back();
    for (size_t length = 0; length <= last.at + 16 + last.name.size() + 1; length++) {
        SCOPED_TRACE(length);
        Bytes cab(good.begin(), good.begin() + length);
        CabDirectory cut;
        CabDirRead(CabDirMemory(cab.data(), cab.size()), false, cut);
        EXPECT_EQ(CabDirFaultError(cut), EngineVerdict(cab)) << CabDirFaultText(cut);
        for (const CabDirEntry &e : cut.entries) EXPECT_LE(e.at + 16, length);
    }
    Bytes more = good;
    Put16(more, 28, (unsigned)dir.entries.size() + 3);
    CabDirectory extra;
    CabDirRead(CabDirMemory(more.data(), more.size()), false, extra);
    EXPECT_EQ(CabDirFaultError(extra), EngineVerdict(more));
    EXPECT_GE(extra.entries.size(), dir.entries.size());
}

TEST(CabDirectory, NamesEndWithinTheirFirst256Bytes)
{
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.files.push_back({kLongName, {1, 2, 3}});
    plan.files.push_back({"last.txt", {4}});
    Bytes cab = Build(plan)[0];
    CabDirectory dir;
    ASSERT_TRUE(CabDirRead(CabDirMemory(cab.data(), cab.size()), true, dir)) << CabDirFaultText(dir);
    EXPECT_EQ(dir.entries[0].name, kLongName);
    EXPECT_EQ(dir.entries[1].name, "last.txt");

    plan.faults.unterminatedName = true;  // the last name: 256 bytes, no NUL
    cab = Build(plan)[0];
    for (bool strict : {false, true}) {
        EXPECT_FALSE(CabDirRead(CabDirMemory(cab.data(), cab.size()), strict, dir));
        EXPECT_EQ(dir.fault, CABDIR_NAME_UNTERMINATED);
        EXPECT_EQ(CabDirFaultText(dir), "file entry 2 has no terminated name");
        ASSERT_EQ(dir.entries.size(), 2u);
        EXPECT_EQ(dir.entries[1].name.size(), 256u);
    }
}

// The search a program is scanned with: a real header found wherever it
// lies, the first of its 36 bytes counted from the start given, and never
// one that does not fit or whose fields lie.
TEST(CabDirectory, FindsTheFirstPlausibleHeader)
{
    const Bytes cab = Build(SetPlan()).back();
    const Bytes header(cab.begin(), cab.begin() + 36);
    Bytes lying = header;
    lying[4] = 1;  // reserved1
    Bytes mscf;
    for (int i = 0; i < 64; i++) mscf.insert(mscf.end(), {'M', 'S', 'C', 'F'});
    struct Case {
        const char *what;
        size_t at;          // where the header goes into 300 bytes of letters
        Bytes before;       // planted right in front of it
        size_t count;       // bytes searched
        size_t found;
    } cases[] = {
        {"at the start", 0, {}, 300, 0},
        {"in the middle", 150, {}, 300, 150},
        {"ending at the last byte", 264, {}, 300, 264},
        {"one byte cut off", 264, {}, 299, 299},
        {"behind MSCF after MSCF", 270, mscf, 306, 270},
        {"behind a lying header", 100, lying, 300, 100},
        {"too short to hold one", 0, {}, 35, 35},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = MakeData(DataKind::Lettered, 306, 3);
        std::copy(c.before.begin(), c.before.end(), bytes.begin() + c.at - c.before.size());
        std::copy(header.begin(), header.end(), bytes.begin() + c.at);
        // The room is the cabinet's own length from the header on.
        EXPECT_EQ(CabDirFindHeader(bytes.data(), c.count, c.at + cab.size()), c.found);
    }
    // A cabinet longer than the room there is behind its header is none.
    Bytes bytes = MakeData(DataKind::Lettered, 300, 3);
    std::copy(header.begin(), header.end(), bytes.begin() + 150);
    EXPECT_EQ(CabDirFindHeader(bytes.data(), 300, 150 + cab.size()), 150u);
    EXPECT_EQ(CabDirFindHeader(bytes.data(), 300, 150 + cab.size() - 1), 300u);
    EXPECT_TRUE(CabDirHeaderPlausible(header.data(), cab.size()));
    EXPECT_FALSE(CabDirHeaderPlausible(lying.data(), cab.size()));
}

// The search for a cabinet inside a program reads the program about once:
// a megabyte of headers that each hold together for their 36 bytes (and
// lead nowhere) costs a read of the megabyte, not a read per header.
TEST(CabDirectory, TheSearchReadsAProgramOnce)
{
    const Bytes cab = Build(SetPlan()).back();
    Bytes fake(cab.begin(), cab.begin() + 36);
    fake[30] = 0;                   // no reserve, no names: the folder table follows
    Put16(fake, 8, 4096);           // cbCabinet
    Put16(fake, 16, 36 + 8);        // coffFiles behind one folder entry
    Put16(fake, 26, 1);
    Put16(fake, 28, 1);
    ASSERT_TRUE(CabDirHeaderPlausible(fake.data(), 4096));
    Bytes program = {'M', 'Z'};
    while (program.size() < (1 << 20)) program.insert(program.end(), fake.begin(), fake.end());
    const size_t cabinetAt = program.size();
    program.insert(program.end(), cab.begin(), cab.end());

    struct Counted {
        const Bytes *bytes;
        uint64_t read = 0;
    } counted = {&program};
    CabDirSource source = {[](void *context, uint64_t at, void *buffer, size_t count) {
                               Counted *c = (Counted *)context;
                               c->read += count;
                               memcpy(buffer, c->bytes->data() + at, count);
                               return count;
                           },
                           &counted, program.size()};
    uint64_t found = 0;
    ASSERT_TRUE(CabDirFindCabinet(source, 0, &found));
    EXPECT_EQ(found, cabinetAt);
    EXPECT_LE(counted.read, program.size() + program.size() / 8 + (128 << 10));
    // Nothing but the fakes: no cabinet.
    program.resize(cabinetAt);
    source.size = program.size();
    EXPECT_FALSE(CabDirFindCabinet(source, 0, &found));
}

TEST(CabDirectory, BlocksThatRunPastTheEnd)
{
    const Bytes whole = Build(SetPlan())[0];
    Bytes cab(whole.begin(), whole.end() - 1);
    CabDirSource source = CabDirMemory(cab.data(), cab.size());
    CabDirectory dir;
    ASSERT_TRUE(CabDirRead(source, false, dir));
    unsigned last = (unsigned)dir.folders.size() - 1;
    std::vector<CabDirBlock> blocks;
    EXPECT_FALSE(CabDirReadBlocks(source, dir, last, blocks));
    EXPECT_EQ(dir.fault, CABDIR_BLOCKS_SHORT);
    EXPECT_EQ(blocks.size(), dir.folders[last].blocks - 1u);
    EXPECT_FALSE(CabDirReadBlocks(source, dir, last + 1, blocks));
    EXPECT_TRUE(blocks.empty());
}

} // namespace
