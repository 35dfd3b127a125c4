// The extraction driver: one CabCopy over the cabinet behind the setup
// image. Its notification handler asks the file system what FilePlan
// (file_plan.cpp) needs to decide about each file, carries out the plan,
// stamps each written file and reports the progress to the copy page.
#include "extract.h"
#include "extract_internal.h"

#include <io.h>

#include "../shell/services.h"
#include "cabio.h"
#include "file_plan.h"
#include "paths.h"

// Output files: write only, created when missing, sequential, binary.
#define OUTPUT_FLAGS (CAB_OPEN_BINARY | CAB_OPEN_CREATE | CAB_OPEN_SEQUENTIAL | CAB_OPEN_WRITE_ONLY)

int FileCount = 0;

static int Look(const char *path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return PLACE_FREE;
    return attributes & FILE_ATTRIBUTE_READONLY ? PLACE_READ_ONLY_FILE : PLACE_FILE;
}

static bool Remove(const char *path) { return DeleteFileA(path) || GetLastError() == ERROR_FILE_NOT_FOUND; }

static const FileSystemCalls FileSystem = {Remove, Look};

BOOL IsExistingFile(const char *path) { return Look(path) != PLACE_FREE; }

// The copy page's progress, for the one extraction running.
static ExtractProgress progress;

// The adapter's write; between the writes of a long file the page may draw
// what waits for its frame.
static int32_t WriteAndShow(int handle, const void *buffer, uint32_t count)
{
    progress(0, FileCount - 1);
    return PayloadWrite(handle, buffer, count);
}

// The adapter's functions with that write, made by the compiler.
static constexpr CabIo WritingThrough(CabIo io, CabWriteFn write)
{
    io.write = write;
    return io;
}
static constexpr CabIo ExtractIo = WritingThrough(PayloadIo, WriteAndShow);

// The plan of the file begun last. The engine writes and closes one file
// before it begins the next, so at the close notification of a written
// file it holds that file's path. (With -fdata-sections mingw would give
// it a section of its own that takes room in the file.)
static FilePlan plan __attribute__((section(".bss")));

// The file's descriptor in DestDir, -1 when it cannot be written (the plan
// says why), 0 for an existing template, which is kept.
static int BeginFile(const char *name)
{
    if (!PlanFile(&plan, g_setup.DestDir, name, &FileSystem)) return -1;
    if (plan.shellExtInUse) g_setup.ShellExtInUse = 1;
    int result = plan.action == FILE_SKIP ? 0 : -1;
    if (plan.action == FILE_WRITE) result = PayloadOpen(plan.path, OUTPUT_FLAGS, CAB_MODE_READ_WRITE);
    // The n-th file's position is n - 1; only a file being written shows its name.
    FileCount++;
    progress(result != -1 && result != 0 ? name : 0, FileCount - 1);
    return result;
}

// SetFileInformationByHandle (Windows Vista and later, and Wine), looked up
// at run time so that the setup still starts where it is missing.
typedef BOOL(WINAPI *SetInformationByHandle)(HANDLE, int, void *, DWORD);
struct BasicInformation { // FILE_BASIC_INFO; a zero time leaves that time alone
    LARGE_INTEGER creation, access, write, change;
    DWORD attributes;
};
#define FILE_BASIC_INFO_CLASS 0

// The written file gets the cabinet's time stamp (MS-DOS local time, stored
// as UTC) as its creation and last-write time, and its attributes. Both go
// through the handle the file was written with, its writes all done, in one
// call: by path, each costs an open and a close of the file once more (a
// fifth of a millisecond per file under Wine). Where that call is missing
// or fails, the time goes through the handle and the attributes by path.
static int EndFile(CabNotification *n)
{
    if (n->output == -1) return 1;
    static SetInformationByHandle setInformation =
        (SetInformationByHandle)(void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetFileInformationByHandle");
    HANDLE file = (HANDLE)_get_osfhandle(n->output);
    FILETIME local, utc;
    BasicInformation info = {};
    BOOL stamped = DosDateTimeToFileTime(n->date, n->time, &local) && LocalFileTimeToFileTime(&local, &utc);
    if (stamped) {
        info.write.LowPart = utc.dwLowDateTime;
        info.write.HighPart = (LONG)utc.dwHighDateTime;
        info.creation = info.write;
    }
    info.attributes = n->attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                       FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    DWORD attributes = info.attributes;
    if (!info.attributes) info.attributes = FILE_ATTRIBUTE_NORMAL; // 0 would leave them alone
    BOOL done = file != INVALID_HANDLE_VALUE && setInformation &&
                setInformation(file, FILE_BASIC_INFO_CLASS, &info, sizeof info);
    if (!done && stamped && file != INVALID_HANDLE_VALUE) SetFileTime(file, &utc, 0, &utc);
    PayloadClose(n->output);
    if (!done) SetFileAttributesA(plan.path, attributes);
    return 1;
}

int ExtractNotify(int kind, CabNotification *notification)
{
    switch (kind) {
    case CAB_NOTIFY_FILE_BEGIN:
        return BeginFile(notification->text1);
    case CAB_NOTIFY_FILE_END:
        return EndFile(notification);
    case CAB_NOTIFY_CABINET_NEEDED:
        // The payload is one cabinet. A damaged one that names a next cabinet
        // gets one attempt; answering 0 after a failed attempt would have the
        // engine retry for ever.
        return notification->error ? -1 : 0;
    default:
        return 0; // go on; a partial file is skipped
    }
}

int ExtractPayload(const char *archivePath, ExtractProgress show)
{
    CabError error = {};
    CabExtractor *extractor = CabCreate(&ExtractIo, 1, &error);
    if (!extractor) return 1;
    char folder[256], name[256];
    int copied = 0;
    progress = show;
    if (SplitArchivePath(archivePath, folder, name, sizeof name))
        copied = CabCopy(extractor, name, folder, 0, ExtractNotify, 0, 0);
    CabDestroy(extractor);
    return copied == 1 ? 0 : 2;
}
