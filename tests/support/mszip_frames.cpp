/*
 * Produces MSZIP frames in two ways and decodes them. ZlibFrames cuts data into chunks of 32768
 * bytes and compresses them with zlib, falling back to stored blocks for frames that grow too
 * large; BitWriter and the Put functions write DEFLATE bits one symbol at a time for streams zlib
 * would not make. A hand-built block needs its header first, then its symbols, and the
 * end-of-block symbol 256 from the caller. DecodeFrames feeds frames from either source through
 * one decoder handle in order.
 */
#include "mszip_frames.h"

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "decoder.h"

int gStoredFallbacks = 0;

// ---- Frames made by zlib ---------------------------------------------------------
namespace {

const size_t kFrame = 32768, kMaxFrameInput = 32780;

// Runs deflate over `chunk` with `flush` and returns "CK" and what it wrote.
Bytes DeflateChunk(z_stream *z, const uint8_t *chunk, size_t size, int flush)
{
    Bytes out{'C', 'K'};
    uint8_t buffer[1 << 16];
    z->next_in = const_cast<uint8_t *>(chunk);
    z->avail_in = (uInt)size;
    for (;;) {
        z->next_out = buffer;
        z->avail_out = sizeof buffer;
        int rc = deflate(z, flush);
        if (rc == Z_STREAM_ERROR) abort();
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z->avail_out));
        // A finishing stream says when it is done. A sync flush is complete once the input is used
        // up and room is left in the buffer; a full buffer means more output may be waiting.
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (z->avail_out != 0 && z->avail_in == 0)) break;
    }
    return out;
}

// One stored block with the chunk's bytes.
Bytes StoredFrame(const uint8_t *chunk, size_t size, bool final)
{
    // The header byte holds the final bit and block type 0, then come the length and its
    // complement, low byte first: 32768 gives 00 80 FF 7F.
    Bytes out{'C', 'K', (uint8_t)(final ? 1 : 0), (uint8_t)size, (uint8_t)(size >> 8), (uint8_t)~size,
              (uint8_t)(~size >> 8)};
    out.resize(7 + size);
    if (size) memcpy(out.data() + 7, chunk, size);
    return out;
}

void Init(z_stream *z, int level, int strategy)
{
    // Zeroed allocator fields make zlib use its own default allocation functions.
    memset(z, 0, sizeof *z);
    if (deflateInit2(z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) abort();
}

}  // namespace

std::vector<Bytes> ZlibFrames(const Bytes &data, int level, int strategy, bool chained)
{
    gStoredFallbacks = 0;
    std::vector<Bytes> frames;
    z_stream z;
    Init(&z, level, strategy);
    size_t at = 0;
    // Runs at least once, so empty data still gives one frame.
    do {
        size_t size = data.size() - at < kFrame ? data.size() - at : kFrame;
        bool last = at + size == data.size();
        const uint8_t *chunk = data.data() + at;
        if (!chained) {
            deflateEnd(&z);
            Init(&z, level, strategy);
        }
        // A sync flush ends on a byte boundary but keeps the stream and its history open for the
        // next frame; only the last chained frame finishes it.
        Bytes frame = DeflateChunk(&z, chunk, size, chained && !last ? Z_SYNC_FLUSH : Z_FINISH);
        if (frame.size() > kMaxFrameInput) {
            gStoredFallbacks++;
            frame = StoredFrame(chunk, size, last);
            if (chained) {
                deflateEnd(&z);
                Init(&z, level, strategy);
                // The new stream has not seen any data, so it is given up to 32768 bytes ending
                // with this frame. Later matches can then still reach back into them.
                size_t start = at + size > kFrame ? at + size - kFrame : 0;
                deflateSetDictionary(&z, data.data() + start, (uInt)(at + size - start));
            }
        }
        frames.push_back(frame);
        at += size;
    } while (at < data.size());
    deflateEnd(&z);
    return frames;
}

// ---- Decoding -------------------------------------------------------------------
int DecodeFrames(const std::vector<Bytes> &frames, Bytes *out, size_t *failedFrame)
{
    uint32_t maxOutput = 32768, inputSize = 0;
    void *handle = 0;
    int rc = MszipCreate(&maxOutput, [](uint32_t n) { return malloc(n); }, [](void *p) { free(p); }, &inputSize,
                         &handle);
    if (rc != DEC_OK) return rc;
    uint8_t *window = (uint8_t *)malloc(32768);
    out->clear();
    for (size_t i = 0; i < frames.size() && rc == DEC_OK; i++) {
        // An exact-size copy, so that a read past the frame shows under ASan.
        uint8_t *input = (uint8_t *)malloc(frames[i].size() ? frames[i].size() : 1);
        if (!frames[i].empty()) memcpy(input, frames[i].data(), frames[i].size());
        // Set again for each frame, because the call replaces the room available with the number
        // of bytes produced.
        uint32_t length = 32768;
        rc = MszipDecompress(handle, input, (uint32_t)frames[i].size(), window, &length);
        free(input);
        // Output from the frames before a failure stays in out.
        if (rc == DEC_OK) out->insert(out->end(), window, window + length);
        else if (failedFrame) *failedFrame = i;
    }
    free(window);
    MszipDestroy(handle);
    return rc;
}

// ---- Hand-built DEFLATE ----------------------------------------------------------
void BitWriter::Put(uint32_t value, unsigned n)
{
    // Bits fill a byte from its lowest end: 5 in three bits and then 1 in one bit make 0x0D.
    for (unsigned i = 0; i < n; i++) {
        if (used == 0) bytes.push_back(0);
        bytes.back() |= (uint8_t)(((value >> i) & 1) << used);
        used = (used + 1) & 7;
    }
}

// Huffman codes go in the opposite order to Put: the 3-bit code 110 is written 1, 1, 0 and gives
// 0x03 in a new byte.
void BitWriter::Code(uint32_t code, unsigned n)
{
    while (n--) Put((code >> n) & 1, 1);
}

DynamicCodes PutDynamicHeader(BitWriter &w, bool final, const std::vector<uint8_t> &litLengths,
                              const std::vector<uint8_t> &distLengths)
{
    w.Put(final, 1);
    w.Put(2, 2);
    // The counts are sent less their minimum, so litLengths needs at least 257 entries and
    // distLengths at least one, or the subtraction wraps.
    w.Put((uint32_t)litLengths.size() - 257, 5);
    w.Put((uint32_t)distLengths.size() - 1, 5);
    // Announces all 19 code-length entries. Sixteen codes of four bits use up the code space
    // exactly, so the code is complete.
    w.Put(19 - 4, 4);
    // Sent in the order 16, 17, 18, 0, 8, 7, ...: the first three unused.
    for (int i = 0; i < 19; i++) w.Put(i < 3 ? 0 : 4, 3);
    // Symbols 0-15 with four bits each: symbol s has the code s.
    for (uint8_t l : litLengths) w.Code(l, 4);
    // The distance lengths follow the literal ones directly, as one sequence. Four bits limit a
    // length to 15, the most DEFLATE allows.
    for (uint8_t l : distLengths) w.Code(l, 4);
    DynamicCodes c;
    c.litLengths = litLengths;
    c.distLengths = distLengths;
    c.lit = CanonicalCodes(litLengths);
    c.dist = CanonicalCodes(distLengths);
    return c;
}

void PutFixedLiteral(BitWriter &w, unsigned s)
{
    // The four ranges of the fixed code: symbol 144 is 0x190 in nine bits, and the end-of-block
    // symbol 256 is seven zero bits.
    if (s < 144) w.Code(0x30 + s, 8);
    else if (s < 256) w.Code(0x190 + s - 144, 9);
    else if (s < 280) w.Code(s - 256, 7);
    else w.Code(0xC0 + s - 280, 8);
}

void PutFixedDistance(BitWriter &w, unsigned s) { w.Code(s, 5); }

void PutFixedMatch(BitWriter &w, unsigned length, unsigned distance)
{
    // RFC 1951, 3.2.5.
    static const unsigned lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const unsigned distBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                          33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                          1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const unsigned distExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                           6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    // Searching from the top finds the largest base that fits: length 20 takes base 19, so symbol
    // 269 with extra value 1 in two bits. Length 258 takes the last entry, without extra bits. A
    // length below 3 would run off the table.
    int l = 28;
    while (lengthBase[l] > length) l--;
    PutFixedLiteral(w, 257 + l);
    w.Put(length - lengthBase[l], lengthExtra[l]);
    // Found the same way: distance 100 takes base 97, symbol 13, with extra value 3 in five bits.
    // The distance must be at least 1.
    int d = 29;
    while (distBase[d] > distance) d--;
    PutFixedDistance(w, d);
    w.Put(distance - distBase[d], distExtra[d]);
}
