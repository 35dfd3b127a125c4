// The pre-flight walk over whole setup files on disk, read through the
// setup's own adapter: what it accepts, every cut, every damaged byte of
// the data blocks, the signed form, and a fault at every read. The
// independent sample cabinets are the second opinion on the checksums.
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "cabio.h"
#include "cabwrite.h"
#include "layout.h"
#include "preflight.h"
#include "require.h"
#include "sample_manifest.h"

namespace {

typedef std::vector<uint8_t> Bytes;
typedef std::vector<std::pair<std::string, uint32_t>> Entries;

struct Seen {
    Entries entries;
    int refuseAt = -1; // the entry the check refuses
};

bool Record(void *context, const char *name, uint32_t size)
{
    Seen *seen = (Seen *)context;
    if ((int)seen->entries.size() == seen->refuseAt) return false;
    seen->entries.push_back({name, size});
    return true;
}

// Reads and seeks through the adapter, the n-th of them failing.
int failCall = -1, calls = 0;
int32_t FailingRead(int handle, void *buffer, uint32_t count)
{
    return calls++ == failCall ? -1 : PayloadRead(handle, buffer, count);
}
int32_t FailingSeek(int handle, int32_t offset, int origin)
{
    return calls++ == failCall ? -1 : PayloadSeek(handle, offset, origin);
}
const CabIo kFailingIo = {PayloadAlloc, PayloadFree, PayloadOpen, FailingRead, PayloadWrite, PayloadClose, FailingSeek};
void *NoMemory(uint32_t) { return nullptr; }
const CabIo kNoMemoryIo = {NoMemory, PayloadFree, PayloadOpen, PayloadRead, PayloadWrite, PayloadClose, PayloadSeek};

class Preflight : public testing::Test {
  protected:
    std::string path = std::string(PAYLOAD_TEST_TMP) + "/preflight-" + std::to_string(getpid()) + ".exe";
    void SetUp() override { CurrentOutputFile = -1; }
    void TearDown() override { unlink(path.c_str()); }

    bool Check(const Bytes &file, Seen *seen = nullptr, const CabIo *io = &PayloadIo)
    {
        FILE *f = fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        fwrite(file.data(), 1, file.size(), f);
        fclose(f);
        Seen ignored;
        int d = PayloadOpen(path.c_str(), CAB_OPEN_BINARY, CAB_MODE_READ_WRITE);
        EXPECT_GE(d, 0);
        bool whole = CheckSetupFile(io, d, Record, seen ? seen : &ignored);
        PayloadClose(d);
        return whole;
    }
};

// Two folders of small stored blocks (so that every byte can be cut or
// changed) and three files, checksums set; faults and reserves as asked.
Bytes Cabinet(CabWriteFaults faults = {}, uint8_t dataReserve = 0)
{
    CabWritePlan plan;
    plan.faults = faults;
    plan.dataReserveSize = dataReserve;
    plan.dataReserveByte = 0x5A;
    Bytes a(30, 'a'), b(30, 'b'), c(40, 'c');
    for (int f = 0; f < 2; f++) plan.folders.push_back(CabWriteFolder());
    Bytes first = a;
    first.insert(first.end(), b.begin(), b.end());
    for (size_t at = 0; at < first.size(); at += 20)
        plan.folders[0].frames.push_back({Bytes(first.begin() + at, first.begin() + at + 20), 20});
    for (size_t at = 0; at < c.size(); at += 20)
        plan.folders[1].frames.push_back({Bytes(c.begin() + at, c.begin() + at + 20), 20});
    plan.files = {{"a.txt", a}, {"b.txt", b}, {"c.txt", c}};
    plan.files[2].folder = 1;
    std::vector<Bytes> cabinets;
    std::string error;
    EXPECT_TRUE(CabWriteBuild(plan, cabinets, &error)) << error;
    return cabinets.empty() ? Bytes() : cabinets[0];
}

// The setup file: CABINET_OFFSET bytes of image and licence (here zeros,
// or the headers of a signed image), then the cabinet.
Bytes SetupFile(const Bytes &cabinet, const Bytes &head = Bytes(CABINET_OFFSET))
{
    Bytes file = head;
    file.resize(CABINET_OFFSET);
    file.insert(file.end(), cabinet.begin(), cabinet.end());
    return file;
}

uint32_t Le32(const Bytes &b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24; }

// Where the data blocks begin: the first folder's coffCabStart.
uint32_t FirstBlock(const Bytes &cabinet) { return Le32(cabinet, 36); }

const Entries kEntries = {{"a.txt", 30}, {"b.txt", 30}, {"c.txt", 40}};

} // namespace

TEST_F(Preflight, AcceptsAWholeSetupFile)
{
    Seen seen;
    EXPECT_TRUE(Check(SetupFile(Cabinet()), &seen));
    EXPECT_EQ(seen.entries, kEntries);
}

// A cut download, however short, and any byte behind the cabinet.
TEST_F(Preflight, RefusesEveryCutAndEveryByteBehind)
{
    Bytes file = SetupFile(Cabinet());
    for (size_t length = CABINET_OFFSET; length < file.size(); length++)
        EXPECT_FALSE(Check(Bytes(file.begin(), file.begin() + length))) << length;
    for (size_t more = 1; more <= 9; more++) {
        Bytes longer = file;
        longer.resize(file.size() + more, 0);
        EXPECT_FALSE(Check(longer)) << more;
    }
}

// Every byte of the data blocks (sums, sizes, reserve areas, data) is
// under a checksum; a block whose sum is 0 is not checked.
TEST_F(Preflight, RefusesEveryDamagedByteOfTheBlocks)
{
    for (uint8_t reserve : {0, 5}) {
        SCOPED_TRACE((int)reserve);
        Bytes cabinet = Cabinet({}, reserve);
        ASSERT_TRUE(Check(SetupFile(cabinet)));
        for (size_t at = FirstBlock(cabinet); at < cabinet.size(); at++) {
            Bytes damaged = cabinet;
            damaged[at] ^= 0x10;
            EXPECT_FALSE(Check(SetupFile(damaged))) << at;
        }
    }
    CabWriteFaults zero;
    zero.zeroChecksum = true;
    Bytes cabinet = Cabinet(zero);
    cabinet[cabinet.size() - 1] ^= 0x10;
    EXPECT_TRUE(Check(SetupFile(cabinet)));
    CabWriteFaults bad;
    bad.badChecksum = true;
    EXPECT_FALSE(Check(SetupFile(Cabinet(bad))));
}

TEST_F(Preflight, RefusesWhatIsNoCabinetOfItsOwn)
{
    CabWriteFaults signature, version, name;
    signature.badSignature = true;
    version.version = 0x0102;
    name.unterminatedName = true;
    for (const CabWriteFaults &f : {signature, version, name}) EXPECT_FALSE(Check(SetupFile(Cabinet(f))));

    // The first cabinet of a set names a next one.
    CabWritePlan set;
    set.folders.push_back(CabWriteFolder());
    set.files = {{"big.bin", Bytes(5000, 'x')}};
    set.maxCabinetSize = 3000;
    std::vector<Bytes> cabinets;
    std::string error;
    ASSERT_TRUE(CabWriteBuild(set, cabinets, &error)) << error;
    ASSERT_GE(cabinets.size(), 2u);
    EXPECT_FALSE(Check(SetupFile(cabinets[0])));
    EXPECT_FALSE(Check(SetupFile(cabinets[1])));

    // The file table behind the cabinet's end.
    Bytes cabinet = Cabinet();
    uint32_t beyond = (uint32_t)cabinet.size();
    memcpy(&cabinet[16], &beyond, 4);
    EXPECT_FALSE(Check(SetupFile(cabinet)));
}

TEST_F(Preflight, TheCheckOfEachEntryDecides)
{
    for (int k = 0; k < 3; k++) {
        Seen seen;
        seen.refuseAt = k;
        EXPECT_FALSE(Check(SetupFile(Cabinet()), &seen));
        EXPECT_EQ(seen.entries, Entries(kEntries.begin(), kEntries.begin() + k));
    }
}

// Signed: the certificate table at the cabinet's end rounded up to 8, as
// the image's security directory names it, and nothing else.
TEST_F(Preflight, TakesTheSignedForm)
{
    Bytes cabinet = Cabinet();
    uint32_t end = CABINET_OFFSET + (uint32_t)cabinet.size(), table = (end + 7) & ~7u, length = 24;
    for (uint32_t named : {length, length - 1, length + 1}) {
        Bytes head(CABINET_OFFSET);
        head[0] = 'M', head[1] = 'Z';
        const uint32_t pe = 0x80, directories = 16, security[2] = {table, named};
        const uint16_t magic = 0x10B;
        memcpy(&head[0x3C], &pe, 4);
        memcpy(&head[pe], "PE\0\0", 4);
        memcpy(&head[pe + 24], &magic, 2);
        memcpy(&head[pe + 24 + 92], &directories, 4);
        memcpy(&head[pe + 24 + 128], security, 8);
        Bytes file = SetupFile(cabinet, head);
        file.resize(table + length, 0x77);
        EXPECT_EQ(Check(file), named == length) << named;
    }
    // The same bytes behind a file that names no table.
    Bytes file = SetupFile(cabinet);
    file.resize(table + length, 0x77);
    EXPECT_FALSE(Check(file));
}

TEST_F(Preflight, RefusesAtEveryFailedRead)
{
    Bytes file = SetupFile(Cabinet());
    bool whole = false;
    for (failCall = 0; !whole && failCall < 1000; failCall++) {
        calls = 0;
        whole = Check(file, nullptr, &kFailingIo);
        if (!whole) {
            EXPECT_LT(failCall, calls) << "refused without a failure";
        }
    }
    EXPECT_TRUE(whole);
    EXPECT_GT(failCall, 10);
    failCall = -1;
    EXPECT_FALSE(Check(file, nullptr, &kNoMemoryIo));
}

// The independent writer's cabinets: every one of its own passes with its
// entries in order, one changed byte in any of its blocks does not, and
// the cabinets of its set are refused.
TEST_F(Preflight, IndependentSampleCabinets)
{
    SampleManifest manifest;
    SCRIVLET_REQUIRE_INPUT(LoadSampleManifest(SCRIVLET_SAMPLES, &manifest),
                           "the sample cabinets in " SCRIVLET_SAMPLES);
    int single = 0;
    for (const SampleCase &c : manifest.cases) {
        SCOPED_TRACE(c.id);
        for (const std::string &name : c.cabinets) {
            Bytes cabinet = ReadWholeFile(manifest.dir + "/" + name);
            ASSERT_FALSE(cabinet.empty()) << name;
            Seen seen;
            bool whole = Check(SetupFile(cabinet), &seen);
            if (c.cabinets.size() > 1) {
                EXPECT_FALSE(whole) << name;
                continue;
            }
            single++;
            ASSERT_TRUE(whole);
            ASSERT_EQ(seen.entries.size(), c.files.size());
            for (size_t i = 0; i < c.files.size(); i++) {
                EXPECT_EQ(seen.entries[i].first, c.files[i].name);
                EXPECT_EQ(seen.entries[i].second, c.files[i].size);
            }
            for (size_t at = FirstBlock(cabinet) + 8; at < cabinet.size(); at += 4099) {
                Bytes damaged = cabinet;
                damaged[at] ^= 0x01;
                EXPECT_FALSE(Check(SetupFile(damaged))) << at;
            }
        }
    }
    EXPECT_GE(single, 8);
}
