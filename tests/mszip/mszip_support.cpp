/*
 * Makes repeatable test data, packs it into MSZIP frames with zlib, decodes frames with the
 * decoder under test, and writes DEFLATE bits by hand. MakeData turns a kind, size and seed into
 * bytes; ZlibFrames cuts them into chunks of up to 32768, and DecodeFrames feeds the frames in
 * order through one decoder handle and one output buffer. Chained frames must therefore stay in
 * sequence. The hand-building functions do without zlib and append to a BitWriter.
 */
#include "mszip_support.h"

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "decoder.h"

// Frames of the latest ZlibFrames call that became stored blocks. The next call sets it back to
// zero, so read it first.
int gStoredFallbacks = 0;

// ---- Sample data ---------------------------------------------------------------
namespace {

// A xorshift generator. Its state must never be zero, or every later number would be zero too; the
// + 1 gives seed 0 the state 1.
struct Rng {
    uint64_t s;
    explicit Rng(uint32_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (uint32_t)(s >> 16);
    }
    // Skewed towards small values, like word and opcode frequencies.
    uint32_t Skewed(uint32_t n)
    {
        // u stays below 1, so the result stays below n. The cube favours small values: with n =
        // 600, u = 0.5 gives 75.
        double u = (Next() & 0xFFFFFF) / 16777216.0;
        return (uint32_t)(n * u * u * u);
    }
};

// Draws from a fixed pool of words, so that whole words recur and give deflate matches to find.
Bytes Text(size_t size, Rng &r)
{
    static const char *syllables[] = {"the", "an", "ing", "er", "tion", "re", "con", "st", "al", "ed",
                                      "ou",  "pro", "ly", "ex", "in",  "de", "com", "a", "o", "is",
                                      "ar",  "ment", "ble", "for", "ver", "ter", "per", "mi", "na", "se"};
    std::vector<std::string> words;
    for (int i = 0; i < 600; i++) {
        std::string w;
        int n = 1 + (int)(r.Next() % 3);
        while (n--) w += syllables[r.Next() % 30];
        words.push_back(w);
    }
    Bytes out;
    size_t column = 0;
    bool capital = true;
    while (out.size() < size) {
        std::string w = words[r.Skewed(600)];
        // The syllables are all lower-case ASCII, so subtracting 32 gives the capital. w is a
        // copy; the pool keeps its spelling.
        if (capital) w[0] = (char)(w[0] - 32);
        capital = false;
        uint32_t p = r.Next() % 100;
        if (p < 8) w += ",";
        else if (p < 14) { w += "."; capital = true; }
        // The space added below is not counted here, so a line can reach 73 characters.
        if (column + w.size() > 72) {
            out.push_back('\n');
            column = 0;
        } else if (column) {
            out.push_back(' ');
            column++;
        }
        out.insert(out.end(), w.begin(), w.end());
        column += w.size();
    }
    // The loop overshoots by part of a word; the cut makes the size exact.
    out.resize(size);
    return out;
}

// Something like a program image: instructions drawn from a skewed set of
// byte patterns with varying operands, tables of ascending 32-bit words,
// names, and zero padding.
Bytes Binary(size_t size, Rng &r)
{
    std::vector<Bytes> ops;
    for (int i = 0; i < 300; i++) {
        Bytes op(1 + r.Next() % 4);
        for (auto &b : op) b = (uint8_t)(r.Skewed(256));
        ops.push_back(op);
    }
    Bytes out;
    // Only the tables advance this. Operands point at most 65520 bytes above it, so their high
    // bytes tend to repeat.
    uint32_t address = 0x00401000;
    while (out.size() < size) {
        uint32_t kind = r.Next() % 100;
        if (kind < 80) {
            for (int n = 0; n < 64; n++) {
                const Bytes &op = ops[r.Skewed(300)];
                out.insert(out.end(), op.begin(), op.end());
                // 1 adds a one-byte multiple of 4, 2 a little-endian address; 0 and 3 add nothing.
                uint32_t operand = r.Next() % 4;
                if (operand == 1) out.push_back((uint8_t)(r.Skewed(64) * 4));
                if (operand == 2) {
                    uint32_t a = address + r.Skewed(4096) * 16;
                    for (int k = 0; k < 4; k++) out.push_back((uint8_t)(a >> (8 * k)));
                }
            }
        } else if (kind < 90) {
            for (int n = 0; n < 32; n++) {
                address += 4 + r.Skewed(64);
                for (int k = 0; k < 4; k++) out.push_back((uint8_t)(address >> (8 * k)));
            }
        } else if (kind < 96) {
            for (int n = 0; n < 8; n++) {
                for (uint32_t k = 0, len = 4 + r.Next() % 12; k < len; k++) out.push_back((uint8_t)('a' + r.Skewed(26)));
                out.push_back(0);
            }
        } else {
            // May add no bytes at all; the outer loop then simply draws again.
            out.insert(out.end(), r.Next() % 512, 0);
        }
    }
    out.resize(size);
    return out;
}

Bytes Random(size_t size, Rng &r)
{
    Bytes out(size);
    for (auto &b : out) b = (uint8_t)r.Next();
    return out;
}

// Runs of one byte and repeats of short patterns.
Bytes Runs(size_t size, Rng &r)
{
    Bytes out;
    while (out.size() < size) {
        uint32_t len = 1 + r.Next() % 300;
        if (r.Next() % 2) {
            out.insert(out.end(), len, (uint8_t)r.Next());
        } else {
            // Repeats have a period of 2 to 7 bytes, shorter than most runs, which invites matches
            // that overlap their own output.
            uint8_t pattern[7];
            uint32_t period = 2 + r.Next() % 6;
            for (auto &b : pattern) b = (uint8_t)r.Next();
            for (uint32_t i = 0; i < len; i++) out.push_back(pattern[i % period]);
        }
    }
    out.resize(size);
    return out;
}

}  // namespace

// The tests build parameterized test names from these, so they may hold only letters, digits and
// underscores.
const char *DataKindName(DataKind kind)
{
    switch (kind) {
    case DataKind::Text: return "text";
    case DataKind::Binary: return "binary";
    case DataKind::Random: return "random";
    case DataKind::Runs: return "runs";
    }
    return "?";
}

Bytes MakeData(DataKind kind, size_t size, uint32_t seed)
{
    Rng r(seed);
    switch (kind) {
    case DataKind::Text: return Text(size, r);
    case DataKind::Binary: return Binary(size, r);
    case DataKind::Random: return Random(size, r);
    case DataKind::Runs: return Runs(size, r);
    }
    return Bytes();
}

// ---- Frames made by zlib ---------------------------------------------------------
namespace {

// Data bytes per frame, and the largest frame kept, "CK" included. A full stored frame takes 7 +
// 32768 = 32775 bytes and so fits.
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
        // Finishing is done when zlib reports the stream's end. A flush is done when the input is
        // used up and output space is left; a full buffer may mean that more is waiting.
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (z->avail_out != 0 && z->avail_in == 0)) break;
    }
    return out;
}

// One stored block with the chunk's bytes.
Bytes StoredFrame(const uint8_t *chunk, size_t size, bool final)
{
    // The block header bits padded to a byte, then the length and its complement, low byte first:
    // 32768 gives 00 80 FF 7F.
    Bytes out{'C', 'K', (uint8_t)(final ? 1 : 0), (uint8_t)size, (uint8_t)(size >> 8), (uint8_t)~size,
              (uint8_t)(~size >> 8)};
    out.resize(7 + size);
    if (size) memcpy(out.data() + 7, chunk, size);
    return out;
}

void Init(z_stream *z, int level, int strategy)
{
    // Zeroed allocator fields make zlib use its own. The -15 below asks for raw DEFLATE with a 32
    // KB window and no zlib header.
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
        // A sync flush ends the frame on a byte boundary and keeps the history for the next one.
        // Only the last chained frame finishes the stream.
        Bytes frame = DeflateChunk(&z, chunk, size, chained && !last ? Z_SYNC_FLUSH : Z_FINISH);
        if (frame.size() > kMaxFrameInput) {
            gStoredFallbacks++;
            frame = StoredFrame(chunk, size, last);
            if (chained) {
                deflateEnd(&z);
                Init(&z, level, strategy);
                // The fresh stream has no history, so it is given up to 32768 bytes ending with
                // this chunk. After 65536 bytes the dictionary starts at 32768, and the next frame
                // can still refer back.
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
    // Kept for all frames: the previous frame's output is still in it when the next is decoded.
    uint8_t *window = (uint8_t *)malloc(32768);
    out->clear();
    for (size_t i = 0; i < frames.size() && rc == DEC_OK; i++) {
        // An exact-size copy, so that a read past the frame shows under ASan.
        uint8_t *input = (uint8_t *)malloc(frames[i].size() ? frames[i].size() : 1);
        if (!frames[i].empty()) memcpy(input, frames[i].data(), frames[i].size());
        // Capacity going in, bytes produced coming out, so it is set again for each frame.
        uint32_t length = 32768;
        rc = MszipDecompress(handle, input, (uint32_t)frames[i].size(), window, &length);
        free(input);
        // After a failure, out holds just the frames before the failed one.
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
    // Lowest bit first. Put(1, 1) and then Put(2, 2) in a new byte give 5.
    for (unsigned i = 0; i < n; i++) {
        if (used == 0) bytes.push_back(0);
        bytes.back() |= (uint8_t)(((value >> i) & 1) << used);
        used = (used + 1) & 7;
    }
}

// Huffman codes go highest bit first, unlike other fields: Code(6, 3) sends 1, 1, 0.
void BitWriter::Code(uint32_t code, unsigned n)
{
    while (n--) Put((code >> n) & 1, 1);
}

// Writes the header alone; the caller sends the symbols with the returned codes. Needs 257 to 288
// literal/length entries and 1 to 32 distance entries, with no length above 15.
DynamicCodes PutDynamicHeader(BitWriter &w, bool final, const std::vector<uint8_t> &litLengths,
                              const std::vector<uint8_t> &distLengths)
{
    w.Put(final, 1);
    w.Put(2, 2);
    w.Put((uint32_t)litLengths.size() - 257, 5);
    w.Put((uint32_t)distLengths.size() - 1, 5);
    w.Put(19 - 4, 4);
    // Sent in the order 16, 17, 18, 0, 8, 7, ...: the first three unused.
    for (int i = 0; i < 19; i++) w.Put(i < 3 ? 0 : 4, 3);
    // Symbols 0-15 with four bits each: symbol s has the code s.
    for (uint8_t l : litLengths) w.Code(l, 4);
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
    // For example, 'A' is 0x71 in 8 bits, and end of block, 256, is seven zero bits.
    if (s < 144) w.Code(0x30 + s, 8);
    else if (s < 256) w.Code(0x190 + s - 144, 9);
    else if (s < 280) w.Code(s - 256, 7);
    else w.Code(0xC0 + s - 280, 8);
}

void PutFixedDistance(BitWriter &w, unsigned s) { w.Code(s, 5); }

// Length must be 3 to 258 and distance 1 to 32768; smaller values would run the searches off the
// front of the tables.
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
    // Searching from the top gives 258 its own code, 285, instead of 284 with extra value 31.
    // Length 20 gives code 269 and extra value 1 in 2 bits.
    int l = 28;
    while (lengthBase[l] > length) l--;
    PutFixedLiteral(w, 257 + l);
    w.Put(length - lengthBase[l], lengthExtra[l]);
    // Distance 100 gives code 13, base 97, and extra value 3 in 5 bits.
    int d = 29;
    while (distBase[d] > distance) d--;
    PutFixedDistance(w, d);
    w.Put(distance - distBase[d], distExtra[d]);
}
