// The copy loop: walks the file entries of a cabinet, asks the handler
// about each, selects the folder of an accepted file and writes its bytes
// from the folder's decoded blocks. The top of the engine: it calls the
// reader, the block reader, the set switch, the restarts and the dispatch,
// and none of them calls back into it.
#include "cab_internal.h"
#include <string.h>

// CabCopy has checked that the path fits cabinetPath.
static void SetCabinetPath(CabExtractor *ex, const char *path)
{
    memcpy(ex->cabinetPath, path, strlen(path) + 1);
}

static void CloseCabinet(CabExtractor *ex)
{
    if (ex->dirHandle != -1) ex->close(ex->dirHandle);
    if (ex->dataHandle != -1) ex->close(ex->dataHandle);
    ex->dirHandle = -1;
    ex->dataHandle = -1;
}

static uint16_t EntryFolder(CabExtractor *ex) { return CabGet16(ex->fileEntry + FILE_FOLDER); }

static void FillFileNotification(CabExtractor *ex)
{
    CabNotification *n = NewNotification(ex);
    n->size = (int32_t)CabGet32(ex->fileEntry + FILE_SIZE);
    n->text1 = ex->fileName;
    n->text2 = ex->prevCabinet;
    n->text3 = ex->prevDisk;
    n->date = CabGet16(ex->fileEntry + FILE_DATE);
    n->time = CabGet16(ex->fileEntry + FILE_TIME);
    n->attributes = CabGet16(ex->fileEntry + FILE_ATTRIBS);
    n->folderIndex = EntryFolder(ex);
}

static int Enumerate(CabExtractor *ex)
{
    int32_t position = ex->seek(ex->dirHandle, 0, CAB_SEEK_CUR);
    if (position == -1) return CabFail(ex, CAB_ERROR_CORRUPT);
    CabNotification *n = NewNotification(ex);
    n->size = position;
    n->setId = CabGet16(ex->header + HDR_SET_ID);
    n->folderIndex = (uint16_t)ex->filesLeft;
    if (ex->notify(CAB_NOTIFY_DIRECTORY, n) == -1) return CabFail(ex, CAB_ERROR_ABORTED);
    ex->filesLeft = (int16_t)n->folderIndex;
    if (ex->filesLeft == 0) return 0;
    if (n->size != position && ex->seek(ex->dirHandle, n->size, CAB_SEEK_SET) == -1)
        return CabFail(ex, CAB_ERROR_ABORTED);
    return 0;
}

// The folder an iFolder value of this cabinet stands for.
static int32_t EntryFolderIndex(CabExtractor *ex, uint16_t folder)
{
    if (folder == CAB_FOLDER_CONTINUED_TO_NEXT || folder == CAB_FOLDER_CONTINUED_PREV_AND_NEXT)
        return (int32_t)CabGet16(ex->header + HDR_FOLDERS) - 1;
    return folder;
}

static int SelectFolder(CabExtractor *ex, uint16_t folder)
{
    if (ex->continuationMode) return 0;
    int32_t f = EntryFolderIndex(ex, folder);
    if (f == ex->currentFolder) return 0;
    if (int rc = ResetDecoder(ex)) return rc;
    if (int rc = ReadFolderEntry(ex, f, -1)) return rc;
    if (int rc = NextBlock(ex)) return rc;
    ex->blockStart = 0;
    return 0;
}

// Writes the bytes of the current entry and hands the file back.
static int WriteFileData(CabExtractor *ex)
{
    uint32_t left = CabGet32(ex->fileEntry + FILE_SIZE);
    uint32_t position = CabGet32(ex->fileEntry + FILE_FOLDER_START);
    if (left == 0) return 0;
    if (ex->continuationMode) {
        // The data in hand lies behind the file's start, and the folder
        // cannot be started again from this cabinet.
        if (ex->blockStart > position) return CabFail(ex, CAB_ERROR_CORRUPT);
    } else {
        int32_t f = EntryFolderIndex(ex, EntryFolder(ex));
        if (f == ex->currentFolder ? ex->blockStart > position : f == ex->markFolder) {
            if (int rc = RestartFolder(ex, f, position)) return rc;
        }
    }
    if (int rc = SelectFolder(ex, EntryFolder(ex))) return rc;
    while (left > 0) {
        // position >= blockStart holds here and after every block.
        while (position - ex->blockStart >= CabGet16(ex->dataHeader + DATA_UNCOMPRESSED)) {
            if (int rc = NextBlock(ex)) return rc;
        }
        uint32_t inBlock = position - ex->blockStart;
        uint32_t count = CabGet16(ex->dataHeader + DATA_UNCOMPRESSED) - inBlock;
        if (count > left) count = left;
        if (ex->write(ex->outputHandle, ex->outputBuffer + inBlock, count) != (int32_t)count)
            return CabFail(ex, CAB_ERROR_OUTPUT);
        position += count;
        left -= count;
    }
    return 0;
}

static int ExtractFile(CabExtractor *ex)
{
    int rc = WriteFileData(ex);
    if (rc == 0) {
        CabNotification *n = NewNotification(ex);
        uint16_t attributes = CabGet16(ex->fileEntry + FILE_ATTRIBS);
        n->size = (attributes & CAB_ATTRIB_RUN) ? 1 : 0;
        n->text1 = ex->fileName;
        n->output = ex->outputHandle;
        n->date = CabGet16(ex->fileEntry + FILE_DATE);
        n->time = CabGet16(ex->fileEntry + FILE_TIME);
        n->attributes = (uint16_t)(attributes & ~CAB_ATTRIB_RUN);
        n->folderIndex = EntryFolder(ex);
        int answer = ex->notify(CAB_NOTIFY_FILE_END, n);
        if (answer == -1) {
            rc = CabFail(ex, CAB_ERROR_ABORTED);
        } else {
            ex->outputHandle = -1; // the handler has taken the handle
            return answer == 0 ? CabFail(ex, CAB_ERROR_OUTPUT) : 0;
        }
    }
    if (ex->outputHandle != -1) ex->close(ex->outputHandle);
    ex->outputHandle = -1;
    return rc;
}

// One file entry, read and acted on as its folder index and the mode say.
static int CopyEntry(CabExtractor *ex)
{
    if (int rc = ReadFileEntry(ex)) return rc;
    FillFileNotification(ex);
    uint16_t folder = EntryFolder(ex);
    int fromPrevious = folder == CAB_FOLDER_CONTINUED_FROM_PREV || folder == CAB_FOLDER_CONTINUED_PREV_AND_NEXT;
    int toNext = folder == CAB_FOLDER_CONTINUED_TO_NEXT || folder == CAB_FOLDER_CONTINUED_PREV_AND_NEXT;
    if (ex->continuationMode && !fromPrevious) {
        ex->filesLeft = 0; // another folder: the continued one is done
        return 0;
    }
    if (!ex->continuationMode && fromPrevious) {
        if (ex->notify(CAB_NOTIFY_FILE_CONTINUED, &ex->notification) == -1)
            return CabFail(ex, CAB_ERROR_ABORTED);
        return 0;
    }
    int answer = ex->notify(CAB_NOTIFY_FILE_BEGIN, &ex->notification);
    if (answer == -1) return CabFail(ex, CAB_ERROR_ABORTED);
    if (answer == 0) {
        if (toNext) ex->skipCount++;
        return 0;
    }
    ex->outputHandle = answer;
    return ExtractFile(ex);
}

static int CopyCabinet(CabExtractor *ex, const char *cabinetName, const char *cabinetPath)
{
    if (int rc = OpenCabinet(ex, cabinetName, 0, CAB_ANY_CABINET)) return rc;
    ex->continuationMode = 0;
    ex->currentFolder = CAB_NO_FOLDER;
    // Again: CAB_NOTIFY_CABINET_OPENED gave the handler this buffer as text3.
    SetCabinetPath(ex, cabinetPath);
    if (int rc = Enumerate(ex)) return rc;
    for (;;) {
        int16_t n = ex->filesLeft;
        ex->filesLeft--;
        if (n == 0) return 0;
        if (int rc = CopyEntry(ex)) return rc;
        if (ex->filesLeft == 0 || (ex->copyFlags & CAB_COPY_HANDLER_ORDER)) {
            if (int rc = Enumerate(ex)) return rc;
        }
    }
}

int CabCopy(CabExtractor *ex, const char *cabinetName, const char *cabinetPath, int flags,
            CabNotifyHandler notify, CabDataHook hook, void *userData)
{
    ex->copyFlags = flags;
    ex->userData = userData;
    ex->notify = notify;
    ex->hook = hook;
    ex->skipCount = 0;
    ex->continuationMode = 0;
    ex->currentFolder = CAB_NO_FOLDER;
    ex->outputHandle = -1;
    ForgetMarks(ex);
    ex->blocksRead = 0;
    ex->blocksDecoded = 0;
    int rc;
    // A path that cannot be held whole would make every name wrong.
    if (strlen(cabinetPath) > CAB_NAME_BUFFER - 1) {
        rc = CabFail(ex, CAB_ERROR_OPEN_FAILED);
    } else {
        SetCabinetPath(ex, cabinetPath);
        rc = CopyCabinet(ex, cabinetName, cabinetPath);
    }
    CloseCabinet(ex);
    return rc == 0 ? 1 : 0;
}
