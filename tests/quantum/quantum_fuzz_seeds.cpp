// Writes the seed inputs of fuzz/quantum (see fuzz_quantum.cpp for the
// layout): quantum_fuzz_seeds DIR
#include <stdio.h>

#include <string>

#include "quantum_test_util.h"

static void Put16(std::vector<uint8_t> &v, uint32_t x)
{
    v.push_back((uint8_t)x);
    v.push_back((uint8_t)(x >> 8));
}

static void Write(const std::string &path, uint32_t bits, int mode, const std::vector<CabWriteFrame> &frames,
                  bool resetAfterFirst)
{
    std::vector<uint8_t> v = {(uint8_t)(bits - 10), (uint8_t)mode};
    auto frame = [&v](const CabWriteFrame &f) {
        Put16(v, f.uncompressedSize);
        Put16(v, (uint32_t)f.data.size());
        v.insert(v.end(), f.data.begin(), f.data.end());
    };
    for (size_t i = 0; i < frames.size(); i++) {
        frame(frames[i]);
        if (i == 0 && resetAfterFirst) {
            // The reset starts a folder: the frames follow from the first
            // again, which decode as before (a later frame alone would not).
            Put16(v, 0xFFFF);
            Put16(v, 0);
            frame(frames[0]);
        }
    }
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(v.data(), 1, v.size(), f);
    fclose(f);
}

int main(int argc, char **argv)
{
    if (argc < 2) return 2;
    std::string dir = argv[1];
    Write(dir + "/text_w10_memory", 10, 0, QuantumEncodeFolder(MakeData(DataKind::Words, 3000, 1), 10, {1000, 64}), false);
    Write(dir + "/tokens_w16_4buffers", 16, 3, EncodeTokens(16, MakeTokens(16, {900, 700}, 2)), true);
    Write(dir + "/empty_w12_paged", 12, 1, {{{0x12, 0x34}, 0}}, false);
    Write(dir + "/runs_w21_5buffers", 21, 4, QuantumEncodeFolder(MakeData(DataKind::Runs, 4000, 3), 21, {2000, 64}), false);
    Write(dir + "/far_w13_3buffers", 13, 2, EncodeTokens(13, MakeTokens(13, {1200, 1200}, 4)), false);
    return 0;
}
