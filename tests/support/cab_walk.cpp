/*
 * Walks a cabinet front to back with bounds-checked cursors and records its structure, without
 * unpacking or verifying checksums. One cursor reads the header, the folder table and the file
 * table, while a second one per folder follows that folder's data blocks. The payloads are not
 * copied: blocks hold offsets into the caller's bytes, which must be kept to use them.
 */
#include "cab_walk.h"

namespace {

// Reading past the end gives 0 and sets short_, which stays set, so a caller can read many fields
// and check once afterwards.
struct Cursor {
    const uint8_t *b;
    size_t size, at;
    bool short_ = false;
    unsigned U8()
    {
        if (at >= size) {
            short_ = true;
            return 0;
        }
        return b[at++];
    }
    // Little-endian, low byte first: the bytes 34 12 give 0x1234.
    unsigned U16() { unsigned v = U8(); return v | U8() << 8; }
    uint32_t U32() { uint32_t v = U16(); return v | (uint32_t)U16() << 16; }
    std::string Name()
    {
        std::string s;
        for (;;) {
            unsigned c = U8();
            if (c == 0 || short_) return s;
            s += (char)c;
        }
    }
};

bool Fail(std::string *error, const char *why)
{
    if (error) *error = why;
    return false;
}

}  // namespace

bool WalkCabinet(const uint8_t *bytes, size_t size, CabWalk *walk, std::string *error)
{
    *walk = CabWalk();
    Cursor c{bytes, size, 0};
    // The fixed part of the header takes 36 bytes; the constant is the letters MSCF read as a
    // little-endian number.
    if (size < 36 || c.U32() != 0x4643534D) return Fail(error, "no MSCF signature");
    c.U32();
    walk->cabinetSize = c.U32();
    c.U32();
    walk->filesOffset = c.U32();
    c.U32();
    c.U16();  // version
    unsigned folders = c.U16(), files = c.U16();
    walk->flags = (uint16_t)c.U16();
    walk->setId = (uint16_t)c.U16();
    walk->index = (uint16_t)c.U16();
    // Without this flag the reserve sizes keep the zeros from the reset above, and the skips below
    // do nothing.
    if (walk->flags & 4) {
        walk->headerReserve = (uint16_t)c.U16();
        walk->folderReserve = (uint8_t)c.U8();
        walk->dataReserve = (uint8_t)c.U8();
        c.at += walk->headerReserve;
    }
    // Each of the two flags announces a neighbouring cabinet by two strings, its name and its
    // disk, so flags 3 skips four strings.
    for (int names = ((walk->flags & 1) ? 2 : 0) + ((walk->flags & 2) ? 2 : 0); names > 0; names--) c.Name();
    for (unsigned f = 0; f < folders; f++) {
        CabWalkFolder folder;
        folder.dataOffset = c.U32();
        folder.blockCount = (uint16_t)c.U16();
        folder.typeCompress = (uint16_t)c.U16();
        c.at += walk->folderReserve;
        Cursor d{bytes, size, folder.dataOffset};
        for (unsigned k = 0; k < folder.blockCount; k++) {
            CabWalkBlock block;
            block.checksum = d.U32();
            block.compressedSize = (uint16_t)d.U16();
            block.uncompressedSize = (uint16_t)d.U16();
            d.at += walk->dataReserve;
            block.dataAt = d.at;
            d.at += block.compressedSize;
            // Ending exactly at the last byte is allowed.
            if (d.at > size) return Fail(error, "a data block runs past the end");
            folder.blocks.push_back(block);
        }
        walk->folders.push_back(folder);
    }
    // The file table is found by its offset from the header, not by where the folder table ended.
    c.at = walk->filesOffset;
    for (unsigned i = 0; i < files; i++) {
        CabWalkFile file;
        file.size = c.U32();
        file.offset = c.U32();
        file.folder = (uint16_t)c.U16();
        file.date = (uint16_t)c.U16();
        file.time = (uint16_t)c.U16();
        file.attribs = (uint16_t)c.U16();
        file.name = c.Name();
        walk->files.push_back(file);
    }
    if (c.short_) return Fail(error, "the header runs past the end");
    return true;
}
