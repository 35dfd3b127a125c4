// The walk over the setup file: its end, the cabinet header, every data
// block with its checksum, every file entry. It reads what the engine will
// read, in the engine's order of fields, and decodes nothing.
#include "preflight.h"

#include "delivered.h"
#include "layout.h"

static uint32_t Get16(const uint8_t *p) { return p[0] | p[1] << 8; }
static uint32_t Get32(const uint8_t *p) { return Get16(p) | Get16(p + 2) << 16; }

// The CFHEADER's fields and flags, the CFFOLDER's and CFDATA's, and the
// largest read: a data block with the largest reserve area.
enum { CAB_LENGTH = 8, FILES_AT = 16, VERSION = 24, FOLDERS = 26, FILES = 28, FLAGS = 30, HEADER = 36 };
enum { PREV_CABINET = 1, NEXT_CABINET = 2, RESERVE_PRESENT = 4 };
enum { FOLDER_BLOCKS = 4, DATA_SIZE = 4, FILE_ENTRY = 16, NAME_LIMIT = 256 };
enum { HEAD = 1024, BUFFER = 8 + 255 + 65535 };

// The file being walked: its reader, and the buffer of one block.
struct Walk {
    const CabIo *io;
    int handle;
    uint8_t *buffer;
    uint32_t length; // cbCabinet
};

static bool Read(const Walk *w, uint8_t *buffer, uint32_t count)
{
    return w->io->read(w->handle, buffer, count) == (int32_t)count;
}

static bool ReadAt(const Walk *w, int32_t at, uint8_t *buffer, uint32_t count)
{
    return w->io->seek(w->handle, at, CAB_SEEK_SET) == at && Read(w, buffer, count);
}

// The file's end: the image's security directory (from its headers; a file
// without them has none) against the file's length and cbCabinet.
static bool WholeFile(const Walk *w)
{
    int32_t end = w->io->seek(w->handle, 0, CAB_SEEK_END);
    uint32_t tableAt = 0, tableLength = 0;
    if (end == -1 || !ReadAt(w, -CABINET_OFFSET, w->buffer, HEAD)) return false;
    if (!ReadSecurityDirectory(w->buffer, HEAD, &tableAt, &tableLength)) tableAt = tableLength = 0;
    return CabinetEndsTheFile((uint32_t)end + CABINET_OFFSET, w->length, tableAt, tableLength);
}

// The blocks of one folder, which lie one behind the other from its first.
static bool WholeFolder(const Walk *w, uint32_t at, uint32_t blocks, uint32_t header)
{
    uint8_t *buffer = w->buffer;
    if (at > w->length || w->io->seek(w->handle, (int32_t)at, CAB_SEEK_SET) != (int32_t)at) return false;
    for (; blocks; blocks--) {
        if (w->length - at < header || !Read(w, buffer, header)) return false;
        uint32_t size = Get16(buffer + DATA_SIZE), sum = Get32(buffer);
        at += header;
        if (w->length - at < size || !Read(w, buffer + header, size)) return false;
        at += size;
        // The sum covers the data, then the header behind its own field.
        if (sum && CabChecksum(buffer + 4, header - 4, CabChecksum(buffer + header, size, 0)) != sum) return false;
    }
    return true;
}

static bool WholeCabinet(Walk *w, EntryCheck check, void *context)
{
    uint8_t h[HEADER], *buffer = w->buffer;
    if (!ReadAt(w, 0, h, HEADER)) return false;
    uint32_t flags = Get16(h + FLAGS);
    if (Get32(h) != 0x4643534D || Get16(h + VERSION) != 0x0103 || (flags & (PREV_CABINET | NEXT_CABINET)))
        return false;
    uint32_t length = w->length = Get32(h + CAB_LENGTH);
    if (!WholeFile(w)) return false;
    uint32_t at = HEADER, folderEntry = 8, dataHeader = 8;
    if (flags & RESERVE_PRESENT) {
        if (!ReadAt(w, HEADER, buffer, 4) || Get16(buffer) > 60000) return false;
        at += 4 + Get16(buffer);
        folderEntry += buffer[2];
        dataHeader += buffer[3];
    }
    for (uint32_t f = Get16(h + FOLDERS); f; f--, at += folderEntry) {
        uint8_t entry[8];
        if (at > length - 8 || !ReadAt(w, (int32_t)at, entry, 8) ||
            !WholeFolder(w, Get32(entry), Get16(entry + FOLDER_BLOCKS), dataHeader))
            return false;
    }
    at = Get32(h + FILES_AT);
    for (uint32_t i = Get16(h + FILES); i; i--) {
        // An entry and its name, which ends within NAME_LIMIT bytes and
        // within the cabinet.
        if (at > length || length - at <= FILE_ENTRY) return false;
        uint32_t room = length - at < FILE_ENTRY + NAME_LIMIT ? length - at : FILE_ENTRY + NAME_LIMIT;
        if (!ReadAt(w, (int32_t)at, buffer, room)) return false;
        uint32_t end = FILE_ENTRY;
        while (end < room && buffer[end]) end++;
        if (end == room || !check(context, (const char *)buffer + FILE_ENTRY, Get32(buffer))) return false;
        at += end + 1;
    }
    return true;
}

bool CheckSetupFile(const CabIo *io, int handle, EntryCheck check, void *context)
{
    Walk w = {io, handle, (uint8_t *)io->alloc(BUFFER), 0};
    bool whole = w.buffer && WholeCabinet(&w, check, context);
    if (w.buffer) io->free(w.buffer);
    return whole;
}
