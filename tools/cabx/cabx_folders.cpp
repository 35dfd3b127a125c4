// The folder table of a cabinet, read on its own for cabx's listing: the
// engine tells a file's folder index but not the folder's method.
#include "cabx.h"

#include <cstdio>

static bool SkipName(FILE *f)
{
    // The zero byte must be among the next 256 bytes: a name of 255 characters passes, one of 256
    // fails.
    for (int i = 0; i < 256; i++) {
        int c = fgetc(f);
        if (c == EOF) return false;
        if (c == 0) return true;
    }
    return false;
}

// Entry i is the method word of folder i; an empty result also stands for a file that cannot be
// opened or read through.
std::vector<uint16_t> FolderMethods(const std::string &path)
{
    std::vector<uint16_t> methods;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return methods;
    unsigned char h[36];
    bool ok = fread(h, 1, 36, f) == 36;
    unsigned folders = ok ? h[26] | (h[27] << 8) : 0;
    unsigned flags = ok ? h[30] | (h[31] << 8) : 0;
    unsigned folderReserve = 0;
    // The reserve sizes come before the names: the header's own block is skipped here, the
    // per-folder size after each entry below.
    if (ok && (flags & 4)) {
        unsigned char r[4];
        ok = fread(r, 1, 4, f) == 4 && fseek(f, r[0] | (r[1] << 8), SEEK_CUR) == 0;
        folderReserve = r[2];
    }
    // Flag 1 announces the previous cabinet, flag 2 the next, each as two strings (cabinet, disk)
    // lying before the folder entries.
    for (int pair = 0; ok && pair < 2; pair++)
        if (flags & (1u << pair)) ok = SkipName(f) && SkipName(f);
    for (unsigned i = 0; ok && i < folders; i++) {
        unsigned char e[8];
        ok = fread(e, 1, 8, f) == 8 && fseek(f, (long)folderReserve, SEEK_CUR) == 0;
        if (ok) methods.push_back((uint16_t)(e[6] | (e[7] << 8)));
    }
    fclose(f);
    // A partial table is dropped whole.
    if (!ok) methods.clear();
    return methods;
}

std::string MethodName(uint16_t t)
{
    // For example, 0x1503 has method 3 and window 21, giving "lzx:21".
    unsigned window = (t >> 8) & 31;
    switch (t & 15) {
    case 0: return "none";
    case 1: return "mszip";
    case 2: return "quantum:" + std::to_string(window);
    case 3: return "lzx:" + std::to_string(window);
    default: return "method:" + std::to_string(t & 15);
    }
}
