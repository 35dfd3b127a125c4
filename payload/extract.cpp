// The extraction driver: one CabCopy over the cabinet behind the setup
// image, and the decisions about each file in its notification handler.
#include "extract.h"

#include <commctrl.h>
#include <io.h>
#include <shlwapi.h>

#include "cabio.h"
#include "paths.h"
#include "../res/resource.h"

#define SHELL_EXTENSION "scrvshl.dll"
#define SHELL_EXTENSION_COPY "scrvshl2.dll"
// Output files: write only, created when missing, sequential, binary.
#define OUTPUT_FLAGS (CAB_OPEN_BINARY | CAB_OPEN_CREATE | CAB_OPEN_SEQUENTIAL | CAB_OPEN_WRITE_ONLY)

int FileCount = 0;

BOOL IsExistingFile(const char *path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Templates are the user's to change: never deleted, never replaced.
static BOOL IsTemplate(const char *name)
{
    return lstrlenA(name) >= 8 &&
           CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, name, 8, "template", 8) == CSTR_EQUAL;
}

static BOOL IsShellExtension(const char *name) { return lstrcmpiA(name, SHELL_EXTENSION) == 0; }

static BOOL DestPath(char *path, const char *name)
{
    return JoinPath(path, MAX_PATH, g_setup.DestDir, name);
}

// The progress bar. Under Wine each position set on it paints the bar at
// once, at about a millisecond, more than writing a small file takes. It is
// set to the position of the file dealt with last when a display frame's
// time has passed since it was last set, and at the end: the screen shows
// the same advance, at one drawing per frame instead of one per file.
#define FRAME_MS 16
static DWORD lastShown;
static int shownCount; // FileCount when the bar was last set

static void ShowProgress(BOOL final)
{
    DWORD now = GetTickCount();
    if (FileCount == shownCount || (!final && now - lastShown < FRAME_MS)) return;
    lastShown = now;
    shownCount = FileCount;
    SendDlgItemMessageA(g_setup.CopyPageWindow, IDC_COPY_PROGRESS, PBM_SETPOS, FileCount - 1, 0);
}

// The file's place in DestDir, or -1 when it cannot be written (a name that
// would leave the folder never reaches the file system); 0 skips a template
// that exists already.
static int BeginFile(const char *name)
{
    if (!IsPlainEntryName(name)) return -1;
    char path[MAX_PATH];
    int result = -1;
    BOOL template_ = IsTemplate(name);
    BOOL placed = DestPath(path, name);
    // A file in use or read-only survives its deletion; one the delete did
    // not find needs no second look.
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    if (placed && (template_ || (!DeleteFileA(path) && GetLastError() != ERROR_FILE_NOT_FOUND)))
        attributes = GetFileAttributesA(path);
    BOOL exists = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (exists) {
        if (IsShellExtension(name)) {
            // Loaded by someone: the new copy waits under a second name
            // until the restart replaces the old one.
            placed = DestPath(path, SHELL_EXTENSION_COPY);
            g_setup.ShellExtInUse = 1;
            attributes = GetFileAttributesA(path);
            exists = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
        }
        if (template_) {
            result = 0;
            placed = FALSE;
        }
    }
    // A read-only file that survived its deletion is not to be written.
    // Windows refuses such an open by itself; Wine, run as root, does not.
    if (placed && exists && (attributes & FILE_ATTRIBUTE_READONLY)) placed = FALSE;
    if (placed) {
        result = PayloadOpen(path, OUTPUT_FLAGS, CAB_MODE_READ_WRITE);
        if (result != -1 && result != 0) g_system.PathSetDlgItemPathA(g_setup.CopyPageWindow, IDC_COPY_STATUS, name);
    }
    // The n-th file's position is n - 1 (ShowProgress).
    FileCount++;
    ShowProgress(FALSE);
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
    if (done) return 1;
    const char *name = n->text1;
    if (!IsPlainEntryName(name)) return 1;
    if (g_setup.ShellExtInUse && IsShellExtension(name)) name = SHELL_EXTENSION_COPY;
    char path[MAX_PATH];
    if (!DestPath(path, name)) return 1;
    SetFileAttributesA(path, attributes);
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

int ExtractPayload(const char *archivePath)
{
    CabError error = {};
    CabExtractor *extractor = CabCreate(&PayloadIo, 1, &error);
    if (!extractor) return 1;
    char folder[256], name[256];
    int copied = 0;
    if (SplitArchivePath(archivePath, folder, name, sizeof name)) {
        lastShown = GetTickCount() - FRAME_MS; // the first file is shown at once
        shownCount = FileCount;
        copied = CabCopy(extractor, name, folder, 0, ExtractNotify, 0, 0);
        ShowProgress(TRUE);
    }
    CabDestroy(extractor);
    return copied == 1 ? 0 : 2;
}
