// Test data for the whole-process comparison of `cabx test` on a Quantum
// cabinet with zlib's inflate of the same content (quantum_vs_zlib.sh).
//
//   quantum_bench_data OUT MAXBYTES < list-of-files
//
// Concatenates the files named on standard input (one path a line, read in
// that order, unreadable ones skipped) up to MAXBYTES and writes
// OUT.cab: one Quantum folder with window bits 21 and one file "data.bin";
// OUT.zz: the same bytes as one zlib stream at level 6.
#include <stdio.h>
#include <stdlib.h>
#include <zlib.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "cabwrite.h"
#include "quantumenc.h"

static bool WriteAll(const std::string &path, const std::vector<uint8_t> &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: quantum_bench_data OUT MAXBYTES < list-of-files\n");
        return 2;
    }
    std::string out = argv[1];
    size_t maxBytes = strtoull(argv[2], nullptr, 0);
    std::vector<uint8_t> data;
    std::string path;
    while (data.size() < maxBytes && std::getline(std::cin, path)) {
        std::ifstream f(path, std::ios::binary);
        if (!f) continue;
        std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)), {});
        data.insert(data.end(), d.begin(), d.begin() + std::min(d.size(), maxBytes - data.size()));
    }
    if (data.empty()) {
        fprintf(stderr, "quantum_bench_data: no input\n");
        return 1;
    }

    CabWritePlan plan;
    CabWriteFolder folder;
    folder.typeCompress = 2 | (21 << 8);
    folder.frames = QuantumEncodeFolder(data, 21);
    plan.folders.push_back(folder);
    CabWriteFile file;
    file.name = "data.bin";
    file.data = data;
    plan.files.push_back(file);
    std::vector<std::vector<uint8_t>> cabinets;
    std::string error;
    if (!CabWriteBuild(plan, cabinets, &error) || cabinets.size() != 1) {
        fprintf(stderr, "quantum_bench_data: %s\n", error.c_str());
        return 1;
    }

    uLongf size = compressBound((uLong)data.size());
    std::vector<uint8_t> deflated(size);
    if (compress2(deflated.data(), &size, data.data(), (uLong)data.size(), 6) != Z_OK) return 1;
    deflated.resize(size);

    if (!WriteAll(out + ".cab", cabinets[0]) || !WriteAll(out + ".zz", deflated)) {
        fprintf(stderr, "quantum_bench_data: cannot write %s.*\n", out.c_str());
        return 1;
    }
    printf("%s: %zu bytes, Quantum %zu (%.3f), zlib %zu (%.3f)\n", out.c_str(), data.size(), cabinets[0].size(),
           (double)cabinets[0].size() / (double)data.size(), deflated.size(),
           (double)deflated.size() / (double)data.size());
    return 0;
}
