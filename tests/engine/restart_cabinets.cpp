// restart_cabinets DIR: writes the cabinets whose files lie out of folder
// order, for timed runs of cabx on them:
//
//   stored_reverse.cab   one folder of 65535 one-byte stored blocks
//   mszip_reverse.cab    the same with one-byte MSZIP frames
//   quantum_reverse.cab  the same with one-byte Quantum frames (window 2^16)
//   lzx_reverse.cab      the same data as an LZX folder of 32768-byte frames
//
// Each holds 65535 one-byte files, "f00000" to "f65534" (file i is byte i
// of the folder, the low byte of i * 7 + 3), listed last one first.
//
//   build/native/tests/engine/restart_cabinets /tmp/rc
//   time build/native/tools/cabx/cabx test /tmp/rc/stored_reverse.cab
#include "cabwrite.h"
#include "lzxenc.h"
#include "quantumenc.h"

#include <algorithm>
#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: restart_cabinets DIR\n");
        return 2;
    }
    const int n = 65535;
    std::vector<uint8_t> data(n);
    for (int i = 0; i < n; i++) data[i] = (uint8_t)(i * 7 + 3);
    struct Form {
        const char *name;
        uint16_t typeCompress;
    } forms[] = {{"stored_reverse", 0}, {"mszip_reverse", 1}, {"quantum_reverse", 2 | 16 << 8}, {"lzx_reverse", 3 | 16 << 8}};
    for (const Form &form : forms) {
        CabWritePlan plan;
        plan.folders.resize(1);
        plan.folders[0].typeCompress = form.typeCompress;
        for (int i = 0; i < n; i++) {
            char name[16];
            snprintf(name, sizeof name, "f%05d", i);
            CabWriteFile f;
            f.name = name;
            f.data = {data[i]};
            plan.files.push_back(f);
        }
        std::vector<CabWriteFrame> &frames = plan.folders[0].frames;
        switch (form.typeCompress & 15) {
        case 0:
            for (uint8_t b : data) frames.push_back({{b}, 1});
            break;
        case 1:
            for (uint8_t b : data) {
                auto one = CabWriteMszipFrames({b}, 6, 0, true);
                frames.insert(frames.end(), one.begin(), one.end());
            }
            break;
        case 2: {
            QuantumEncodeOptions options;
            options.frameSize = 1;
            frames = QuantumEncodeFolder(data, 16, options);
            break;
        }
        case 3: frames = LzxEncodeFolder(data, 16, LzxEncodeOptions()); break;
        }
        std::vector<std::vector<uint8_t>> cabinets;
        std::string error;
        if (!CabWriteBuild(plan, cabinets, &error)) {
            fprintf(stderr, "restart_cabinets: %s: %s\n", form.name, error.c_str());
            return 1;
        }
        // The entries, all of one size, listed the other way round.
        std::vector<uint8_t> &cab = cabinets[0];
        size_t first = cab[16] | cab[17] << 8 | cab[18] << 16 | (size_t)cab[19] << 24, size = 16 + 7;
        for (int i = 0; i < n / 2; i++)
            std::swap_ranges(cab.begin() + first + i * size, cab.begin() + first + (i + 1) * size,
                             cab.begin() + first + (n - 1 - i) * size);
        std::string path = std::string(argv[1]) + "/" + form.name + ".cab";
        FILE *out = fopen(path.c_str(), "wb");
        if (!out || fwrite(cab.data(), 1, cab.size(), out) != cab.size() || fclose(out) != 0) {
            fprintf(stderr, "restart_cabinets: cannot write %s\n", path.c_str());
            return 1;
        }
        printf("%s: %zu bytes, %zu blocks\n", path.c_str(), cab.size(), frames.size());
    }
    return 0;
}
