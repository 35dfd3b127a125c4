/*
 * Parses each cabinet from a buffer in memory and appends its folders and files to the caller's
 * lists. The header gives the counts and reserve sizes; the folder entries with their data blocks
 * follow, then the file entries. Whether a next cabinet exists is carried to the next turn, where
 * it makes the first folder extend the last one listed, so the paths must come in set order.
 */
#include "quantum_cab_reader.h"

#include <string.h>

#include <fstream>
#include <iterator>

std::vector<uint8_t> CabReadWholeFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
// Little-endian reads; at() throws past the end of the buffer.
static uint16_t U16(const std::vector<uint8_t> &b, size_t at) { return (uint16_t)(b.at(at) | b.at(at + 1) << 8); }
static uint32_t U32(const std::vector<uint8_t> &b, size_t at) { return U16(b, at) | (uint32_t)U16(b, at + 2) << 16; }

bool CabReadSet(const std::vector<std::string> &paths, std::vector<CabReadFolder> &folders,
                std::vector<CabReadFile> &files)
{
    bool continued = false;
    for (const std::string &path : paths) {
        std::vector<uint8_t> c = CabReadWholeFile(path);
        if (c.size() < 36 || memcmp(c.data(), "MSCF", 4) != 0) return false;
        uint32_t coffFiles = U32(c, 16);
        uint16_t nFolders = U16(c, 26), nFiles = U16(c, 28), flags = U16(c, 30);
        size_t at = 36;
        uint32_t folderReserve = 0, dataReserve = 0;
        if (flags & 4) {
            uint16_t headerReserve = U16(c, 36);
            folderReserve = c[38];
            dataReserve = c[39];
            at = 40 + headerReserve;
        }
        for (int k = 0; k < ((flags & 1) ? 2 : 0) + ((flags & 2) ? 2 : 0); k++)
            while (c.at(at++) != 0) {}
        // With three folders listed, a continued cabinet starts at index 2 and adds to that
        // folder, any other at index 3.
        size_t first = continued ? folders.size() - 1 : folders.size();
        for (uint16_t i = 0; i < nFolders; i++, at += 8 + folderReserve) {
            uint32_t start = U32(c, at);
            uint16_t blocks = U16(c, at + 4);
            if (!(i == 0 && continued)) folders.push_back({U16(c, at + 6), {}});
            CabReadFolder &f = folders[first + i];
            for (size_t b = start, n = 0; n < blocks; n++) {
                uint16_t cb = U16(c, b + 4), un = U16(c, b + 6);
                if (b + 8 + dataReserve + cb > c.size()) return false;
                const uint8_t *d = c.data() + b + 8 + dataReserve;
                // Only the first block of a continued folder can complete an open one: its bytes
                // are appended and its size replaces the 0.
                if (n == 0 && i == 0 && continued && !f.blocks.empty() && f.blocks.back().uncompressed == 0) {
                    f.blocks.back().data.insert(f.blocks.back().data.end(), d, d + cb);
                    f.blocks.back().uncompressed = un;
                } else {
                    f.blocks.push_back({std::vector<uint8_t>(d, d + cb), un});
                }
                b += 8 + dataReserve + cb;
            }
        }
        at = coffFiles;
        for (uint16_t i = 0; i < nFiles; i++) {
            CabReadFile file;
            file.size = U32(c, at);
            file.offset = U32(c, at + 4);
            uint16_t iFolder = U16(c, at + 8);
            at += 16;
            while (c.at(at) != 0) file.name += (char)c[at++];
            at++;
            // 0xFFFD and 0xFFFF select the cabinet's first folder, 0xFFFE its last: with first 2
            // and three folders here, 0xFFFE gives 4.
            file.folder = first + (iFolder == 0xFFFD || iFolder == 0xFFFF ? 0
                                   : iFolder == 0xFFFE                   ? nFolders - 1u
                                                                         : iFolder);
            // The name alone decides, so the entry met first keeps its size and offset.
            bool known = false;
            for (const CabReadFile &g : files) known |= g.name == file.name;
            if (!known) files.push_back(file);
        }
        continued = (flags & 2) != 0;
    }
    return true;
}

