// What every decoder promises the engine, for MSZIP, LZX and Quantum alike:
// the size query allocates nothing; a creation that fails leaves nothing
// allocated and no file open; other decoders' handles are refused and left
// as they were; a frame it must refuse changes nothing; a reset starts the
// folder again. Every frame is decoded from a heap copy of exactly its
// size, so that under ASan a read past the end of the input fails the test.
#include <gtest/gtest.h>
#include <string.h>
#include <zlib.h>

#include <vector>

#include "cabwrite.h"
#include "decoder.h"
#include "lzxenc.h"
#include "mem_io.h"
#include "quantumenc.h"
#include "test_data.h"
#include "test_heap.h"

namespace {

// Each method: creation through the kit's allocator (and, for the decoders
// that can keep their window in a file, the in-memory "*"), its operations,
// the room handed to Decompress for a frame, a folder of frames, and a call
// it must refuse with DEC_TOO_LARGE.
struct Mszip {
    static uint32_t OtherTag() { return LZX_TAG; }
    static int Create(uint32_t *maxOutput, uint32_t *inputSize, void **handle)
    {
        return MszipCreate(maxOutput, TestHeap::Alloc, TestHeap::Free, inputSize, handle);
    }
    static int Decompress(void *h, const uint8_t *in, uint32_t n, uint8_t *out, uint32_t *length)
    {
        return MszipDecompress(h, in, n, out, length);
    }
    static int Reset(void *h) { return MszipReset(h); }
    static int Destroy(void *h) { return MszipDestroy(h); }
    static uint32_t Room(const CabWriteFrame &) { return 32768; }  // the room, not the frame's size
    static std::vector<CabWriteFrame> Frames(const Bytes &data)
    {
        return CabWriteMszipFrames(data, 6, Z_DEFAULT_STRATEGY, false);
    }
    // An input one byte longer than the size the query gave.
    static int RefusedCall(void *h, uint32_t inputSize, const CabWriteFrame &, uint8_t *out)
    {
        std::vector<uint8_t> input(inputSize + 1, 0);
        uint32_t length = 32768;
        return MszipDecompress(h, input.data(), inputSize + 1, out, &length);
    }
};

struct Lzx {
    static uint32_t OtherTag() { return QUANTUM_TAG; }
    static int Create(uint32_t *maxOutput, uint32_t *inputSize, void **handle)
    {
        DecoderConfig config = {1u << 16, 0};
        return LzxCreate(maxOutput, &config, TestHeap::Alloc, TestHeap::Free, inputSize, handle, kMemIo.open,
                         kMemIo.read, kMemIo.write, kMemIo.close, kMemIo.seek);
    }
    static int Decompress(void *h, const uint8_t *in, uint32_t n, uint8_t *out, uint32_t *length)
    {
        return LzxDecompress(h, in, n, out, length);
    }
    static int Reset(void *h) { return LzxReset(h); }
    static int Destroy(void *h) { return LzxDestroy(h); }
    static uint32_t Room(const CabWriteFrame &f) { return f.uncompressedSize; }
    static std::vector<CabWriteFrame> Frames(const Bytes &data)
    {
        LzxEncodeOptions o;
        o.translate = true;
        o.blockTypes = {LZXENC_ALIGNED, LZXENC_UNCOMPRESSED, LZXENC_VERBATIM};
        o.blockSizes = {20000, 3001, 30000};
        return LzxEncodeFolder(data, 16, o);
    }
    // A frame asked for more than the maximum output.
    static int RefusedCall(void *h, uint32_t, const CabWriteFrame &f, uint8_t *out)
    {
        uint32_t length = 32769;
        int status = LzxDecompress(h, f.data.data(), (uint32_t)f.data.size(), out, &length);
        EXPECT_EQ(length, 32769u);
        return status;
    }
};

struct Quantum {
    static uint32_t OtherTag() { return MSZIP_TAG; }
    static int Create(uint32_t *maxOutput, uint32_t *inputSize, void **handle)
    {
        DecoderConfig config = {16, 0};
        return QuantumCreate(maxOutput, &config, TestHeap::Alloc, TestHeap::Free, inputSize, handle, kMemIo.open,
                             kMemIo.read, kMemIo.write, kMemIo.close, kMemIo.seek);
    }
    static int Decompress(void *h, const uint8_t *in, uint32_t n, uint8_t *out, uint32_t *length)
    {
        return QuantumDecompress(h, in, n, out, length);
    }
    static int Reset(void *h) { return QuantumReset(h); }
    static int Destroy(void *h) { return QuantumDestroy(h); }
    static uint32_t Room(const CabWriteFrame &f) { return f.uncompressedSize; }
    static std::vector<CabWriteFrame> Frames(const Bytes &data) { return QuantumEncodeFolder(data, 16); }
    static int RefusedCall(void *h, uint32_t, const CabWriteFrame &f, uint8_t *out)
    {
        uint32_t length = 32769;
        int status = QuantumDecompress(h, f.data.data(), (uint32_t)f.data.size(), out, &length);
        EXPECT_EQ(length, 32769u);
        return status;
    }
};

template <class D>
class DecoderContract : public ::testing::Test {
  protected:
    MemFs files;
    int live = 0;
    void SetUp() override
    {
        g_fs = &files;
        TestHeap::Reset();
        live = TestHeap::live;
    }
    void TearDown() override
    {
        EXPECT_EQ(TestHeap::live, live) << "blocks left allocated";
        EXPECT_EQ(files.OpenHandles(), 0) << "a file left open";
        TestHeap::Reset();
    }
    void *Create(uint32_t *inputSize = nullptr)
    {
        uint32_t maxOutput = 32768, size = 0;
        void *handle = nullptr;
        EXPECT_EQ(D::Create(&maxOutput, &size, &handle), DEC_OK);
        if (inputSize) *inputSize = size;
        return handle;
    }
    // Decodes frames [0, count) in order, each from a heap copy of exactly
    // its bytes, appending what they produce to *out.
    bool Decode(void *handle, const std::vector<CabWriteFrame> &frames, size_t count, Bytes *out)
    {
        std::vector<uint8_t> window(32768);
        for (size_t i = 0; i < count; i++) {
            const CabWriteFrame &f = frames[i];
            uint8_t *input = (uint8_t *)malloc(f.data.size() ? f.data.size() : 1);
            if (!f.data.empty()) memcpy(input, f.data.data(), f.data.size());
            uint32_t length = D::Room(f);
            int status = D::Decompress(handle, input, (uint32_t)f.data.size(), window.data(), &length);
            free(input);
            if (status != DEC_OK || length != f.uncompressedSize) {
                ADD_FAILURE() << "frame " << i << ": status " << status << ", " << length << " bytes";
                return false;
            }
            out->insert(out->end(), window.begin(), window.begin() + length);
        }
        return true;
    }
    Bytes Folder() const
    {
        Bytes data = MakeData(DataKind::X86, 50000, 3), text = MakeData(DataKind::Text, 60000, 4);
        data.insert(data.end(), text.begin(), text.end());
        return data;
    }
};

typedef ::testing::Types<Mszip, Lzx, Quantum> Decoders;
class DecoderNames {
  public:
    template <class D>
    static std::string GetName(int)
    {
        if (std::is_same<D, Mszip>::value) return "Mszip";
        if (std::is_same<D, Lzx>::value) return "Lzx";
        return "Quantum";
    }
};
TYPED_TEST_SUITE(DecoderContract, Decoders, DecoderNames);

TYPED_TEST(DecoderContract, SizeQueryAllocatesNothing)
{
    uint32_t maxOutput = 32768, inputSize = 0;
    EXPECT_EQ(TypeParam::Create(&maxOutput, &inputSize, nullptr), DEC_OK);
    EXPECT_EQ(TestHeap::allocations, 0);
    EXPECT_EQ(this->files.openCalls, 0);
    EXPECT_EQ(maxOutput, 32768u);
    EXPECT_GT(inputSize, maxOutput);  // room for a frame that does not shrink
}

// Every allocation refused in turn, until creation needs no more than it
// was granted: each refusal either fails with DEC_NO_MEMORY and leaves
// nothing behind, or is one the decoder can do without (a window in the
// temporary file instead of memory).
TYPED_TEST(DecoderContract, FailedCreationsLeaveNothing)
{
    int refusals = 0;
    for (int granted = 0; granted < 64; granted++) {
        TestHeap::Reset();
        TestHeap::failAfter = granted;
        uint32_t maxOutput = 32768, inputSize = 0;
        void *handle = (void *)1;
        int status = TypeParam::Create(&maxOutput, &inputSize, &handle);
        bool refused = TestHeap::allocations > granted;
        TestHeap::failAfter = -1;
        if (status == DEC_OK) {
            ASSERT_NE(handle, nullptr);
            EXPECT_EQ(TypeParam::Destroy(handle), DEC_OK);
        } else {
            EXPECT_EQ(status, DEC_NO_MEMORY) << granted << " granted";
            EXPECT_EQ(handle, nullptr) << granted << " granted";
            refusals++;
        }
        EXPECT_EQ(TestHeap::live, this->live) << granted << " granted";
        EXPECT_EQ(this->files.OpenHandles(), 0) << granted << " granted";
        if (!refused) {
            EXPECT_EQ(status, DEC_OK);
            break;
        }
    }
    EXPECT_GT(refusals, 0);
}

TYPED_TEST(DecoderContract, OtherHandlesAreRefusedAndLeftAlone)
{
    uint32_t other[64] = {TypeParam::OtherTag()};
    const uint8_t input[4] = {'C', 'K', 3, 0};
    std::vector<uint8_t> out(32768);
    for (void *handle : {(void *)other, (void *)nullptr}) {
        uint32_t length = 100;
        EXPECT_EQ(TypeParam::Decompress(handle, input, sizeof input, out.data(), &length), DEC_BAD_HANDLE);
        EXPECT_EQ(TypeParam::Reset(handle), DEC_BAD_HANDLE);
        EXPECT_EQ(TypeParam::Destroy(handle), DEC_BAD_HANDLE);
    }
    EXPECT_EQ(other[0], TypeParam::OtherTag());
    for (size_t i = 1; i < 64; i++) EXPECT_EQ(other[i], 0u) << i;
}

// A refused frame (too long an input, too large an output) changes nothing:
// the whole folder decodes after it as if it had not been offered.
TYPED_TEST(DecoderContract, RefusedFrameChangesNothing)
{
    Bytes data = this->Folder();
    std::vector<CabWriteFrame> frames = TypeParam::Frames(data);
    ASSERT_GE(frames.size(), 3u);
    uint32_t inputSize = 0;
    void *handle = this->Create(&inputSize);
    ASSERT_NE(handle, nullptr);
    std::vector<uint8_t> out(32768);
    EXPECT_EQ(TypeParam::RefusedCall(handle, inputSize, frames[0], out.data()), DEC_TOO_LARGE);
    Bytes all;
    EXPECT_TRUE(this->Decode(handle, frames, frames.size(), &all));
    EXPECT_TRUE(all == data);
    EXPECT_EQ(TypeParam::Destroy(handle), DEC_OK);
}

TYPED_TEST(DecoderContract, ResetStartsTheFolderAgain)
{
    Bytes data = this->Folder();
    std::vector<CabWriteFrame> frames = TypeParam::Frames(data);
    ASSERT_GE(frames.size(), 3u);
    void *handle = this->Create();
    ASSERT_NE(handle, nullptr);
    Bytes part, all;
    EXPECT_TRUE(this->Decode(handle, frames, 2, &part));  // part of the folder
    EXPECT_EQ(TypeParam::Reset(handle), DEC_OK);
    EXPECT_TRUE(this->Decode(handle, frames, frames.size(), &all));
    EXPECT_TRUE(all == data);
    EXPECT_EQ(TypeParam::Destroy(handle), DEC_OK);
}

}  // namespace
