// The cabinet-set switch: when a folder runs on past the end of its
// cabinet (its last block read, or a block split in two), NextCabinet
// closes the cabinet, asks the handler for the next one of the set, opens
// and checks it, reads its first folder entry (the continued folder) and
// skips the file entries whose data the previous cabinet has dealt with.
// It calls down into the reader only; the block reader and the copy loop
// call it.
#include "cab_internal.h"
#include <string.h>

static void CopyText(char *to, const char *from)
{
    size_t length = strlen(from);
    if (length > CAB_NAME_BUFFER - 1) length = CAB_NAME_BUFFER - 1;
    memcpy(to, from, length);
    to[length] = 0;
}

int NextCabinet(CabExtractor *ex, int32_t requiredType)
{
    // A cabinet that names no successor ends its folders: asking for one
    // would only send the handler after a file that does not exist.
    if (!(CabGet16(ex->header + HDR_FLAGS) & CAB_FLAG_NEXT_CABINET))
        return CabFail(ex, CAB_ERROR_CORRUPT);
    uint16_t setId = CabGet16(ex->header + HDR_SET_ID);
    // The last index a set can have names no successor either; counting on
    // would wrap to the first cabinet of the set.
    uint32_t index = (uint32_t)CabGet16(ex->header + HDR_CABINET_INDEX) + 1;
    if (index > 0xFFFF) return CabFail(ex, CAB_ERROR_CORRUPT);
    int32_t attemptError = 0;
    for (;;) {
        CabNotification *n = NewNotification(ex);
        n->text1 = ex->nextCabinet;
        n->text2 = ex->nextDisk;
        n->text3 = ex->cabinetPath;
        n->setId = setId;
        n->cabinetIndex = (uint16_t)index;
        n->error = attemptError;
        int failedClose = 0;
        if (ex->dataHandle != -1 && ex->close(ex->dataHandle) != 0) failedClose = 1;
        ex->dataHandle = -1;
        if (ex->dirHandle != -1 && ex->close(ex->dirHandle) != 0) failedClose = 1;
        ex->dirHandle = -1;
        if (failedClose) return CabFail(ex, CAB_ERROR_CORRUPT);
        if (ex->notify(CAB_NOTIFY_CABINET_NEEDED, n) == -1) return CabFail(ex, CAB_ERROR_ABORTED);
        // The handler may have rewritten the name in place; open what it left.
        char name[CAB_NAME_BUFFER];
        CopyText(name, ex->nextCabinet);
        ForgetMarks(ex); // they describe a folder of the cabinet being left
        int rc = OpenCabinet(ex, name, setId, (int32_t)index);
        if (rc == 0) rc = ReadFolderEntry(ex, 0, requiredType);
        if (rc == 0) break;
        if (rc == CAB_ERROR_ABORTED) return rc;
        attemptError = rc;
    }
    ex->skipCount++;
    while (ex->skipCount > 0) {
        // The entries to skip must be in the new cabinet's file table. The
        // count is cFiles, unsigned: only 0 means none are left.
        if ((uint16_t)ex->filesLeft == 0) return CabFail(ex, CAB_ERROR_CORRUPT);
        ex->filesLeft--;
        ex->skipCount--;
        if (int rc = ReadFileEntry(ex)) return rc;
    }
    ex->continuationMode = 1;
    return 0;
}
