// Hand-built LZX bit streams for the tests: complete codes with chosen
// lengths, a stream writer for block headers, trees, symbols and raw bytes,
// and a decoder that takes one frame from an input buffer of exactly its
// size.
#ifndef TESTS_LZX_STREAM_H
#define TESTS_LZX_STREAM_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "cab/lzx/lzx_internal.h"
#include "canonical.h"
#include "lzx_test_util.h"

// A complete code over the given symbols (at least 2): the shortest lengths.
struct Code {
    std::vector<uint8_t> lengths;
    std::vector<uint32_t> codes;
    Code(int count, std::vector<int> symbols) : lengths(count, 0)
    {
        int k = (int)symbols.size(), L = 1;
        while ((1 << L) < k) L++;
        int shorter = (1 << L) - k;  // leaves one level up
        for (int i = 0; i < k; i++) lengths[symbols[i]] = (uint8_t)(i < shorter ? L - 1 : L);
        codes = CanonicalCodes(lengths);
    }
    explicit Code(int count) : lengths(count, 0), codes(count, 0) {}  // all lengths 0
    // The longest codes a complete code allows: the symbols in the order
    // given get the lengths 1, 2, 3 ... and the last two the same length,
    // so that with 17 symbols the last two have 16 bits. Code k (k below
    // that length) is k - 1 ones and a zero.
    static Code Chain(int count, std::vector<int> symbols)
    {
        Code c(count);
        for (size_t i = 0; i < symbols.size(); i++)
            c.lengths[symbols[i]] = (uint8_t)(i + 1 < symbols.size() ? i + 1 : i);
        c.codes = CanonicalCodes(c.lengths);
        return c;
    }
};

// A stream under construction: bits through the bit writer, raw bytes after
// the bits have been flushed to a word boundary.
struct Stream {
    LzxBitWriter w;
    std::vector<uint8_t> bytes;
    void Bits(uint32_t v, int n) { w.Put(v, n); }
    void Sym(const Code &c, int s) { w.Put(c.codes[s], c.lengths[s]); }
    void Flush()
    {
        w.Align();
        bytes.insert(bytes.end(), w.bytes.begin(), w.bytes.end());
        w.bytes.clear();
    }
    void Raw(const std::vector<uint8_t> &b)
    {
        Flush();
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    void Raw32(uint32_t v) { Raw({(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}); }
    std::vector<uint8_t> Take()
    {
        Flush();
        std::vector<uint8_t> out;
        out.swap(bytes);
        return out;
    }
    // Lengths through a fixed pretree (symbols 0-11 of 4 bits, 12-19 of 5),
    // each as a plain difference code.
    void Lengths(const uint8_t *previous, const uint8_t *current, int n)
    {
        std::vector<uint8_t> pre(20, 4);
        for (int s = 12; s < 20; s++) pre[s] = 5;
        std::vector<uint32_t> codes = CanonicalCodes(pre);
        for (int s = 0; s < 20; s++) Bits(pre[s], 4);
        for (int i = 0; i < n; i++) {
            int s = (previous[i] - current[i] + 17) % 17;
            Bits(codes[s], pre[s]);
        }
    }
    void Header(int type, uint32_t size)
    {
        Bits((uint32_t)type, 3);
        Bits(size, 24);
    }
    // Main and length trees of a verbatim or aligned block, after the header.
    void Trees(const Code &main, const Code &length, const Code *prevMain = nullptr,
               const Code *prevLength = nullptr)
    {
        std::vector<uint8_t> zeroMain(main.lengths.size(), 0), zeroLength(249, 0);
        const uint8_t *pm = prevMain ? prevMain->lengths.data() : zeroMain.data();
        const uint8_t *pl = prevLength ? prevLength->lengths.data() : zeroLength.data();
        Lengths(pm, main.lengths.data(), 256);
        Lengths(pm + 256, main.lengths.data() + 256, (int)main.lengths.size() - 256);
        Lengths(pl, length.lengths.data(), 249);
    }
    // Uncompressed block header; the filler is written by the caller's rule.
    void UncompressedHeader(uint32_t size, uint32_t r0, uint32_t r1, uint32_t r2)
    {
        Header(LZX_BLOCK_UNCOMPRESSED, size);
        if (w.bits == 0) Bits(0, 16);  // on a boundary: a whole word of filler
        Flush();
        Raw32(r0);
        Raw32(r1);
        Raw32(r2);
    }
};

struct Decoder {
    void *h;
    explicit Decoder(uint32_t window = 1u << 15) : h(LzxTestCreate(window)) {}
    ~Decoder() { LzxDestroy(h); }
    LzxDecoder *d() const { return ((LzxHandle *)h)->decoderState; }
    // One frame from an input buffer of exactly its size.
    int Frame(const std::vector<uint8_t> &input, uint32_t size, std::vector<uint8_t> *out = nullptr)
    {
        uint8_t *in = (uint8_t *)malloc(input.size() + 1);
        if (!input.empty()) memcpy(in, input.data(), input.size());
        std::vector<uint8_t> buffer(32768, 0xCC);
        uint32_t n = size;
        int status = LzxDecompress(h, in, (uint32_t)input.size(), buffer.data(), &n);
        free(in);
        if (out) out->assign(buffer.begin(), buffer.begin() + n);
        return status;
    }
};

#endif
