// Writes the 50 MB payload of copy_bench.sh (not part of the tests): 40
// files of 1250 KiB, always the same bytes, from the test kit's generators:
// file00-file39.bin in turn two of text, one of programs (the sample
// payload's stand-ins picked at random, each copy with 50 bytes changed, so
// that they are like programs but do not repeat exactly) and one of
// incompressible bytes.
//
//   bench_copy_data OUT SAMPLE_PAYLOAD_DIR
#include <dirent.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sample_manifest.h"
#include "test_data.h"

namespace {

const size_t kFileSize = 1250 * 1024;
const int kFiles = 40;

bool EndsWith(const std::string &s, const char *tail)
{
    std::string t = tail;
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// The stand-in programs and libraries of the sample payload, by name.
std::vector<Bytes> Programs(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (EndsWith(e->d_name, ".exe") || EndsWith(e->d_name, ".dll")) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::vector<Bytes> programs;
    for (const std::string &name : names) {
        Bytes b = ReadWholeFile(dir + "/" + name);
        if (!b.empty()) programs.push_back(b);
    }
    return programs;
}

Bytes ProgramLike(const std::vector<Bytes> &programs, TestRng &rng)
{
    Bytes data;
    while (data.size() < kFileSize) {
        Bytes p = programs[rng.Below((uint32_t)programs.size())];
        for (int k = 0; k < 50; k++) p[rng.Below((uint32_t)p.size())] = (uint8_t)rng.Next();
        data.insert(data.end(), p.begin(), p.end());
    }
    data.resize(kFileSize);
    return data;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: bench_copy_data OUT SAMPLE_PAYLOAD_DIR\n");
        return 2;
    }
    std::vector<Bytes> programs = Programs(argv[2]);
    if (programs.empty()) {
        fprintf(stderr, "bench_copy_data: no .exe or .dll in %s\n", argv[2]);
        return 1;
    }
    TestRng rng(3);
    for (int i = 0; i < kFiles; i++) {
        int kind = i % 4;
        Bytes data = kind < 2    ? MakeData(DataKind::Text, kFileSize, (uint32_t)i)
                     : kind == 2 ? ProgramLike(programs, rng)
                                 : MakeData(DataKind::Random, kFileSize, (uint32_t)i);
        char name[32];
        snprintf(name, sizeof name, "/file%02d.bin", i);
        std::string path = std::string(argv[1]) + name;
        FILE *f = fopen(path.c_str(), "wb");
        bool ok = f && fwrite(data.data(), 1, data.size(), f) == data.size();
        if (f && fclose(f) != 0) ok = false;
        if (!ok) {
            fprintf(stderr, "bench_copy_data: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
