// The writer's MSZIP frames checked with zlib's inflate, one frame at a
// time with the previous 32768 bytes as its dictionary (as an MSZIP
// decoder sees them), and the layout of its sets.
#include "cabwrite.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace {

// Makes test data from a linear congruential generator, so the same size, seed and mode give the
// same bytes on every run. The output uses bits 16 and up because the low bits of such a generator
// repeat after short cycles. In compressible mode each step picks one of the 20 characters of the
// phrase, which leaves deflate a small alphabet to pack; otherwise the bytes cover the whole range
// and hardly shrink.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed, bool compressible)
{
    std::vector<uint8_t> out(size);
    uint32_t x = seed + 1;
    for (size_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345u;
        out[i] = compressible ? (uint8_t)("the quick brown fox "[(x >> 16) % 20]) : (uint8_t)(x >> 16);
    }
    return out;
}

// Inflates one frame; history is the previous frame's output (empty for
// none). Returns false when zlib refuses the frame.
bool InflateFrame(const CabWriteFrame &frame, const std::vector<uint8_t> &history, std::vector<uint8_t> &out)
{
    // A frame is the two bytes CK followed by a bare deflate stream, so inflate starts at offset
    // 2.
    if (frame.data.size() < 2 || frame.data[0] != 'C' || frame.data[1] != 'K') return false;
    z_stream z;
    memset(&z, 0, sizeof z);
    // Negative window bits tell zlib to expect raw deflate, with no zlib header or checksum; 15
    // gives the 32768-byte window that the history fills.
    if (inflateInit2(&z, -15) != Z_OK) return false;
    if (!history.empty() && inflateSetDictionary(&z, history.data(), (uInt)history.size()) != Z_OK) return false;
    // One byte more than the frame claims: a frame that inflates to too much then shows up as a
    // wrong size instead of being cut to fit.
    out.assign(frame.uncompressedSize + 1, 0);
    z.next_in = const_cast<Bytef *>(frame.data.data() + 2);
    z.avail_in = (uInt)frame.data.size() - 2;
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    int rc = inflate(&z, Z_SYNC_FLUSH);
    size_t produced = out.size() - z.avail_out;
    inflateEnd(&z);
    out.resize(produced);
    // Z_BUF_ERROR counts as accepted here, so true does not prove the frame complete. Callers must
    // compare the size and bytes of out as well.
    return rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR;
}

TEST(CabWriteMszip, FramesInflateWithTheirHistory)
{
    // Covers both data kinds, chained and independent frames, stored level 0, a single byte, and
    // an exact multiple of 32768, which must not produce an empty fourth frame.
    struct Case {
        size_t size;
        bool compressible, independent;
        int level;
    } cases[] = {
        {200000, true, false, 6}, {200000, true, true, 9}, {100000, false, false, 6},
        {32768 * 3, true, false, 1}, {1, true, false, 6}, {70000, false, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.compressible << " " << c.independent);
        std::vector<uint8_t> data = Pattern(c.size, (uint32_t)c.size, c.compressible);
        std::vector<CabWriteFrame> frames = CabWriteMszipFrames(data, c.level, Z_DEFAULT_STRATEGY, c.independent);
        // Rounds up: 200000 bytes need 7 frames, six full ones and a last one of 200000 - 6 *
        // 32768 = 3392 bytes.
        ASSERT_EQ(frames.size(), (c.size + 32767) / 32768);
        std::vector<uint8_t> all, history, out;
        for (size_t i = 0; i < frames.size(); i++) {
            EXPECT_LE(frames[i].data.size(), 32780u);
            EXPECT_EQ(frames[i].uncompressedSize, i + 1 < frames.size() ? 32768u : c.size - i * 32768);
            // An independent frame needs no history.
            ASSERT_TRUE(InflateFrame(frames[i], c.independent ? std::vector<uint8_t>() : history, out)) << i;
            ASSERT_EQ(out.size(), frames[i].uncompressedSize) << i;
            all.insert(all.end(), out.begin(), out.end());
            // Every frame but the last holds 32768 bytes, so the latest output alone is the full
            // dictionary for the next frame.
            history = out;
        }
        EXPECT_EQ(all, data);
        // Chained compressible frames do refer back: without their history
        // zlib refuses them (a distance too far back) or yields other bytes.
        if (c.compressible && !c.independent && frames.size() > 1) {
            // Takes bytes 32768 to 65535 as the second frame, so a chained compressible case with
            // more than one frame must be at least 65536 bytes long.
            bool same = InflateFrame(frames[1], {}, out) && out == std::vector<uint8_t>(data.begin() + 32768, data.begin() + 65536);
            EXPECT_FALSE(same);
        }
    }
}

// Files alternate between a stored folder of incompressible data and an MSZIP folder of
// compressible data. The stored folder alone holds 216000 bytes, so at 40000 bytes a cabinet the
// set must split, and its larger files must run across cabinets.
TEST(CabWriteLayout, SetsStayWithinTheirSize)
{
    CabWritePlan plan;
    plan.folders.resize(2);
    plan.folders[1].typeCompress = 1;
    for (int i = 0; i < 12; i++) {
        CabWriteFile f;
        f.name = "file" + std::to_string(i) + ".bin";
        f.data = Pattern(1000 + i * 7000, i, i % 2);
        f.folder = i % 2;
        plan.files.push_back(f);
    }
    plan.dataReserveSize = 4;
    plan.headerReserve = {1, 2, 3};
    plan.maxCabinetSize = 40000;
    std::vector<std::vector<uint8_t>> cabs;
    std::string error;
    ASSERT_TRUE(CabWriteBuild(plan, cabs, &error)) << error;
    ASSERT_GT(cabs.size(), 3u);
    for (size_t c = 0; c < cabs.size(); c++) {
        const std::vector<uint8_t> &cab = cabs[c];
        EXPECT_LE(cab.size(), 40000u);
        // Three bytes of the little-endian size field are enough for sizes up to 40000.
        EXPECT_EQ(cab[8] | (cab[9] << 8) | (cab[10] << 16), (int)cab.size()); // cbCabinet
        EXPECT_EQ(cab[34] | (cab[35] << 8), (int)c);                         // iCabinet
        // Bit 1 means a cabinet comes before, bit 2 that one follows, bit 4 that reserve fields
        // are present. With the reserves set above, the first cabinet has 6, the middle ones 7 and
        // the last 5.
        int flags = cab[30] | (cab[31] << 8);
        EXPECT_EQ(flags & 1, c > 0 ? 1 : 0);
        EXPECT_EQ(flags & 2, c + 1 < cabs.size() ? 2 : 0);
        EXPECT_EQ(flags & 4, 4);
    }
}

// One plan is reused, and each fault is put right before the next is set, so every refusal has a
// single cause.
TEST(CabWriteLayout, RefusesWhatItCannotWrite)
{
    std::vector<std::vector<uint8_t>> cabs;
    std::string error;
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.files.push_back({"x", {1, 2, 3}});
    plan.files[0].folder = 2;
    EXPECT_FALSE(CabWriteBuild(plan, cabs, &error));
    plan.files[0].folder = 0;
    plan.folders[0].typeCompress = 3; // LZX frames come from their encoder
    EXPECT_FALSE(CabWriteBuild(plan, cabs, &error));
    plan.folders[0].typeCompress = 0;
    // Too small for even the 36-byte header and one 8-byte folder entry.
    plan.maxCabinetSize = 40;
    EXPECT_FALSE(CabWriteBuild(plan, cabs, &error));
    EXPECT_FALSE(error.empty());
    // Readers join a block from two parts, never three.
    plan.files[0].data = Pattern(30000, 1, false);
    // The 30000 stored bytes form one block. At 12000 a cabinet it would need three pieces; at
    // 16000 two are enough, with room for the headers.
    plan.maxCabinetSize = 12000;
    EXPECT_FALSE(CabWriteBuild(plan, cabs, &error));
    EXPECT_NE(error.find("three cabinets"), std::string::npos) << error;
    plan.maxCabinetSize = 16000;
    EXPECT_TRUE(CabWriteBuild(plan, cabs, &error)) << error;
    EXPECT_EQ(cabs.size(), 2u);
}

// A streamed build reads each file once, in pieces that add up to its
// size, and writes the same cabinets as the build in memory; a failing
// read or write stops it with the reader's or writer's reason.
TEST(CabWriteStream, SameCabinetsAsInMemory)
{
    CabWritePlan plan;
    plan.folders.resize(3);
    plan.folders[1].typeCompress = 1;
    plan.folders[2].typeCompress = 3 | 16 << 8;
    for (int i = 0; i < 7; i++) {
        CabWriteFile f;
        f.name = "f" + std::to_string(i);
        // File 3 is empty, to check that a file without data is still opened and closed in its
        // turn.
        f.data = Pattern(i == 3 ? 0 : 20000 + 9000 * i, i, i % 3 != 0);
        // The streamed plan loses its data below, so this size is what tells the writer how much
        // to read.
        f.size = (uint32_t)f.data.size();
        f.folder = i % 3;
        plan.files.push_back(f);
    }
    plan.maxCabinetSize = 60000;
    plan.dataReserveSize = 2;
    std::vector<std::vector<uint8_t>> expected;
    std::string error;
    ASSERT_TRUE(CabWriteBuild(plan, expected, &error)) << error;
    ASSERT_GT(expected.size(), 2u);

    CabWritePlan streamed = plan;
    for (CabWriteFile &f : streamed.files) f.data.clear();
    std::vector<std::vector<uint8_t>> written;
    std::vector<int> opened;
    // Shared by the callbacks: open selects the file and rewinds, read advances, and close checks
    // that the whole file was consumed.
    size_t current = 0, at = 0;
    uint64_t lastDone = 0, total = 0;
    std::string failRead, failWrite;
    CabWriteStreamIo io;
    io.open = [&](size_t file, std::string *) {
        opened.push_back((int)file);
        current = file, at = 0;
        return true;
    };
    io.read = [&](uint8_t *buffer, size_t count, std::string *why) {
        const std::vector<uint8_t> &data = plan.files[current].data;
        EXPECT_LE(at + count, data.size());
        if (!failRead.empty()) return *why = failRead, false;
        memcpy(buffer, data.data() + at, count);
        at += count;
        return true;
    };
    io.close = [&](std::string *) {
        EXPECT_EQ(at, plan.files[current].data.size()) << current;
        return true;
    };
    io.write = [&](int cabinet, const uint8_t *bytes, size_t count, std::string *why) {
        if (!failWrite.empty()) return *why = failWrite, false;
        EXPECT_LE((size_t)cabinet, written.size()); // in order, each complete before the next
        // A cabinet's first write arrives with an index equal to the count so far and adds its
        // buffer; later writes append to it.
        if ((size_t)cabinet == written.size()) written.emplace_back();
        written[cabinet].insert(written[cabinet].end(), bytes, bytes + count);
        return true;
    };
    io.progress = [&](uint64_t done, uint64_t of) {
        EXPECT_GE(done, lastDone);
        lastDone = done, total = of;
    };
    ASSERT_TRUE(CabWriteStream(streamed, io, &error)) << error;
    EXPECT_EQ(written, expected);
    EXPECT_EQ(opened, std::vector<int>({0, 3, 6, 1, 4, 2, 5})); // folder by folder, in plan order
    uint64_t sum = 0;
    for (const CabWriteFile &f : plan.files) sum += f.data.size();
    EXPECT_EQ(lastDone, sum);
    EXPECT_EQ(total, sum);

    failRead = "the disk went away";
    // Progress starts again from zero in each build, and the callback expects it never to fall, so
    // the mark is reset before every run.
    lastDone = 0;
    EXPECT_FALSE(CabWriteStream(streamed, io, &error));
    EXPECT_EQ(error, failRead);
    // Reads must succeed again, or the reader's reason would come back instead of the writer's.
    failRead.clear();
    failWrite = "the disk is full";
    lastDone = 0;
    EXPECT_FALSE(CabWriteStream(streamed, io, &error));
    EXPECT_EQ(error, failWrite);
}

} // namespace
