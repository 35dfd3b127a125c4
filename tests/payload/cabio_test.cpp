// The adapter's seek rules, over real files: a fake setup file whose
// cabinet starts at CABINET_OFFSET, and output files beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cabio.h"
#include "layout.h"

namespace {

const int kCabinetFlags = CAB_OPEN_BINARY;                                    // 0x8000
const int kOutputFlags = CAB_OPEN_BINARY | CAB_OPEN_CREATE | CAB_OPEN_SEQUENTIAL | CAB_OPEN_WRITE_ONLY; // 0x8121
const int kMode = CAB_MODE_READ_WRITE;

class PayloadIoTest : public ::testing::Test {
protected:
    std::string dir, setupFile;
    std::vector<unsigned char> bytes; // the whole fake setup file
    std::vector<int> opened;

    void SetUp() override
    {
        std::string templ = std::string(PAYLOAD_TEST_TMP) + "/io-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back(0);
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir = buf.data();
        setupFile = dir + "/setup.exe";
        // Image and licence bytes that differ from the cabinet's, then
        // "MSCF" and a counting pattern, so every offset is recognisable.
        bytes.assign(CABINET_OFFSET, 'x');
        const char *sig = "MSCF";
        bytes.insert(bytes.end(), sig, sig + 4);
        for (int i = 0; i < 1000; i++) bytes.push_back((unsigned char)(i * 7 + 3));
        WriteFile(setupFile, bytes);
        CurrentOutputFile = -1;
    }
    void TearDown() override
    {
        for (int d : opened) close(d);
        std::string cmd = "rm -rf '" + dir + "'";
        (void)!system(cmd.c_str());
    }
    static void WriteFile(const std::string &path, const std::vector<unsigned char> &data)
    {
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!data.empty()) fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
    int OpenCabinet()
    {
        int d = PayloadOpen(setupFile.c_str(), kCabinetFlags, kMode);
        if (d != -1) opened.push_back(d);
        return d;
    }
    // The file offset the next read of d comes from, found by reading.
    int NextByte(int d)
    {
        unsigned char b = 0;
        if (PayloadRead(d, &b, 1) != 1) return -1;
        return b;
    }
    int Cab(long at) const { return bytes[CABINET_OFFSET + at]; }
    long CabinetLength() const { return (long)bytes.size() - CABINET_OFFSET; }
};

TEST_F(PayloadIoTest, OpenPositionsAtTheCabinet)
{
    int d = OpenCabinet();
    ASSERT_GE(d, 0);
    EXPECT_EQ(PayloadSeek(d, 0, CAB_SEEK_CUR), 0);
    char sig[4];
    ASSERT_EQ(PayloadRead(d, sig, 4), 4);
    EXPECT_EQ(memcmp(sig, "MSCF", 4), 0);
    EXPECT_EQ(PayloadSeek(d, 0, CAB_SEEK_CUR), 4);
}

TEST_F(PayloadIoTest, SeeksAreRelativeToTheCabinet)
{
    int d = OpenCabinet();
    ASSERT_GE(d, 0);
    struct Case {
        int32_t offset;
        int origin;
        long expected; // position within the cabinet
    } cases[] = {
        {0, CAB_SEEK_SET, 0},
        {44, CAB_SEEK_SET, 44},
        {0, CAB_SEEK_END, CabinetLength()},
        {-10, CAB_SEEK_END, CabinetLength() - 10},
        {100, CAB_SEEK_SET, 100},
        {-30, CAB_SEEK_CUR, 70},
        {5, CAB_SEEK_CUR, 75},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " origin " << c.origin);
        ASSERT_EQ(PayloadSeek(d, c.offset, c.origin), c.expected);
        if (c.expected < CabinetLength()) {
            EXPECT_EQ(NextByte(d), Cab(c.expected));
            PayloadSeek(d, -1, CAB_SEEK_CUR);
        }
    }
    // A move from the current position reaches back into the licence and
    // reports it as a negative cabinet position.
    ASSERT_EQ(PayloadSeek(d, 0, CAB_SEEK_SET), 0);
    EXPECT_EQ(PayloadSeek(d, -3, CAB_SEEK_CUR), -3);
    EXPECT_EQ(NextByte(d), 'x');
}

TEST_F(PayloadIoTest, FailedSeekIsMinusOne)
{
    int d = OpenCabinet();
    ASSERT_GE(d, 0);
    // Before the file's start: the host fails, and the failure is not shifted.
    EXPECT_EQ(PayloadSeek(d, -CABINET_OFFSET - 1, CAB_SEEK_SET), -1);
    EXPECT_EQ(PayloadSeek(d, -(int32_t)bytes.size() - 1, CAB_SEEK_END), -1);
    EXPECT_EQ(PayloadSeek(d, 0x7FFFFFFF, CAB_SEEK_SET), -1);
    // A descriptor that is not open.
    EXPECT_EQ(PayloadSeek(9999, 0, CAB_SEEK_SET), -1);
    // The descriptor is still where it was.
    EXPECT_EQ(PayloadSeek(d, 0, CAB_SEEK_CUR), 0);
}

TEST_F(PayloadIoTest, OutputFileIsNotShiftedCabinetsStayIndependent)
{
    int a = OpenCabinet();
    int b = OpenCabinet();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_EQ(PayloadSeek(a, 10, CAB_SEEK_SET), 10);
    ASSERT_EQ(PayloadSeek(b, 500, CAB_SEEK_SET), 500);

    std::string out = dir + "/out.bin";
    int o = PayloadOpen(out.c_str(), kOutputFlags, kMode);
    ASSERT_GE(o, 0);
    opened.push_back(o);
    EXPECT_EQ(CurrentOutputFile, o);
    ASSERT_EQ(PayloadWrite(o, "abcdefgh", 8), 8);
    EXPECT_EQ(PayloadSeek(o, 2, CAB_SEEK_SET), 2);
    EXPECT_EQ(PayloadSeek(o, 0, CAB_SEEK_END), 8);
    EXPECT_EQ(PayloadSeek(o, -1, CAB_SEEK_CUR), 7);

    EXPECT_EQ(PayloadSeek(a, 0, CAB_SEEK_CUR), 10);
    EXPECT_EQ(NextByte(a), Cab(10));
    EXPECT_EQ(PayloadSeek(b, 0, CAB_SEEK_CUR), 500);
    EXPECT_EQ(NextByte(b), Cab(500));
    EXPECT_EQ(PayloadSeek(a, 44, CAB_SEEK_SET), 44);
    EXPECT_EQ(PayloadSeek(b, 0, CAB_SEEK_CUR), 501);
}

TEST_F(PayloadIoTest, CurrentOutputFileFollowsOutputOpensOnly)
{
    std::string first = dir + "/first.bin", second = dir + "/second.bin";
    int o1 = PayloadOpen(first.c_str(), kOutputFlags, kMode);
    ASSERT_GE(o1, 0);
    EXPECT_EQ(PayloadClose(o1), 0);
    EXPECT_EQ(CurrentOutputFile, o1); // closing does not reset it

    int cab = OpenCabinet(); // reading opens leave it alone...
    ASSERT_GE(cab, 0);
    EXPECT_EQ(CurrentOutputFile, o1);
    // ...and since the host reuses the freed number, that cabinet
    // descriptor now reads unshifted: the adapter serves one cabinet opened
    // before any output file, which is the engine's order.
    EXPECT_EQ(cab, o1);
    EXPECT_EQ(PayloadSeek(cab, 0, CAB_SEEK_SET), 0);
    EXPECT_EQ(NextByte(cab), 'x');

    int o2 = PayloadOpen(second.c_str(), kOutputFlags, kMode);
    ASSERT_GE(o2, 0);
    opened.push_back(o2);
    EXPECT_EQ(CurrentOutputFile, o2);
    // A failed output open records the failure too.
    std::string missing = dir + "/no/such/folder.bin";
    EXPECT_EQ(PayloadOpen(missing.c_str(), kOutputFlags, kMode), -1);
    EXPECT_EQ(CurrentOutputFile, -1);
}

// (The Quantum decoder's temporary-file request, the name "*", is refused
// by the Windows file system; the Wine test checks it there.)
TEST_F(PayloadIoTest, FailedReadingOpenIsMinusOne)
{
    std::string missing = dir + "/missing.exe";
    EXPECT_EQ(PayloadOpen(missing.c_str(), kCabinetFlags, kMode), -1);
    EXPECT_EQ(CurrentOutputFile, -1);
}

// An output file is always made new: an existing one, whatever it holds,
// is neither opened nor changed, so no older bytes can stay behind new ones.
TEST_F(PayloadIoTest, OutputOpenNeverReusesAFile)
{
    std::string out = dir + "/old.bin";
    WriteFile(out, std::vector<unsigned char>(5000, 'o'));
    EXPECT_EQ(PayloadOpen(out.c_str(), kOutputFlags, kMode), -1);
    EXPECT_EQ(CurrentOutputFile, -1);
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 5000);

    std::string fresh = dir + "/new.bin";
    int o = PayloadOpen(fresh.c_str(), kOutputFlags, kMode);
    ASSERT_GE(o, 0);
    ASSERT_EQ(PayloadWrite(o, "new", 3), 3);
    EXPECT_EQ(PayloadClose(o), 0);
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 3);
    EXPECT_TRUE(st.st_mode & S_IWUSR);
    EXPECT_TRUE(st.st_mode & S_IRUSR);
}

TEST_F(PayloadIoTest, ReadsAtTheEndAndOnBadDescriptors)
{
    int d = OpenCabinet();
    ASSERT_GE(d, 0);
    char buf[16];
    ASSERT_EQ(PayloadSeek(d, -4, CAB_SEEK_END), CabinetLength() - 4);
    EXPECT_EQ(PayloadRead(d, buf, sizeof buf), 4);
    EXPECT_EQ(PayloadRead(d, buf, sizeof buf), 0);
    EXPECT_EQ(PayloadRead(9999, buf, sizeof buf), -1);
    EXPECT_EQ(PayloadWrite(d, buf, 1), -1); // opened for reading only
    EXPECT_EQ(PayloadClose(9999), -1);
    void *block = PayloadAlloc(100);
    EXPECT_NE(block, nullptr);
    PayloadFree(block);
}

} // namespace
