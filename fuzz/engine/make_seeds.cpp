// engine_fuzz_seeds DIR: writes the fuzz target's seeds that are sets, each
// the cabinets of a set one after another and then the target's two
// option bytes (allocation failure, handler style):
//
//   set_stored_pair    two cabinets, two files sharing a block split between them
//   set_mszip_folders  an MSZIP folder over two cabinets and a stored folder, data hook on
//   set_lzx_pair       an LZX folder split over two cabinets
//   quantum_paged      a Quantum folder (window 2^17) whose window does not fit
//                      the memory given, so that it lives in pages, most of
//                      them in the temporary file
//   quantum_frames     a Quantum folder (window 2^15) in memory, three frames
//                      and two files
//   lzx_frames         an LZX folder (window 2^15) of three frames: verbatim,
//                      aligned offset and uncompressed blocks, call translation
//   restart_stored, restart_mszip
//                      ten files listed last one first, in two blocks (MSZIP:
//                      each frame compressed alone)
//   again_stored, again_mszip, again_lzx_pair
//                      the handler asks for the whole directory a second time
//
//   build/native/fuzz/engine/engine_fuzz_seeds fuzz/engine/seeds
#include "cabwrite.h"
#include "lzxenc.h"
#include "quantumenc.h"

#include <algorithm>
#include <cstdio>
#include <string>

static std::vector<uint8_t> Text(size_t size, int seed)
{
    std::vector<uint8_t> out;
    for (int i = 0; out.size() < size; i++) {
        std::string w = "w" + std::to_string((i * 7919 + seed) % 401) + (i % 9 ? " " : "\n");
        out.insert(out.end(), w.begin(), w.end());
    }
    out.resize(size);
    return out;
}

static CabWriteFile File(const std::string &name, std::vector<uint8_t> data, int folder = 0)
{
    CabWriteFile f;
    f.name = name;
    f.data = std::move(data);
    f.folder = folder;
    return f;
}

// reversed: the file entries, all of one size, listed last one first.
static bool Write(const std::string &dir, const char *name, const CabWritePlan &plan, uint8_t failure, uint8_t style,
                  bool reversed = false)
{
    std::vector<std::vector<uint8_t>> cabinets;
    std::string error;
    if (!CabWriteBuild(plan, cabinets, &error)) {
        fprintf(stderr, "engine_fuzz_seeds: %s: %s\n", name, error.c_str());
        return false;
    }
    if (reversed) {
        std::vector<uint8_t> &cab = cabinets[0];
        size_t first = cab[16] | cab[17] << 8, size = 16 + plan.files[0].name.size() + 1, n = plan.files.size();
        for (size_t i = 0; i < n / 2; i++)
            std::swap_ranges(cab.begin() + first + i * size, cab.begin() + first + (i + 1) * size,
                             cab.begin() + first + (n - 1 - i) * size);
    }
    std::vector<uint8_t> seed;
    for (const auto &cab : cabinets) seed.insert(seed.end(), cab.begin(), cab.end());
    seed.push_back(failure);
    seed.push_back(style);
    std::string path = dir + "/" + name;
    FILE *out = fopen(path.c_str(), "wb");
    bool ok = out && fwrite(seed.data(), 1, seed.size(), out) == seed.size();
    if (out && fclose(out) != 0) ok = false;
    printf("%s: %zu cabinets, %zu bytes\n", path.c_str(), cabinets.size(), seed.size());
    return ok;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: engine_fuzz_seeds DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    bool ok = true;

    CabWritePlan pair;
    pair.folders.resize(1);
    pair.files = {File("a", Text(3000, 1)), File("b", Text(3000, 2))};
    pair.maxCabinetSize = 4000;
    ok &= Write(dir, "set_stored_pair", pair, 0, 0);

    CabWritePlan three;
    three.folders.resize(2);
    three.folders[0].typeCompress = 1;
    three.files = {File("q0", Text(30000, 3)), File("q1", Text(20000, 4)), File("q2", {}),
                   File("q3", Text(25000, 5)), File("m0", Text(5000, 6), 1)};
    three.maxCabinetSize = 4500;
    ok &= Write(dir, "set_mszip_folders", three, 0, 16);

    CabWritePlan lzx;
    lzx.folders.resize(1);
    lzx.folders[0].typeCompress = 3 | 16 << 8;
    std::vector<uint8_t> data = Text(50000, 7);
    lzx.files = {File("l0", std::vector<uint8_t>(data.begin(), data.begin() + 20000)),
                 File("l1", std::vector<uint8_t>(data.begin() + 20000, data.end()))};
    lzx.folders[0].frames = LzxEncodeFolder(data, 16, LzxEncodeOptions());
    lzx.maxCabinetSize = 1200;
    ok &= Write(dir, "set_lzx_pair", lzx, 0, 0);

    CabWritePlan quantum;
    quantum.folders.resize(1);
    quantum.folders[0].typeCompress = 2 | 17 << 8;
    data = Text(300000, 8); // more than the window: pages go to the file and back
    quantum.files = {File("p0", data)};
    quantum.folders[0].frames = QuantumEncodeFolder(data, 17);
    // 64 + 17: 128 KiB in use at most; the engine's buffers fit, the window
    // does not, and of its 32 pages some get a buffer.
    ok &= Write(dir, "quantum_paged", quantum, 64 + 17, 0);

    quantum.folders[0].typeCompress = 2 | 15 << 8;
    data = Text(70000, 40);
    quantum.files = {File("q0", std::vector<uint8_t>(data.begin(), data.begin() + 30000)),
                     File("q1", std::vector<uint8_t>(data.begin() + 30000, data.end()))};
    quantum.folders[0].frames = QuantumEncodeFolder(data, 15);
    ok &= Write(dir, "quantum_frames", quantum, 0, 0);

    CabWritePlan frames;
    frames.folders.resize(1);
    frames.folders[0].typeCompress = 3 | 15 << 8;
    data = Text(70000, 41);
    frames.files = {File("x0", std::vector<uint8_t>(data.begin(), data.begin() + 40000)),
                    File("x1", std::vector<uint8_t>(data.begin() + 40000, data.end()))};
    LzxEncodeOptions mixed;
    mixed.blockTypes = {LZXENC_VERBATIM, LZXENC_ALIGNED, LZXENC_UNCOMPRESSED};
    mixed.blockSizes = {30000, 25000, 301};
    mixed.translate = true;
    frames.folders[0].frames = LzxEncodeFolder(data, 15, mixed);
    ok &= Write(dir, "lzx_frames", frames, 0, 0);

    for (int method : {0, 1}) {
        CabWritePlan restart;
        restart.folders.resize(1);
        restart.folders[0].typeCompress = (uint16_t)method;
        restart.folders[0].mszipIndependent = true;
        for (int i = 0; i < 10; i++) restart.files.push_back(File("r" + std::to_string(i), Text(4000, 9 + i)));
        ok &= Write(dir, method ? "restart_mszip" : "restart_stored", restart, 0, 0, true);
    }
    // Every file a second time, the folders from their start again.
    ok &= Write(dir, "again_lzx_pair", lzx, 0, 32);
    for (int method : {0, 1}) {
        CabWritePlan again;
        again.folders.resize(1);
        again.folders[0].typeCompress = (uint16_t)method;
        for (int i = 0; i < 12; i++) again.files.push_back(File("g" + std::to_string(i), Text(2000 + 400 * i, 30 + i)));
        ok &= Write(dir, method ? "again_mszip" : "again_stored", again, 0, 32);
    }
    return ok ? 0 : 1;
}
