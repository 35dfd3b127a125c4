// Writes the seed inputs of fuzz/lzx (the fuzz build has no encoder):
//   lzx_fuzz_seeds DIR
// Each seed is a small folder from the encoder in the fuzz target's format.
#include <stdio.h>

#include <string>

#include "lzxenc.h"

// A seed is one byte holding the window bits less 15, then for each frame its uncompressed size
// and compressed length, 16 bits each with the low byte first, and its data. A full frame's 32768
// is written as 00 80.
static void Write(const std::string &dir, const char *name, int bits,
                  const std::vector<CabWriteFrame> &frames)
{
    std::vector<uint8_t> seed{(uint8_t)(bits - 15)};
    for (const CabWriteFrame &f : frames) {
        uint32_t len = (uint32_t)f.data.size();
        seed.insert(seed.end(), {(uint8_t)f.uncompressedSize, (uint8_t)(f.uncompressedSize >> 8),
                                 (uint8_t)len, (uint8_t)(len >> 8)});
        seed.insert(seed.end(), f.data.begin(), f.data.end());
    }
    FILE *out = fopen((dir + "/" + name).c_str(), "wb");
    if (!out) return;
    fwrite(seed.data(), 1, seed.size(), out);
    fclose(out);
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: lzx_fuzz_seeds DIR\n");
        return 2;
    }
    std::vector<uint8_t> text;
    // The array is 68 characters and a terminator, so a copy may take at most 69 bytes. The first
    // takes 69, later ones 63, and the text stops at 40011 bytes, which is two frames.
    const char *line = "The editor opens a file, searches it and replaces text; macros run. ";
    while (text.size() < 40000) text.insert(text.end(), line, line + 69 - (text.size() % 7));
    std::vector<uint8_t> code;
    for (uint32_t i = 0; code.size() < 36000; i++) {
        code.insert(code.end(), {0x55, 0x8B, 0xEC, 0xE8});
        // The size already counts the E8 byte, so rel plus the position of E8 is -1 to 29998, a
        // small target for the call translation.
        uint32_t rel = (i * 2654435761u) % 30000 - (uint32_t)code.size();
        for (int b = 0; b < 4; b++) code.push_back((uint8_t)(rel >> (8 * b)));
    }
    LzxEncodeOptions verbatim, aligned, mixed, e8;
    aligned.blockTypes = {LZXENC_ALIGNED};
    mixed.blockTypes = {LZXENC_UNCOMPRESSED, LZXENC_VERBATIM, LZXENC_ALIGNED};
    // Three types against four sizes give twelve combinations before repeating. Size 0 gives empty
    // blocks, and the odd sizes need a filler byte after uncompressed data.
    mixed.blockSizes = {333, 0, 9000, 5};
    e8.translate = true;
    Write(argv[1], "verbatim_w15", 15, LzxEncodeFolder(text, 15, verbatim));
    Write(argv[1], "aligned_w17", 17, LzxEncodeFolder(text, 17, aligned));
    Write(argv[1], "mixed_w16", 16, LzxEncodeFolder(text, 16, mixed));
    Write(argv[1], "e8_w21", 21, LzxEncodeFolder(code, 21, e8));
    std::vector<uint8_t> small(text.begin(), text.begin() + 3000);
    Write(argv[1], "small_w18", 18, LzxEncodeFolder(small, 18, mixed));
    return 0;
}
