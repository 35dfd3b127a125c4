// The reader of a cabinet's directory. It walks forwards through a window
// of the source, so that a directory of many small entries costs a few
// calls of the read function, not one per field.
#include "cab_directory.h"

#include "cab.h"

#include <string.h>

namespace {

// The fixed header's fields by their offsets.
enum {
    HDR_SIGNATURE = 0,
    HDR_RESERVED1 = 4,
    HDR_LENGTH = 8,
    HDR_RESERVED2 = 12,
    HDR_COFF_FILES = 16,
    HDR_RESERVED3 = 20,
    HDR_VERSION = 24,
    HDR_FOLDERS = 26,
    HDR_FILES = 28,
    HDR_FLAGS = 30,
    HDR_SET_ID = 32,
    HDR_CABINET_INDEX = 34,
    HDR_SIZE = 36,
};

// A name is at most 255 characters; its NUL may be the 256th byte.
const unsigned kNameLimit = 256;
// The largest header reserve area the format allows.
const unsigned kMaxHeaderReserve = 60000;
// The largest block a writer leaves: 32 KiB out, and in at most the 6 KiB
// more that the methods' worst case adds.
const unsigned kMaxUncompressed = 32768, kMaxCompressed = 32768 + 6144;

uint16_t Get16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t *p) { return Get16(p) | ((uint32_t)Get16(p + 2) << 16); }

// Reads forward from a position of the cabinet: straight from the bytes of
// a source in memory, else through a window that the source's read
// function fills. ranOut is set when a request went past the source's end.
struct Cursor {
    const CabDirSource &source;
    uint64_t pos;
    std::vector<uint8_t> window;
    const uint8_t *view;  // the bytes from viewStart on, viewSize of them
    uint64_t viewStart = 0, viewSize = 0;
    bool ranOut = false;
    size_t windowSize = 65536; // bytes a fill reads at least

    Cursor(const CabDirSource &s, uint64_t at) : source(s), pos(at), view(s.bytes)
    {
        if (view) viewSize = s.size;
    }

    bool Fill(uint64_t at, size_t need)
    {
        if (at >= viewStart && at + need <= viewStart + viewSize) return true;
        if (at + need > source.size || source.bytes) {
            ranOut = true;
            return false;
        }
        size_t want = need > windowSize ? need : windowSize;
        if (want > source.size - at) want = (size_t)(source.size - at);
        window.resize(want);
        window.resize(source.read(source.context, at, window.data(), want));
        view = window.data();
        viewStart = at;
        viewSize = window.size();
        return viewSize >= need;
    }
    bool Bytes(void *out, size_t count)
    {
        if (!Fill(pos, count)) return false;
        memcpy(out, view + (pos - viewStart), count);
        pos += count;
        return true;
    }
    // A NUL-terminated name; `out` holds what was read even when it fails.
    bool Name(std::string &out)
    {
        out.clear();
        for (unsigned i = 0; i < kNameLimit; i++) {
            char c;
            if (!Bytes(&c, 1)) return false;
            if (c == 0) return true;
            out += c;
        }
        return false;
    }
};

// One CFDATA header at the cursor: csum, cbData, cbUncomp, then the data
// reserve before the payload.
bool BlockHeader(Cursor &c, const CabDirectory &dir, CabDirBlock &b)
{
    uint8_t d[8];
    b.at = (uint32_t)c.pos;
    if (!c.Bytes(d, 8)) return false;
    b.checksum = Get32(d);
    b.compressedSize = Get16(d + 4);
    b.uncompressedSize = Get16(d + 6);
    b.dataAt = b.at + 8 + dir.dataReserve;
    return true;
}

bool Stop(CabDirectory &dir, CabDirFault fault)
{
    dir.fault = fault;
    return false;
}

size_t ReadMemory(void *context, uint64_t at, void *buffer, size_t count)
{
    memcpy(buffer, (const uint8_t *)context + at, count);
    return count;
}

// What a strict read asks of a header found inside another file, in the
// check that the search runs on each candidate: the first this many
// folders (with their first blocks) and entries.
const unsigned kCheckedItems = 16;

} // namespace

CabDirSource CabDirMemory(const uint8_t *bytes, size_t size)
{
    return CabDirSource{ReadMemory, (void *)bytes, size, bytes};
}

// The check of one header is the search over its 36 bytes, so that the
// search has the check in its loop.
bool CabDirHeaderPlausible(const uint8_t *h, uint64_t room) { return CabDirFindHeader(h, HDR_SIZE, room) == 0; }

size_t CabDirFindHeader(const uint8_t *bytes, size_t count, uint64_t room)
{
    if (count < HDR_SIZE) return count;
    const uint8_t *last = bytes + count - HDR_SIZE;
    for (const uint8_t *h = bytes; h <= last; h++) {
        // The next 'M': the next few bytes looked at in place (headers side
        // by side), then memchr, which crosses long stretches without one
        // many bytes at a time.
        for (int k = 0; k < 4 && h < last && *h != 'M'; k++) h++;
        if (*h != 'M' && !(h = (const uint8_t *)memchr(h, 'M', (size_t)(last - h) + 1))) break;
        size_t i = (size_t)(h - bytes);
        uint32_t length = Get32(h + HDR_LENGTH), coffFiles = Get32(h + HDR_COFF_FILES);
        if (memcmp(h + HDR_SIGNATURE, "MSCF", 4) == 0 && !Get32(h + HDR_RESERVED1) && !Get32(h + HDR_RESERVED2) &&
            !Get32(h + HDR_RESERVED3) && Get16(h + HDR_VERSION) == 0x0103 && Get16(h + HDR_FOLDERS) &&
            Get16(h + HDR_FILES) && !(Get16(h + HDR_FLAGS) & ~7u) && length >= HDR_SIZE &&
            length <= room - i && coffFiles >= HDR_SIZE && coffFiles < length)
            return i;
    }
    return count;
}

namespace {

// The reading behind CabDirRead and CabDirHoldsTogether: `room` is the
// size of the file from the header on, which a strict read holds the
// header's fields to; at most `limit` folders and entries are read.
bool ReadDirectory(Cursor &c, uint64_t room, bool strict, unsigned limit, CabDirectory &dir)
{
    dir = CabDirectory();
    uint8_t h[HDR_SIZE];
    if (!c.Bytes(h, HDR_SIZE) || memcmp(h + HDR_SIGNATURE, "MSCF", 4) != 0) return Stop(dir, CABDIR_NO_SIGNATURE);
    dir.length = Get32(h + HDR_LENGTH);
    dir.filesOffset = Get32(h + HDR_COFF_FILES);
    dir.version = Get16(h + HDR_VERSION);
    dir.folderCount = Get16(h + HDR_FOLDERS);
    dir.fileCount = Get16(h + HDR_FILES);
    dir.flags = Get16(h + HDR_FLAGS);
    dir.setId = Get16(h + HDR_SET_ID);
    dir.index = Get16(h + HDR_CABINET_INDEX);
    if (dir.version != 0x0103) return Stop(dir, CABDIR_VERSION);
    if (strict && !CabDirHeaderPlausible(h, room)) return Stop(dir, CABDIR_HEADER_IMPLAUSIBLE);

    if (dir.flags & CABDIR_FLAG_RESERVE_PRESENT) {
        uint8_t sizes[4];
        if (!c.Bytes(sizes, 4)) return Stop(dir, CABDIR_HEADER_SHORT);
        dir.headerReserve = Get16(sizes);
        dir.folderReserve = sizes[2];
        dir.dataReserve = sizes[3];
        if (dir.headerReserve > kMaxHeaderReserve) return Stop(dir, CABDIR_HEADER_RESERVE);
        c.pos += dir.headerReserve;
        if (c.pos > c.source.size) {
            c.ranOut = true;
            return Stop(dir, CABDIR_HEADER_SHORT);
        }
    }
    if ((dir.flags & CABDIR_FLAG_PREV_CABINET) && !(c.Name(dir.prevCabinet) && c.Name(dir.prevDisk)))
        return Stop(dir, CABDIR_PREV_NAME);
    if ((dir.flags & CABDIR_FLAG_NEXT_CABINET) && !(c.Name(dir.nextCabinet) && c.Name(dir.nextDisk)))
        return Stop(dir, CABDIR_NEXT_NAME);

    // The engine reads a folder entry only when a file needs its folder: a
    // table cut short stops a lenient read of the folders alone.
    for (unsigned i = 0; i < dir.folderCount && i < limit; i++) {
        uint8_t e[8];
        CabDirFolder f;
        f.at = (uint32_t)c.pos;
        if (!c.Bytes(e, 8)) {
            if (strict) return Stop(dir, CABDIR_FOLDERS_SHORT);
            break;
        }
        c.pos += dir.folderReserve;
        f.dataStart = Get32(e);
        f.blocks = Get16(e + 4);
        f.typeCompress = Get16(e + 6);
        if (strict && (f.dataStart < dir.filesOffset || f.dataStart >= dir.length || (f.typeCompress & 15) > 3))
            return Stop(dir, CABDIR_FOLDERS_IMPLAUSIBLE);
        dir.folders.push_back(f);
    }
    if (strict && dir.filesOffset < c.pos) return Stop(dir, CABDIR_FILES_OVERLAP);

    // The engine's positions are signed 32-bit: a file table beyond that
    // cannot be reached.
    if (dir.filesOffset > 0x7FFFFFFF) return Stop(dir, CABDIR_FILES_SHORT);
    c.pos = dir.filesOffset;
    for (unsigned i = 0; i < dir.fileCount && i < limit; i++) {
        uint8_t e[16];
        CabDirEntry entry;
        entry.at = (uint32_t)c.pos;
        if (!c.Bytes(e, 16)) return Stop(dir, CABDIR_FILES_SHORT);
        entry.size = Get32(e);
        entry.offset = Get32(e + 4);
        entry.folder = Get16(e + 8);
        entry.date = Get16(e + 10);
        entry.time = Get16(e + 12);
        entry.attribs = Get16(e + 14);
        dir.entries.push_back(entry);
        if (!c.Name(dir.entries.back().name)) return Stop(dir, CABDIR_NAME_UNTERMINATED);
        if (strict && (dir.entries.back().name.empty() ||
                       (entry.folder < CABDIR_CONTINUED_FROM_PREV && entry.folder >= dir.folderCount) ||
                       c.pos > dir.length))
            return Stop(dir, CABDIR_FILES_IMPLAUSIBLE);
    }

    // A header found inside another file must also lead to data blocks
    // that fit: each folder's first block has the sizes of a real one.
    for (const CabDirFolder &f : dir.folders) {
        if (!strict || !f.blocks) continue;
        CabDirBlock b;
        c.pos = f.dataStart;
        if (!BlockHeader(c, dir, b) || b.uncompressedSize > kMaxUncompressed || b.compressedSize > kMaxCompressed ||
            (uint64_t)b.dataAt + b.compressedSize > dir.length)
            return Stop(dir, CABDIR_BLOCKS_IMPLAUSIBLE);
    }
    return true;
}

} // namespace

bool CabDirRead(const CabDirSource &source, bool strict, CabDirectory &dir)
{
    Cursor c(source, 0);
    return ReadDirectory(c, source.size, strict, ~0u, dir);
}

namespace {

// The first folder entry and the first file entry of a header that holds
// together for its 36 bytes, looked at in place: false when either cannot
// be a writer's (the strict read would refuse it too), true when both can
// or when they lie beyond the bytes at hand. Most candidates of a search
// end here, at the cost of a few comparisons.
bool FirstEntriesCanHold(const uint8_t *h, size_t count)
{
    uint16_t flags = Get16(h + HDR_FLAGS), folders = Get16(h + HDR_FOLDERS);
    uint32_t length = Get32(h + HDR_LENGTH), filesOffset = Get32(h + HDR_COFF_FILES);
    size_t at = HDR_SIZE, folderSize = 8;
    if (flags & CABDIR_FLAG_RESERVE_PRESENT) {
        if (at + 4 > count) return true;
        folderSize += h[at + 2];
        at += 4 + Get16(h + at);
    }
    for (int name = (flags & CABDIR_FLAG_PREV_CABINET ? 2 : 0) + (flags & CABDIR_FLAG_NEXT_CABINET ? 2 : 0); name > 0; name--) {
        if (at >= count) return true;
        size_t look = count - at < kNameLimit ? count - at : kNameLimit;
        const uint8_t *end = (const uint8_t *)memchr(h + at, 0, look);
        if (!end) return look < kNameLimit;
        at = (size_t)(end - h) + 1;
    }
    if (at + 8 > count) return true;
    uint32_t dataStart = Get32(h + at);
    if (dataStart < filesOffset || dataStart >= length || (h[at + 6] & 15) > 3) return false;
    if (filesOffset < at + (uint64_t)folders * folderSize) return false;
    if (filesOffset + 17 > count) return true;
    uint16_t folder = Get16(h + filesOffset + 8);
    return h[filesOffset + 16] != 0 && (folder >= CABDIR_CONTINUED_FROM_PREV || folder < folders);
}

} // namespace

bool CabDirHoldsTogether(const uint8_t *bytes, size_t count, uint64_t room)
{
    if (count >= HDR_SIZE && !FirstEntriesCanHold(bytes, count)) return false;
    CabDirSource memory = CabDirMemory(bytes, count);
    Cursor c(memory, 0);
    CabDirectory dir;
    return ReadDirectory(c, room, true, kCheckedItems, dir) || (c.ranOut && count < room);
}

bool CabDirFindCabinet(const CabDirSource &file, uint64_t from, uint64_t *at)
{
    // The file is searched in chunks, each read with a window of bytes
    // more, so that every header found in a chunk is checked from memory:
    // the file is read once, whatever it holds.
    const size_t chunk = 1 << 20, window = 64 << 10;
    std::vector<uint8_t> buffer(chunk + window);
    for (uint64_t start = from; start < file.size; start += chunk) {
        uint64_t room = file.size - start;
        size_t n = file.read(file.context, start, buffer.data(), room < buffer.size() ? (size_t)room : buffer.size());
        // Headers that begin in the chunk, or anywhere in the last piece.
        bool last = n < buffer.size();
        size_t end = last ? n : chunk + HDR_SIZE - 1;
        for (size_t i = 0; (i += CabDirFindHeader(buffer.data() + i, end - i, room - i)) < end; i++)
            if (CabDirHoldsTogether(buffer.data() + i, n - i, room - i)) {
                *at = start + i;
                return true;
            }
        if (last) break;
    }
    return false;
}

bool CabDirReadBlocks(const CabDirSource &source, CabDirectory &dir, unsigned folder,
                      std::vector<CabDirBlock> &blocks)
{
    blocks.clear();
    if (folder >= dir.folders.size()) return Stop(dir, CABDIR_BLOCKS_SHORT);
    const CabDirFolder &f = dir.folders[folder];
    Cursor c(source, f.dataStart);
    c.windowSize = 4096; // a header, and most often the next ones of small blocks
    for (unsigned k = 0; k < f.blocks; k++) {
        CabDirBlock b;
        if (!BlockHeader(c, dir, b) || (uint64_t)b.dataAt + b.compressedSize > source.size)
            return Stop(dir, CABDIR_BLOCKS_SHORT);
        c.pos = (uint64_t)b.dataAt + b.compressedSize;
        blocks.push_back(b);
    }
    return true;
}

unsigned CabDirEntryFolder(const CabDirectory &dir, const CabDirEntry &entry)
{
    if (entry.folder == CABDIR_CONTINUED_FROM_PREV) return 0;
    if (entry.folder >= CABDIR_CONTINUED_TO_NEXT) return dir.folders.empty() ? 0 : (unsigned)dir.folders.size() - 1;
    return entry.folder;
}

int CabDirFaultError(const CabDirectory &dir)
{
    switch (dir.fault) {
    case CABDIR_OK: return 0;
    case CABDIR_VERSION: return CAB_ERROR_VERSION;
    case CABDIR_PREV_NAME:
    case CABDIR_NEXT_NAME:
    case CABDIR_FOLDERS_SHORT:
    case CABDIR_FILES_SHORT:
    case CABDIR_NAME_UNTERMINATED:
    case CABDIR_BLOCKS_SHORT: return CAB_ERROR_CORRUPT;
    default: return CAB_ERROR_NOT_CABINET;
    }
}

std::string CabDirFaultText(const CabDirectory &dir)
{
    switch (dir.fault) {
    case CABDIR_OK: return "";
    case CABDIR_NO_SIGNATURE: return "not a cabinet (no \"MSCF\" header)";
    case CABDIR_VERSION:
        return "cabinet format version " + std::to_string(dir.version >> 8) + "." +
               std::to_string(dir.version & 255) + " is not supported (only 1.3)";
    case CABDIR_HEADER_SHORT: return "the header is cut short";
    case CABDIR_HEADER_RESERVE: return "the header's reserve area is larger than 60000 bytes";
    case CABDIR_PREV_NAME: return "the previous cabinet's name is damaged";
    case CABDIR_NEXT_NAME: return "the next cabinet's name is damaged";
    case CABDIR_FOLDERS_SHORT: return "the folder table is cut short";
    case CABDIR_FILES_SHORT: return "the file table is cut short";
    case CABDIR_NAME_UNTERMINATED:
        return "file entry " + std::to_string(dir.entries.size()) + " has no terminated name";
    case CABDIR_BLOCKS_SHORT: return "a data block runs past the end";
    case CABDIR_HEADER_IMPLAUSIBLE: return "header fields do not hold together";
    case CABDIR_FOLDERS_IMPLAUSIBLE: return "folder table does not hold together";
    case CABDIR_FILES_OVERLAP: return "file table overlaps the header";
    case CABDIR_FILES_IMPLAUSIBLE: return "file table does not hold together";
    case CABDIR_BLOCKS_IMPLAUSIBLE: return "data blocks do not hold together";
    }
    return "";
}
