// Cabinet header and directory: opening a cabinet on its two streams,
// the header with its reserve fields and set names, file entries read one
// after another from the directory stream, folder entries by index through
// the data stream. Calls the dispatch (a folder entry makes its method
// current) and the error record.
#include "cab_internal.h"
#include <string.h>

// Reads exactly count bytes; anything else is the given failure.
static int ReadExact(CabExtractor *ex, int handle, void *buffer, uint32_t count, int failure)
{
    if (ex->read(handle, buffer, count) != (int32_t)count) return CabFail(ex, failure);
    return 0;
}

// Allocates a record of the given size once, cleared so that no field is
// ever read before the cabinet has filled it.
static uint8_t *AllocCleared(CabExtractor *ex, uint32_t size)
{
    uint8_t *block = (uint8_t *)ex->alloc(size);
    if (block) memset(block, 0, size);
    return block;
}

// The reserve fields fix the three reserve sizes of this context: the
// first cabinet that shows them decides, later cabinets must agree.
static int ReadReserve(CabExtractor *ex, int32_t *folderReserve, int32_t *dataReserve)
{
    *folderReserve = 0;
    *dataReserve = 0;
    if (!(CabGet16(ex->header + HDR_FLAGS) & CAB_FLAG_RESERVE_PRESENT)) return 0;
    uint8_t fields[4];
    if (int rc = ReadExact(ex, ex->dirHandle, fields, 4, CAB_ERROR_NOT_CABINET)) return rc;
    int32_t headerReserve = CabGet16(fields);
    *folderReserve = fields[2];
    *dataReserve = fields[3];
    // The format allows at most 60000 bytes; 0xFFFF would also read as
    // "not yet known" here.
    if (headerReserve > 60000) return CabFail(ex, CAB_ERROR_NOT_CABINET);
    if (ex->headerReserveSize == CAB_UNKNOWN_SIZE) {
        ex->headerReserveSize = headerReserve;
        if (headerReserve != 0) {
            ex->headerReserve = (uint8_t *)ex->alloc((uint32_t)headerReserve);
            if (!ex->headerReserve) {
                ex->headerReserveSize = CAB_UNKNOWN_SIZE;
                return CabFail(ex, CAB_ERROR_NO_MEMORY);
            }
        }
    } else if (headerReserve != ex->headerReserveSize) {
        // Reading the first cabinet's size here would misplace every name
        // and entry behind the area; refuse as for the other two sizes.
        return CabFail(ex, CAB_ERROR_RESERVE_SIZE);
    }
    if (ex->headerReserveSize != 0)
        return ReadExact(ex, ex->dirHandle, ex->headerReserve, (uint32_t)ex->headerReserveSize,
                         CAB_ERROR_NOT_CABINET);
    return 0;
}

// Folder entries and data headers are sized once per context.
static int FixRecordSize(CabExtractor *ex, uint8_t **record, int32_t *recordSize, int32_t size)
{
    if (*record) return size == *recordSize ? 0 : CabFail(ex, CAB_ERROR_RESERVE_SIZE);
    *record = AllocCleared(ex, (uint32_t)size);
    if (!*record) return CabFail(ex, CAB_ERROR_NO_MEMORY);
    *recordSize = size;
    return 0;
}

// One NUL-terminated name of at most limit - 1 characters. Only the bytes
// actually read count: a short read near the end of the file must not let
// stale bytes of the buffer pass for a name or its terminator.
static int ReadName(CabExtractor *ex, char *buffer, int limit)
{
    int32_t start = ex->seek(ex->dirHandle, 0, CAB_SEEK_CUR);
    if (start == -1) return CabFail(ex, CAB_ERROR_CORRUPT);
    int32_t got = ex->read(ex->dirHandle, buffer, (uint32_t)limit);
    if (got <= 0) return CabFail(ex, CAB_ERROR_CORRUPT);
    if (got > limit) got = limit;
    int32_t length = 0;
    while (length < got && buffer[length] != 0) length++;
    if (length == got) return CabFail(ex, CAB_ERROR_CORRUPT);
    uint32_t behind = (uint32_t)start + (uint32_t)length + 1;
    if (behind > 0x7FFFFFFF || ex->seek(ex->dirHandle, (int32_t)behind, CAB_SEEK_SET) == -1)
        return CabFail(ex, CAB_ERROR_CORRUPT);
    return 0;
}

static int ReadNamePair(CabExtractor *ex, int present, char *first, char *second)
{
    first[0] = 0;
    second[0] = 0;
    if (!present) return 0;
    if (int rc = ReadName(ex, first, CAB_NAME_LIMIT)) return rc;
    return ReadName(ex, second, CAB_NAME_LIMIT);
}

CabNotification *NewNotification(CabExtractor *ex)
{
    CabNotification *n = &ex->notification;
    memset(n, 0, sizeof *n);
    n->userData = ex->userData;
    return n;
}

CabHookInfo *NewHookInfo(CabExtractor *ex, int32_t kind)
{
    CabHookInfo *h = &ex->hookInfo;
    memset(h, 0, sizeof *h);
    h->kind = kind;
    h->userData = ex->userData;
    return h;
}

static int JoinFullName(CabExtractor *ex, const char *name)
{
    size_t pathLength = strlen(ex->cabinetPath);
    size_t nameLength = strlen(name);
    if (pathLength + nameLength >= CAB_FULL_NAME) return CabFail(ex, CAB_ERROR_OPEN_FAILED);
    memmove(ex->fullName, ex->cabinetPath, pathLength);
    memmove(ex->fullName + pathLength, name, nameLength + 1);
    return 0;
}

int OpenCabinet(CabExtractor *ex, const char *name, uint16_t setId, int32_t cabinetIndex)
{
    if (int rc = JoinFullName(ex, name)) return rc;
    ex->dirHandle = ex->open(ex->fullName, CAB_OPEN_BINARY, CAB_MODE_READ_WRITE);
    if (ex->dirHandle == -1) return CabFail(ex, CAB_ERROR_OPEN_FAILED);
    ex->heldHeader = 0; // read from the stream of the cabinet before
    ex->dataFrontier = 0;
    ex->dataHandle = ex->open(ex->fullName, CAB_OPEN_BINARY, CAB_MODE_READ_WRITE);
    if (ex->dataHandle == -1) return CabFail(ex, CAB_ERROR_OPEN_FAILED);

    uint8_t header[CAB_HEADER_SIZE];
    if (int rc = ReadExact(ex, ex->dirHandle, header, CAB_HEADER_SIZE, CAB_ERROR_NOT_CABINET))
        return rc;
    if (memcmp(header, "MSCF", 4) != 0) return CabFail(ex, CAB_ERROR_NOT_CABINET);
    uint16_t version = CabGet16(header + HDR_VERSION);
    if (version != 0x0103) return CabFailVersion(ex, version);
    if (cabinetIndex != CAB_ANY_CABINET && (CabGet16(header + HDR_SET_ID) != setId ||
                                            CabGet16(header + HDR_CABINET_INDEX) != cabinetIndex))
        return CabFail(ex, CAB_ERROR_SET_MISMATCH);
    memcpy(ex->header, header, CAB_HEADER_SIZE);

    int32_t folderReserve, dataReserve;
    if (int rc = ReadReserve(ex, &folderReserve, &dataReserve)) return rc;
    if (int rc = FixRecordSize(ex, &ex->folderEntry, &ex->folderEntrySize, 8 + folderReserve))
        return rc;
    if (int rc = FixRecordSize(ex, &ex->dataHeader, &ex->dataHeaderSize, 8 + dataReserve))
        return rc;

    uint16_t flags = CabGet16(ex->header + HDR_FLAGS);
    if (int rc = ReadNamePair(ex, flags & CAB_FLAG_PREV_CABINET, ex->prevCabinet, ex->prevDisk))
        return rc;
    if (int rc = ReadNamePair(ex, flags & CAB_FLAG_NEXT_CABINET, ex->nextCabinet, ex->nextDisk))
        return rc;

    ex->folderTablePos = ex->seek(ex->dirHandle, 0, CAB_SEEK_CUR);
    if (ex->folderTablePos == -1) return CabFail(ex, CAB_ERROR_CORRUPT);
    if (ex->seek(ex->dirHandle, (int32_t)CabGet32(ex->header + HDR_COFF_FILES), CAB_SEEK_SET) == -1)
        return CabFail(ex, CAB_ERROR_CORRUPT);
    ex->filesLeft = (int16_t)CabGet16(ex->header + HDR_FILES);

    CabNotification *n = NewNotification(ex);
    n->text1 = ex->nextCabinet;
    n->text2 = ex->nextDisk;
    n->text3 = ex->cabinetPath;
    n->setId = CabGet16(ex->header + HDR_SET_ID);
    n->cabinetIndex = CabGet16(ex->header + HDR_CABINET_INDEX);
    if (ex->notify(CAB_NOTIFY_CABINET_OPENED, n) == -1) return CabFail(ex, CAB_ERROR_ABORTED);

    if (ex->hook) {
        CabHookInfo *h = NewHookInfo(ex, CAB_HOOK_CABINET);
        h->reserve = ex->headerReserve;
        h->reserveSize = (uint16_t)(ex->headerReserveSize == CAB_UNKNOWN_SIZE ? 0 : ex->headerReserveSize);
        h->setId = CabGet16(ex->header + HDR_SET_ID);
        h->cabinetIndex = CabGet16(ex->header + HDR_CABINET_INDEX);
        if (ex->hook(h) == -1) return CabFail(ex, CAB_ERROR_ABORTED);
    }
    return 0;
}

int ReadFileEntry(CabExtractor *ex)
{
    if (int rc = ReadExact(ex, ex->dirHandle, ex->fileEntry, CAB_FILE_ENTRY_SIZE, CAB_ERROR_CORRUPT))
        return rc;
    return ReadName(ex, ex->fileName, CAB_NAME_LIMIT);
}

int ReadFolderEntry(CabExtractor *ex, int32_t index, int32_t requiredType)
{
    ex->currentFolder = index;
    // An entry naming a folder the cabinet does not have would read file
    // entries or data as a folder entry. Unsigned, so that "the last
    // folder" of a cabinet without folders (-1) is caught too.
    if ((uint32_t)index >= CabGet16(ex->header + HDR_FOLDERS)) return CabFail(ex, CAB_ERROR_CORRUPT);
    int32_t position = ex->folderTablePos + index * ex->folderEntrySize;
    if (SeekData(ex, position) == -1) return CabFail(ex, CAB_ERROR_CORRUPT);
    if (int rc = ReadExact(ex, ex->dataHandle, ex->folderEntry, (uint32_t)ex->folderEntrySize,
                           CAB_ERROR_CORRUPT))
        return rc;
    // The next folder entry follows in the stream: its first block (where it
    // has blocks here) is where this folder's blocks end. A table whose
    // folders' data is not laid out in their order is refused with it.
    ex->dataLimit = 0xFFFFFFFF;
    uint8_t next[8];
    if ((uint32_t)index + 1 < CabGet16(ex->header + HDR_FOLDERS)) {
        if (int rc = ReadExact(ex, ex->dataHandle, next, 8, CAB_ERROR_CORRUPT)) return rc;
        if (CabGet16(next + FOLDER_BLOCKS)) ex->dataLimit = CabGet32(next + FOLDER_COFF_START);
    }
    if (SeekData(ex, (int32_t)CabGet32(ex->folderEntry + FOLDER_COFF_START)) == -1)
        return CabFail(ex, CAB_ERROR_CORRUPT);
    uint16_t type = CabGet16(ex->folderEntry + FOLDER_TYPE);
    // Checked before the method is made current, which would replace the
    // decoder and the buffers the caller still needs.
    if (requiredType >= 0 && type != requiredType) return CabFail(ex, CAB_ERROR_CORRUPT);
    ex->blocksLeft = (int16_t)CabGet16(ex->folderEntry + FOLDER_BLOCKS);
    if (int rc = SelectMethod(ex, type, 1)) return rc;
    if (ex->hook) {
        CabHookInfo *h = NewHookInfo(ex, CAB_HOOK_FOLDER);
        h->reserveSize = (uint16_t)(ex->folderEntrySize - 8);
        h->reserve = h->reserveSize ? ex->folderEntry + 8 : 0;
        h->folderIndex = (uint16_t)index;
        if (ex->hook(h) == -1) return CabFail(ex, CAB_ERROR_ABORTED);
    }
    return 0;
}
