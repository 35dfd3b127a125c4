// Makes the data of the whole-process comparison (cabx_vs_zlib.sh):
//   lzx_cab_make text|programs SIZE OUTDIR [WINDOWBITS | stored]
// gathers the system's files of one kind in name order up to SIZE bytes
// (text: the C headers under /usr/include; programs: the ELF files of
// /usr/bin, then /usr/lib), and writes OUTDIR/KIND.cab, one LZX folder with
// a 2^21 window (or 2^WINDOWBITS) holding them as files (E8 translation for programs), and
// OUTDIR/KIND.zz, the same bytes as one zlib stream (level 6), for
// zlib_inflate_file. With "stored" it writes OUTDIR/KIND-stored.cab
// instead, the same files uncompressed: `cabx test` of it is the cost of
// everything around the decoder.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cabwrite.h"
#include "lzxenc.h"

namespace {

void Walk(const std::string &dir, bool headers, std::vector<std::string> &names)
{
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> entries;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') entries.push_back(e->d_name);
    closedir(d);
    std::sort(entries.begin(), entries.end());
    for (const std::string &e : entries) {
        std::string path = dir + "/" + e;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            Walk(path, headers, names);
        } else if (S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size < (16 << 20)) {
            if (headers ? e.size() > 2 && e.compare(e.size() - 2, 2, ".h") == 0 : true)
                names.push_back(path);
        }
    }
}

bool ReadFile(const std::string &path, std::vector<uint8_t> &out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    fclose(f);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    const bool stored = argc == 5 && strcmp(argv[4], "stored") == 0;
    const int bits = argc == 5 && !stored ? atoi(argv[4]) : 21;
    if (argc < 4 || argc > 5 || (strcmp(argv[1], "text") && strcmp(argv[1], "programs")) ||
        bits < 15 || bits > 21) {
        fprintf(stderr, "usage: lzx_cab_make text|programs SIZE OUTDIR [WINDOWBITS]\n");
        return 2;
    }
    const bool text = strcmp(argv[1], "text") == 0;
    const size_t limit = strtoull(argv[2], nullptr, 0);
    std::vector<std::string> names;
    if (text) {
        Walk("/usr/include", true, names);
    } else {
        Walk("/usr/bin", false, names);
        Walk("/usr/lib", false, names);
    }
    std::vector<uint8_t> all;
    size_t sources = 0;
    for (const std::string &n : names) {
        if (all.size() >= limit) break;
        std::vector<uint8_t> b;
        if (!ReadFile(n, b)) continue;
        if (!text && (b.size() < 4 || memcmp(b.data(), "\x7f" "ELF", 4) != 0)) continue;
        if (b.size() > limit - all.size()) b.resize(limit - all.size());
        all.insert(all.end(), b.begin(), b.end());
        sources++;
    }
    CabWritePlan plan;
    for (size_t at = 0; at < all.size(); at += 1 << 20) {
        CabWriteFile f;
        f.name = "f" + std::to_string(plan.files.size());
        f.data.assign(all.begin() + at, all.begin() + std::min(all.size(), at + (1 << 20)));
        plan.files.push_back(std::move(f));
    }
    LzxEncodeOptions o;
    o.blockTypes = {LZXENC_VERBATIM, LZXENC_ALIGNED};
    o.blockSizes = {65536};
    o.translate = !text;
    CabWriteFolder folder;
    if (stored) {
        folder.frames = CabWriteStoredFrames(all);
    } else {
        folder.typeCompress = (uint16_t)(3 | (bits << 8));
        folder.frames = LzxEncodeFolder(all, bits, o);
    }
    plan.folders.push_back(folder);
    std::string dir = argv[3], error;
    plan.cabinetNames = {std::string(argv[1]) + (stored ? "-stored.cab" : ".cab")};
    std::vector<std::string> paths;
    if (!CabWriteFiles(plan, dir, paths, &error)) {
        fprintf(stderr, "lzx_cab_make: %s\n", error.c_str());
        return 1;
    }
    if (stored) return 0;
    uLongf n = compressBound(all.size());
    std::vector<uint8_t> z(n);
    if (compress2(z.data(), &n, all.data(), all.size(), 6) != Z_OK) return 1;
    std::string zname = dir + "/" + argv[1] + ".zz";
    FILE *f = fopen(zname.c_str(), "wb");
    if (!f || fwrite(z.data(), 1, n, f) != n || fclose(f) != 0) return 1;
    size_t packed = 0;
    for (const CabWriteFrame &fr : folder.frames) packed += fr.data.size();
    printf("%s: %zu source files, %zu bytes; LZX %zu bytes (%.1f %%), zlib %lu bytes (%.1f %%)\n",
           argv[1], sources, all.size(), packed, 100.0 * packed / all.size(),
           (unsigned long)n, 100.0 * n / all.size());
    return 0;
}
