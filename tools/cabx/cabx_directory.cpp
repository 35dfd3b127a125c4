// A cabinet's directory read on its own, before the engine runs: the
// listing shows it, the set is walked and checked with it before anything
// is written, and the search for a cabinet inside a program asks it
// whether a candidate header holds together.
#include "cabx.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// Reads forward from a position of the cabinet through a small buffer.
struct Reader {
    int fd;
    off_t base;
    uint32_t pos = 0;
    std::vector<uint8_t> buffer;
    uint32_t bufferStart = 0;

    bool Fill(uint32_t at, uint32_t need)
    {
        if (at >= bufferStart && at + need <= bufferStart + buffer.size()) return true;
        buffer.resize(need > 65536 ? need : 65536);
        ssize_t n = pread(fd, buffer.data(), buffer.size(), base + (off_t)at);
        buffer.resize(n > 0 ? (size_t)n : 0);
        bufferStart = at;
        return buffer.size() >= need;
    }
    bool Bytes(void *out, uint32_t count)
    {
        if (!Fill(pos, count)) return false;
        memcpy(out, &buffer[pos - bufferStart], count);
        pos += count;
        return true;
    }
    // A NUL-terminated name of at most 255 characters.
    bool Name(std::string &out)
    {
        out.clear();
        for (int i = 0; i < 256; i++) {
            char c;
            if (!Bytes(&c, 1)) return false;
            if (c == 0) return true;
            out += c;
        }
        return false;
    }
};

uint16_t Get16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }

bool Fail(std::string &reason, int &code, int c, const std::string &why)
{
    reason = why;
    code = c;
    return false;
}

} // namespace

bool ReadDirectory(int fd, off_t base, bool strict, CabxDirectory &dir, std::string &reason, int &code)
{
    dir = CabxDirectory();
    dir.base = base;
    Reader r;
    r.fd = fd;
    r.base = base;
    uint8_t h[36];
    if (!r.Bytes(h, 36) || memcmp(h, "MSCF", 4) != 0)
        return Fail(reason, code, CAB_ERROR_NOT_CABINET, "not a cabinet (no \"MSCF\" header)");
    uint16_t version = Get16(h + 24);
    if (version != 0x0103)
        return Fail(reason, code, CAB_ERROR_VERSION,
                    "cabinet format version " + std::to_string(version >> 8) + "." + std::to_string(version & 255) +
                        " is not supported (only 1.3)");
    dir.length = Get32(h + 8);
    uint32_t coffFiles = Get32(h + 16);
    unsigned cFolders = Get16(h + 26), cFiles = Get16(h + 28);
    dir.flags = Get16(h + 30);
    dir.setId = Get16(h + 32);
    dir.index = Get16(h + 34);
    if (strict) {
        struct stat st;
        off_t room = fstat(fd, &st) == 0 ? st.st_size - base : 0;
        if (Get32(h + 4) || Get32(h + 12) || Get32(h + 20) || (dir.flags & ~7u) || dir.length < 36 ||
            (off_t)dir.length > room || coffFiles >= dir.length || cFolders == 0 || cFiles == 0)
            return Fail(reason, code, CAB_ERROR_NOT_CABINET, "header fields do not hold together");
    }
    unsigned folderReserve = 0, dataReserve = 0;
    if (dir.flags & 4) {
        uint8_t sizes[4];
        if (!r.Bytes(sizes, 4)) return Fail(reason, code, CAB_ERROR_NOT_CABINET, "the header is cut short");
        folderReserve = sizes[2];
        dataReserve = sizes[3];
        r.pos += Get16(sizes);
    }
    std::string disk;
    if ((dir.flags & 1) && !(r.Name(dir.prevCabinet) && r.Name(disk)))
        return Fail(reason, code, CAB_ERROR_CORRUPT, "the previous cabinet's name is damaged");
    if ((dir.flags & 2) && !(r.Name(dir.nextCabinet) && r.Name(disk)))
        return Fail(reason, code, CAB_ERROR_CORRUPT, "the next cabinet's name is damaged");
    for (unsigned i = 0; i < cFolders; i++) {
        uint8_t e[8];
        if (!r.Bytes(e, 8)) return Fail(reason, code, CAB_ERROR_CORRUPT, "the folder table is cut short");
        r.pos += folderReserve;
        CabxFolder f = {Get32(e), Get16(e + 4), Get16(e + 6)};
        if (strict && (f.dataStart < coffFiles || f.dataStart >= dir.length || (f.typeCompress & 15) > 3))
            return Fail(reason, code, CAB_ERROR_NOT_CABINET, "folder table does not hold together");
        dir.folders.push_back(f);
    }
    if (strict && coffFiles < r.pos) return Fail(reason, code, CAB_ERROR_NOT_CABINET, "file table overlaps the header");
    r.pos = coffFiles;
    for (unsigned i = 0; i < cFiles; i++) {
        uint8_t e[16];
        CabxEntry entry;
        if (!r.Bytes(e, 16)) return Fail(reason, code, CAB_ERROR_CORRUPT, "the file table is cut short");
        if (!r.Name(entry.name))
            return Fail(reason, code, CAB_ERROR_CORRUPT,
                        "file entry " + std::to_string(i + 1) + " has no terminated name");
        entry.size = Get32(e);
        entry.offset = Get32(e + 4);
        entry.folder = Get16(e + 8);
        entry.date = Get16(e + 10);
        entry.time = Get16(e + 12);
        entry.attribs = Get16(e + 14);
        if (strict && (entry.name.empty() || (entry.folder < 0xFFFD && entry.folder >= cFolders) || r.pos > dir.length))
            return Fail(reason, code, CAB_ERROR_NOT_CABINET, "file table does not hold together");
        dir.entries.push_back(entry);
    }
    // A header found inside another file must also lead to a data block
    // that fits: its sizes are those of a real block.
    for (const CabxFolder &f : strict ? dir.folders : std::vector<CabxFolder>()) {
        if (!f.blocks) continue;
        uint8_t d[8];
        r.pos = f.dataStart;
        if (!r.Bytes(d, 8) || Get16(d + 6) > 32768 || Get16(d + 4) > 32768 + 6144 ||
            (uint64_t)f.dataStart + 8 + dataReserve + Get16(d + 4) > dir.length)
            return Fail(reason, code, CAB_ERROR_NOT_CABINET, "data blocks do not hold together");
    }
    return true;
}

unsigned EntryFolder(const CabxDirectory &dir, const CabxEntry &entry)
{
    if (entry.folder == 0xFFFD) return 0;
    if (entry.folder >= 0xFFFE) return dir.folders.empty() ? 0 : (unsigned)dir.folders.size() - 1;
    return entry.folder;
}

std::string MethodName(uint16_t t)
{
    switch (t & 15) {
    case 0: return "none";
    case 1: return "mszip";
    case 2: return "quantum";
    case 3: return "lzx";
    default: return "method " + std::to_string(t & 15);
    }
}

unsigned MethodWindow(uint16_t t)
{
    switch (t & 15) {
    case 1: return 15; // MSZIP's 32 KiB
    case 2:
    case 3: return (t >> 8) & 31;
    default: return 0;
    }
}
