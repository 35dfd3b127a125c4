// DEFLATE block decoding of one MSZIP frame (RFC 1951, 3.2): block headers,
// stored blocks, the dynamic block header and the literal/length and
// distance codes, with the output buffer as the window.
//
// Two speeds. The careful path takes input one byte at a time and supplies
// zeros past the end of the frame, as the format allows a frame's last code
// to end short of a byte boundary. The fast path runs while at least
// FAST_INPUT bytes of input and FAST_ROOM bytes of room are left: it
// refills the bit buffer a word at a time and never checks the room inside a
// code, and it leaves the bit buffer exactly as the careful path expects.
// MSZIP_CAREFUL_ONLY builds the decoder without the fast path, so that tests
// and the fuzz target can hold the two paths against each other.
#include "mszip_inflate.h"

#include <string.h>

enum {
    CODES_END = 0,   // the block's end-of-block code was read
    CODES_FULL = 1,  // the room is used up
    CODES_FAILED = -1,
    CODES_ON = 2     // the fast path has come near a limit: go on carefully
};

enum {
    MAX_MATCH = 258,
    // A round writes at most two literals and a match (or three literals) and
    // touches up to 15 bytes beyond the match (CopyFar).
    FAST_ROOM = 2 + MAX_MATCH + 16,
    FAST_INPUT = 32,            // a round's refills move at most 16 bytes on and read a word ahead
    WORD_BITS = (int)(sizeof(MszipBits) * 8)
};

#if defined(MSZIP_CAREFUL_ONLY)
enum { FAST_PATH = 0 };
#else
enum { FAST_PATH = 1 };
#endif

// On x86-64 hosts the code decoder is compiled twice, for BMI2 (shifts by a
// register without the count in CL, masks in one instruction) and for any
// x86-64, and the loader picks the one the processor runs (GNU ifunc). The
// source is the same; only the instructions differ. MSZIP_PLAIN_LOOPS
// builds only the one for any x86-64, so that the tests run it on hosts
// with BMI2 as well.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(MSZIP_PLAIN_LOOPS)
#define HOST_CLONES __attribute__((target_clones("bmi2", "default")))
#else
#define HOST_CLONES
#endif

// ---- Word access ----------------------------------------------------------------
static inline MszipBits LoadWord(const uint8_t *p)
{
    MszipBits w;
    memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = sizeof w == 8 ? (MszipBits)__builtin_bswap64(w) : (MszipBits)__builtin_bswap32((uint32_t)w);
#endif
    return w;
}

static inline void Copy8(uint8_t *to, const uint8_t *from)
{
    uint64_t v;
    memcpy(&v, from, 8);
    memcpy(to, &v, 8);
}

static inline void Copy2(uint8_t *to, const uint8_t *from)
{
    uint16_t v;
    memcpy(&v, from, 2);
    memcpy(to, &v, 2);
}

static inline void Copy4(uint8_t *to, const uint8_t *from)
{
    uint32_t v;
    memcpy(&v, from, 4);
    memcpy(to, &v, 4);
}

// ---- Careful bit reader over the state (headers) ---------------------------------
static inline void Need(InflateState *s, unsigned n)
{
    while (s->bitCount < n) {
        MszipBits byte = s->inputPosition < s->inputLength ? s->input[s->inputPosition] : 0;
        s->inputPosition++;
        s->bitBuffer |= byte << s->bitCount;
        s->bitCount += 8;
    }
}

static inline unsigned Bits(InflateState *s, unsigned n)
{
    Need(s, n);
    unsigned v = (unsigned)(s->bitBuffer & kBitMask[n]);
    s->bitBuffer >>= n;
    s->bitCount -= n;
    return v;
}

// The same reader over a copy of the state's fields in a local record, for
// the code lengths of a dynamic header: there the bytes stored into the
// length list could alias the state's fields, which would then be reloaded
// and stored again for every length; a local record stays in registers.
struct Reader {
    const uint8_t *input;
    uint32_t length, position;
    MszipBits buffer;
    unsigned count;
};

static inline void ReaderNeed(Reader &r, unsigned n)
{
    while (r.count < n) {
        MszipBits byte = r.position < r.length ? r.input[r.position] : 0;
        r.position++;
        r.buffer |= byte << r.count;
        r.count += 8;
    }
}

static inline unsigned ReaderBits(Reader &r, unsigned n)
{
    ReaderNeed(r, n);
    unsigned v = (unsigned)(r.buffer & kBitMask[n]);
    r.buffer >>= n;
    r.count -= n;
    return v;
}

// ---- Match copy -------------------------------------------------------------------
// The bytes beyond the cursor are still the previous frame's, and later
// matches may reach them: every copy leaves them as they were (CopyFar
// writes over some of them and puts them back).

// Copies `length` bytes from `from` to `out`, which lie at least 8 bytes
// apart, in whole words and exactly as a byte-by-byte forward copy would: a
// source word behind the destination holds bytes that are already final,
// one ahead of it bytes not yet overwritten. The last word may overlap the
// one before; it rewrites the same values.
static inline void CopyWords(uint8_t *out, const uint8_t *from, uint32_t length)
{
    if (length >= 8) {
        // Two words a turn: each is loaded after the one before is stored,
        // so this is still the word-by-word copy.
        while (length > 16) {
            Copy8(out, from);
            Copy8(out + 8, from + 8);
            out += 16;
            from += 16;
            length -= 16;
        }
        if (length > 8) {
            Copy8(out, from);
            out += 8;
            from += 8;
            length -= 8;
        }
        Copy8(out + length - 8, from + length - 8);
    } else if (length >= 4) {
        Copy4(out, from);
        Copy4(out + length - 4, from + length - 4);
    } else if (length >= 2) {
        Copy2(out, from);
        Copy2(out + length - 2, from + length - 2);
    } else if (length) {
        *out = *from;  // a match cut short by the room
    }
}

// The fast path's copy of a match whose source lies at least 8 bytes away,
// `apart` bytes behind the destination or ahead of it: whole chunks of 16
// bytes (8 when the source is less than 16 away), the last one ending up to
// 15 bytes beyond the match, so that the copy takes no turn on the length.
// A chunk read behind ends before the chunk written, on final bytes; one read
// ahead starts beyond every byte written so far, on bytes not yet
// overwritten. The bytes beyond the match are the previous frame's, which
// later matches may still reach: they are kept before and put back after.
// (The fast path's room covers them; a source ahead needs 15 bytes of the
// buffer behind it.)
static inline void CopyFar(uint8_t *out, const uint8_t *from, uint32_t length, uint32_t apart)
{
    uint8_t *const end = out + length;
    uint8_t beyond[16];
    memcpy(beyond, end, 16);
    if (apart >= 16) {
        do {
            memcpy(out, from, 16);
            out += 16;
            from += 16;
        } while (out < end);
    } else {
        do {
            Copy8(out, from);
            out += 8;
            from += 8;
        } while (out < end);
    }
    memcpy(end, beyond, 16);
}

// Copies `length` bytes from `distance` bytes back within this call's
// output; overlapping copies repeat bytes.
static inline void CopyBack(uint8_t *out, uint32_t distance, uint32_t length)
{
    const uint8_t *from = out - distance;
    if (distance >= 8) {
        CopyWords(out, from, length);
    } else if (distance == 1) {
        memset(out, out[-1], length);
    } else {
        while (length--) *out++ = *from++;
    }
}

// A match whose distance reaches past the bytes of this call starts in the
// previous frame, at 32768 - (distance - written), and wraps from the
// buffer's last byte to its first.
static inline void CopyMatch(uint8_t *window, uint8_t *out, uint32_t distance, uint32_t length)
{
    uint32_t written = (uint32_t)(out - window);
    if (distance > written) {
        // The source lies `ahead` bytes ahead of the destination, so a
        // forward copy reads every byte before it is overwritten. At distance
        // 32768 it is the destination itself and the bytes stay as they are.
        uint32_t ahead = MSZIP_WINDOW - distance;
        uint32_t before = distance - written;  // bytes up to the buffer's end
        if (before > length) before = length;
        if (ahead >= 8) CopyWords(out, out + ahead, before);
        else if (ahead) memmove(out, out + ahead, before);
        out += before;
        length -= before;
        if (length == 0) return;
        // The rest comes from the start of the buffer, `distance` back.
    }
    CopyBack(out, distance, length);
}

// ---- Codes ----------------------------------------------------------------------
// The fast path reads an entry as one 32-bit word, bits in the low byte, the
// operation in the next and the value on top: one load per lookup, and the
// bits to drop come straight from the word. An entry's bits are at most 21,
// below the width of any shift, so the low bits of the word, masked as the
// machine masks a shift count, are exactly those bits.
static inline uint32_t EntryWord(HuffEntry e) { return e.bits | (uint32_t)e.op << 8 | (uint32_t)e.value << 16; }
#define WORD_BITS_OF(w) ((w) & 0xFFu)
#define WORD_OP(w) ((w) >> 8 & 0xFFu)
#define WORD_VALUE(w) ((w) >> 16)
// The low n bits of the buffer, n below its width (one instruction with BMI2).
static inline MszipBits LowBits(MszipBits buf, unsigned n) { return buf & (((MszipBits)1 << n) - 1); }
#define DROP_WORD(w) (buf >>= (w) & (WORD_BITS - 1), cnt -= WORD_BITS_OF(w))

// The fast path: codes while at least FAST_INPUT bytes of input and
// FAST_ROOM bytes of room are left, from tables whose first levels are
// MSZIP_LITLEN_BITS and MSZIP_DIST_BITS wide. A function of its own, so that
// its cursors, tables and limits all stay in registers. It takes the frame's
// cursors from the state and puts them back when it leaves; CODES_ON means
// that it has come near a limit and the careful path takes over. Never
// inlined: merged into its one caller on i686, it ran some 4 % slower.
__attribute__((noinline)) HOST_CLONES static int FastCodes(InflateState *s, const HuffEntry *lit, const HuffEntry *dist)
{
    // The first levels are always this wide (HuffWiden): fixed masks.
    const MszipBits litMask = (1u << MSZIP_LITLEN_BITS) - 1, distMask = (1u << MSZIP_DIST_BITS) - 1;
    const uint8_t *const in = s->input;
    const uint8_t *ip = in + s->inputPosition, *const ipLast = in + s->inputLength - FAST_INPUT;
    MszipBits buf = s->bitBuffer;
    unsigned cnt = s->bitCount;
    uint8_t *const window = s->windowStart;
    uint8_t *out = s->outputCursor;
    uint8_t *const outLast = out + (s->room - FAST_ROOM);
    int result = CODES_ON;
// A whole word is loaded; only the whole bytes it adds are counted. The bits
// of a partly added byte above `cnt` are that byte's own low bits, so OR-ing
// it in again at the next refill changes nothing.
#define REFILL()                                            \
    do {                                                    \
        buf |= LoadWord(ip) << cnt;                         \
        ip += (unsigned)(WORD_BITS - 1 - cnt) >> 3;         \
        cnt |= WORD_BITS - 8;                               \
    } while (0)
    // Each round starts with the buffer refilled and the entry of its first
    // code looked up (the lookup consumes nothing, so leaving the fast path
    // with it unused is harmless).
    uint32_t w;  // the entry being decoded, as one word (EntryWord)
    REFILL();
    w = EntryWord(lit[buf & litMask]);
    do {
        if (WORD_OP(w) == HUFF_OP_LITERAL) {
            // A literal of the first level takes at most 10 bits.
            // After a refill at least 24 bits are buffered (56 on
            // 64-bit hosts): enough for one literal and the next
            // lookup (three and a fourth lookup on 64-bit hosts).
            DROP_WORD(w);
            *out++ = (uint8_t)WORD_VALUE(w);
            w = EntryWord(lit[buf & litMask]);
            if (WORD_OP(w) == HUFF_OP_LITERAL) {
                DROP_WORD(w);
                *out++ = (uint8_t)WORD_VALUE(w);
                if (WORD_BITS == 64) {
                    w = EntryWord(lit[buf & litMask]);
                    if (WORD_OP(w) != HUFF_OP_LITERAL) goto code;
                    DROP_WORD(w);
                    *out++ = (uint8_t)WORD_VALUE(w);
                    // Three literals have taken at most 30 of the 56 bits:
                    // the next lookup needs no refill, and goes first so
                    // that it does not wait for the refill's load.
                    w = EntryWord(lit[buf & litMask]);
                    REFILL();
                } else {
                    REFILL();
                    w = EntryWord(lit[buf & litMask]);
                }
                continue;
            }
        code:
            // The entry stays valid: a refill only adds bits above
            // the buffered ones.
            REFILL();
        }
        while (WORD_OP(w) > HUFF_OP_LITERAL) {
            if (WORD_OP(w) == HUFF_OP_INVALID) {
                result = CODES_FAILED;
                goto leave;
            }
            DROP_WORD(w);
            w = EntryWord(lit[WORD_VALUE(w) + LowBits(buf, WORD_OP(w) - HUFF_OP_LITERAL)]);
        }
        if (WORD_OP(w) == HUFF_OP_LITERAL) {
            DROP_WORD(w);
            *out++ = (uint8_t)WORD_VALUE(w);
            REFILL();
            w = EntryWord(lit[buf & litMask]);
            continue;
        }
        if (WORD_OP(w) == HUFF_OP_END) {
            DROP_WORD(w);
            result = CODES_END;
            goto leave;
        }
        // A length and its extra bits in one step: the entry's bits
        // count both (at most 10 + 5), the extra bits come last.
        uint32_t length = WORD_VALUE(w) + (uint32_t)(LowBits(buf, WORD_BITS_OF(w)) >> (WORD_BITS_OF(w) - WORD_OP(w)));
        DROP_WORD(w);
        // On 64-bit hosts the refill left at least 56 bits, which
        // hold the longest length and distance with their extra bits
        // (15 + 5 + 15 + 13 = 48); 32-bit hosts refill in between.
        if (WORD_BITS < 64 && cnt < 15) REFILL();
        w = EntryWord(dist[buf & distMask]);
        while (WORD_OP(w) > HUFF_OP_LITERAL) {
            if (WORD_OP(w) == HUFF_OP_INVALID) {
                result = CODES_FAILED;
                goto leave;
            }
            DROP_WORD(w);
            w = EntryWord(dist[WORD_VALUE(w) + LowBits(buf, WORD_OP(w) - HUFF_OP_LITERAL)]);
        }
        // The entry's bits, extra bits included, are at most 8 + 13;
        // a refill leaves at least 24.
        if (WORD_BITS < 64 && cnt < WORD_BITS_OF(w)) REFILL();
        uint32_t distance = WORD_VALUE(w) + (uint32_t)(LowBits(buf, WORD_BITS_OF(w)) >> (WORD_BITS_OF(w) - WORD_OP(w)));
        DROP_WORD(w);
        // The next round's refill and lookup go before the copy, so
        // that the table read overlaps it.
        REFILL();
        w = EntryWord(lit[buf & litMask]);
        // Matches within this call's output, and those that lie
        // wholly in the previous frame's bytes (which begin 32768 -
        // distance bytes ahead, the source not reaching the buffer's
        // last 15 bytes), are copied here, inline; the rest take the
        // general copy.
        uint32_t written = (uint32_t)(out - window);
        if (distance <= written) {
            if (distance >= 8) CopyFar(out, out - distance, length, distance);
            else CopyBack(out, distance, length);
        } else if (distance - written >= length + 15 && MSZIP_WINDOW - distance >= 8) {
            CopyFar(out, out + (MSZIP_WINDOW - distance), length, MSZIP_WINDOW - distance);
        } else {
            CopyMatch(window, out, distance, length);
        }
        out += length;
    } while (ip <= ipLast && out <= outLast);
leave:
    s->inputPosition = (uint32_t)(ip - in);
    s->bitBuffer = buf;
    s->bitCount = cnt;
    s->room = (uint32_t)(outLast + FAST_ROOM - out);
    s->outputCursor = out;
    return result;
#undef REFILL
}

// Decodes literal/length and distance codes until the end of block or until
// the room is used up.
static int DecodeCodes(InflateState *s, const HuffEntry *lit, unsigned litBits, const HuffEntry *dist,
                       unsigned distBits)
{
    const uint8_t *const in = s->input;
    const uint32_t inLength = s->inputLength;
    uint32_t pos = s->inputPosition;
    MszipBits buf = s->bitBuffer;
    unsigned cnt = s->bitCount;
    uint8_t *const window = s->windowStart;
    uint8_t *out = s->outputCursor;
    uint32_t room = s->room;
    const MszipBits litMask = kBitMask[litBits], distMask = kBitMask[distBits];
    int result;
    HuffEntry e;

#define DROP(n) (buf >>= (n), cnt -= (n))
// Careful path: byte by byte, zeros past the end.
#define NEED(n)                                                         \
    do {                                                                \
        while (cnt < (unsigned)(n)) {                                   \
            MszipBits byte_ = pos < inLength ? in[pos] : 0;             \
            pos++;                                                      \
            buf |= byte_ << cnt;                                        \
            cnt += 8;                                                   \
        }                                                               \
    } while (0)

    for (;;) {
        // ---- fast path, over pointers: `ip` reads the input, and the round
        // starts again while `ip` and `out` are short of their limits.
        if (FAST_PATH && room >= FAST_ROOM && pos + FAST_INPUT <= inLength && litBits == MSZIP_LITLEN_BITS &&
            distBits == MSZIP_DIST_BITS) {
            s->inputPosition = pos;
            s->bitBuffer = buf;
            s->bitCount = cnt;
            s->outputCursor = out;
            s->room = room;
            result = FastCodes(s, lit, dist);
            if (result != CODES_ON) return result;
            pos = s->inputPosition;
            buf = s->bitBuffer;
            cnt = s->bitCount;
            out = s->outputCursor;
            room = s->room;
        }

        // ---- careful path: one code
        if (room == 0) {
            result = CODES_FULL;
            goto done;
        }
        NEED(litBits);
        e = lit[buf & litMask];
        while (e.op > HUFF_OP_LITERAL) {
            if (e.op == HUFF_OP_INVALID) goto failed;
            DROP(e.bits);
            NEED(e.op - HUFF_OP_LITERAL);
            e = lit[e.value + (buf & kBitMask[e.op - HUFF_OP_LITERAL])];
        }
        if (e.op == HUFF_OP_LITERAL) {
            DROP(e.bits);
            *out++ = (uint8_t)e.value;
            room--;
            continue;
        }
        if (e.op == HUFF_OP_END) {
            DROP(e.bits);
            result = CODES_END;
            goto done;
        }
        // A base: the code's bits, then `op` extra bits (`bits` counts both).
        DROP(e.bits - e.op);
        NEED(e.op);
        uint32_t length = e.value + (uint32_t)(buf & kBitMask[e.op]);
        DROP(e.op);
        NEED(distBits);
        e = dist[buf & distMask];
        while (e.op > HUFF_OP_LITERAL) {
            if (e.op == HUFF_OP_INVALID) goto failed;
            DROP(e.bits);
            NEED(e.op - HUFF_OP_LITERAL);
            e = dist[e.value + (buf & kBitMask[e.op - HUFF_OP_LITERAL])];
        }
        DROP(e.bits - e.op);
        NEED(e.op);
        uint32_t distance = e.value + (uint32_t)(buf & kBitMask[e.op]);
        DROP(e.op);
        // The room may end inside the match: copy what fits and stop there.
        if (length > room) length = room;
        CopyMatch(window, out, distance, length);
        out += length;
        room -= length;
    }

failed:
    result = CODES_FAILED;
done:
    s->inputPosition = pos;
    s->bitBuffer = buf;
    s->bitCount = cnt;
    s->outputCursor = out;
    s->room = room;
    return result;
#undef DROP
#undef NEED
}

// ---- Blocks ---------------------------------------------------------------------
// Stored block (RFC 1951, 3.2.4). LEN bytes that run past the frame's input
// are refused: a stored block carries its bytes literally, so a short one is
// a damaged frame, and no byte beyond the input is read.
static int StoredBlock(InflateState *s)
{
    s->bitBuffer >>= s->bitCount & 7;
    s->bitCount &= ~7u;
    unsigned len = Bits(s, 16);
    unsigned nlen = Bits(s, 16);
    if (nlen != (~len & 0xFFFFu)) return -1;
    // Whole bytes still in the bit buffer go back to the input: the data
    // follows NLEN directly.
    s->inputPosition -= s->bitCount >> 3;
    s->bitBuffer = 0;
    s->bitCount = 0;

    uint32_t n = len < s->room ? len : s->room;
    uint32_t available = s->inputPosition < s->inputLength ? s->inputLength - s->inputPosition : 0;
    if (n > available) return -1;
    memcpy(s->outputCursor, s->input + s->inputPosition, n);
    s->inputPosition += n;
    s->outputCursor += n;
    s->room -= n;
    return 0;
}

// Dynamic block header (RFC 1951, 3.2.7), then the block's codes.
static int DynamicBlock(InflateState *s)
{
    unsigned litCount = Bits(s, 5) + 257;
    unsigned distCount = Bits(s, 5) + 1;
    unsigned lengthCodes = Bits(s, 4) + 4;
    if (litCount > 286 || distCount > 30) return -1;

    uint8_t lengths[286 + 30];
    for (unsigned i = 0; i < 19; i++) lengths[i] = 0;
    for (unsigned i = 0; i < lengthCodes; i++) lengths[kCodeLengthOrder[i]] = (uint8_t)Bits(s, 3);

    const HuffEntry *table;
    unsigned bits = 7;
    if (HuffBuild(lengths, 19, 19, 0, 0, s->tableSpace, MSZIP_LITLEN_SPACE, &table, &bits) != HUFF_COMPLETE)
        return -1;

    // The code-length table has no sub-tables: its codes are at most 7 bits.
    Reader r = {s->input, s->inputLength, s->inputPosition, s->bitBuffer, s->bitCount};
    unsigned total = litCount + distCount, i = 0, previous = 0;
    while (i < total) {
        // A code and its extra bits take at most 7 + 7 bits. While the frame
        // has a word left, one refill of a whole word serves them (as in the
        // fast path of the codes); near its end, byte by byte.
        if (r.count < 14 && r.position + sizeof(MszipBits) <= r.length) {
            r.buffer |= LoadWord(r.input + r.position) << r.count;
            r.position += (unsigned)(WORD_BITS - 1 - r.count) >> 3;
            r.count |= WORD_BITS - 8;
        }
        ReaderNeed(r, bits);
        HuffEntry e = table[r.buffer & kBitMask[bits]];
        if (e.op == HUFF_OP_INVALID) return -1;
        r.buffer >>= e.bits;
        r.count -= e.bits;
        unsigned symbol = e.value, repeat, value;
        if (symbol < 16) {
            lengths[i++] = (uint8_t)symbol;
            previous = symbol;
            continue;
        }
        if (symbol == 16) {
            repeat = 3 + ReaderBits(r, 2);
            value = previous;
        } else if (symbol == 17) {
            repeat = 3 + ReaderBits(r, 3);
            value = 0;
        } else {
            repeat = 11 + ReaderBits(r, 7);
            value = 0;
        }
        previous = value;
        if (repeat > total - i) return -1;
        while (repeat--) lengths[i++] = (uint8_t)value;
    }
    s->inputPosition = r.position;
    s->bitBuffer = r.buffer;
    s->bitCount = r.count;

    const HuffEntry *lit, *dist;
    unsigned litBits = MSZIP_LITLEN_BITS, distBits = MSZIP_DIST_BITS;
    if (HuffBuild(lengths, litCount, 257, kLengthBase, kLengthExtra, s->tableSpace, MSZIP_LITLEN_SPACE, &lit,
                  &litBits) != HUFF_COMPLETE)
        return -1;
    if (HuffBuild(lengths + litCount, distCount, 0, kDistanceBase, kDistanceExtra,
                  s->tableSpace + MSZIP_LITLEN_SPACE, MSZIP_DIST_SPACE, &dist, &distBits) != HUFF_COMPLETE)
        return -1;
    // Narrower first levels have no sub-tables, and each part holds its
    // first level at full width.
    HuffWiden(s->tableSpace, &litBits, MSZIP_LITLEN_BITS);
    HuffWiden(s->tableSpace + MSZIP_LITLEN_SPACE, &distBits, MSZIP_DIST_BITS);
    return DecodeCodes(s, lit, litBits, dist, distBits) == CODES_FAILED ? -1 : 0;
}

int InflateFrame(InflateState *s)
{
    while (!s->lastBlock && s->room) {
        s->lastBlock = Bits(s, 1);
        unsigned type = Bits(s, 2);
        int r;
        if (type == 0) {
            r = StoredBlock(s);
        } else if (type == 1) {
            const MszipFixedTables *f = MszipFixed();
            r = DecodeCodes(s, f->litLen, f->litLenBits, f->distance, f->distanceBits) == CODES_FAILED ? -1 : 0;
        } else if (type == 2) {
            r = DynamicBlock(s);
        } else {
            r = -1;
        }
        if (r) return r;
    }
    return 0;
}
