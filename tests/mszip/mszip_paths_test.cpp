// The decoder's fast path held against its careful path: a second copy of
// the decoder, built without the fast path, decodes the same frames over the
// same history, and both must agree on the status, the length and every byte
// of the buffer. The frames are cut where the fast path hands over to the
// careful one: input nearly exhausted, room nearly exhausted.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "decoder.h"
#include "mszip_careful.h"
#include "mszip_frames.h"
#include "test_heap.h"

namespace {

class Paths : public ::testing::Test {
  protected:
    void *fast = 0, *careful = 0;
    Bytes history = Bytes(32768, 0);  // what both buffers hold before each frame
    Bytes fastWindow, carefulWindow;

    void SetUp() override
    {
        uint32_t maxOutput = 32768, inputSize;
        ASSERT_EQ(MszipCreate(&maxOutput, TestHeap::Alloc, TestHeap::Free, &inputSize, &fast), DEC_OK);
        ASSERT_EQ(CarefulMszipCreate(&maxOutput, TestHeap::Alloc, TestHeap::Free, &inputSize, &careful), DEC_OK);
    }
    void TearDown() override
    {
        EXPECT_EQ(MszipDestroy(fast), DEC_OK);
        EXPECT_EQ(CarefulMszipDestroy(careful), DEC_OK);
    }

    // Decodes the first `size` bytes of `frame` with both decoders, room
    // `room`, over `history`; returns the fast decoder's status and sets
    // *out to its bytes. Any disagreement is a test failure.
    int DecodeBoth(const Bytes &frame, size_t size, uint32_t room, Bytes *out)
    {
        // An exact-size copy, so that reading past the frame shows under ASan.
        uint8_t *input = (uint8_t *)malloc(size ? size : 1);
        memcpy(input, frame.data(), size);
        fastWindow = history;
        carefulWindow = history;
        uint32_t fastLength = room, carefulLength = room;
        int fastRc = MszipDecompress(fast, input, (uint32_t)size, fastWindow.data(), &fastLength);
        int carefulRc = CarefulMszipDecompress(careful, input, (uint32_t)size, carefulWindow.data(), &carefulLength);
        free(input);
        EXPECT_EQ(fastRc, carefulRc) << "input " << size << " room " << room;
        if (fastRc == DEC_OK && carefulRc == DEC_OK) {
            EXPECT_EQ(fastLength, carefulLength) << "input " << size << " room " << room;
        }
        EXPECT_TRUE(fastWindow == carefulWindow) << "buffers differ, input " << size << " room " << room;
        out->assign(fastWindow.begin(), fastWindow.begin() + (fastRc == DEC_OK ? fastLength : 0));
        return fastRc;
    }
};

const DataKind kKinds[] = {DataKind::Text, DataKind::Binary, DataKind::Runs, DataKind::Random};

// The second frame of a chained folder reaches back into the first one.
TEST_F(Paths, AgreeWhereTheInputRunsOut)
{
    for (DataKind kind : kKinds) {
        Bytes data = MakeData(kind, 2 * 32768 + 5000, 21);
        std::vector<Bytes> frames = ZlibFrames(data, 6, Z_DEFAULT_STRATEGY, true);
        ASSERT_EQ(frames.size(), 3u);
        for (size_t f = 1; f < 3; f++) {
            history.assign(data.begin() + 32768 * (f - 1), data.begin() + 32768 * f);
            const Bytes &frame = frames[f];
            size_t whole = frame.size();
            Bytes out;
            for (size_t size = 2; size <= whole; size++) {
                if (size + 80 < whole && size % 97) continue;
                int rc = DecodeBoth(frame, size, 32768, &out);
                if (size == whole) {
                    ASSERT_EQ(rc, DEC_OK) << DataKindName(kind);
                    EXPECT_EQ(out.size(), f == 1 ? 32768u : 5000u) << DataKindName(kind);
                    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + 32768 * f)) << DataKindName(kind);
                }
            }
        }
    }
}

// With any room, the frame's output is the first `room` bytes of what it
// holds, whether the room ends in a literal, a match, a stored block or at
// the block's end.
TEST_F(Paths, AgreeWhereTheRoomRunsOut)
{
    for (DataKind kind : kKinds) {
        Bytes data = MakeData(kind, 2 * 32768, 22);
        std::vector<Bytes> frames = ZlibFrames(data, 6, Z_DEFAULT_STRATEGY, true);
        ASSERT_EQ(frames.size(), 2u);
        history.assign(data.begin(), data.begin() + 32768);
        std::vector<uint32_t> rooms;
        for (uint32_t room = 1; room < 32767; room += room < 1200 ? 1 : 251) rooms.push_back(room);
        rooms.push_back(32767);
        rooms.push_back(32768);
        for (uint32_t room : rooms) {
            Bytes out;
            ASSERT_EQ(DecodeBoth(frames[1], frames[1].size(), room, &out), DEC_OK) << DataKindName(kind) << " room " << room;
            ASSERT_EQ(out.size(), room);
            ASSERT_TRUE(std::equal(out.begin(), out.end(), data.begin() + 32768)) << DataKindName(kind) << " room " << room;
        }
    }
}

// The fast path copies matches in whole chunks past their end and puts the
// bytes beyond back: a frame that ends right after such a match (input to
// spare behind it, so that the fast path runs) leaves the rest of the
// buffer as the previous frame left it, for every chunk size and length.
TEST_F(Paths, LeaveTheBytesBeyondTheOutput)
{
    for (size_t i = 0; i < history.size(); i++) history[i] = (uint8_t)(i * 7 + 3);
    for (unsigned distance : {8u, 15u, 16u, 40u}) {
        for (unsigned length : {3u, 8u, 9u, 17u, 33u}) {
            BitWriter w;
            w.Put(1, 1);
            w.Put(1, 2);
            for (unsigned i = 0; i < 40; i++) PutFixedLiteral(w, 'a' + i % 26);
            PutFixedMatch(w, length, distance);
            PutFixedLiteral(w, 256);
            for (int i = 0; i < 64; i++) w.Byte(0xA5);  // ignored after the final block
            Bytes out;
            ASSERT_EQ(DecodeBoth(w.bytes, w.bytes.size(), 32768, &out), DEC_OK);
            ASSERT_EQ(out.size(), 40u + length);
            for (unsigned i = 0; i < length; i++)
                ASSERT_EQ(out[40 + i], out[40 + i - distance]) << "distance " << distance << " length " << length;
            EXPECT_TRUE(std::equal(fastWindow.begin() + out.size(), fastWindow.end(), history.begin() + out.size()))
                << "distance " << distance << " length " << length;
        }
    }
}

}  // namespace
