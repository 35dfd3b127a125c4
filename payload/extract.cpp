// The extraction driver: one CabCopy over the cabinet behind the setup
// image, and the decisions about each file in its notification handler.
#include "extract.h"

#include <commctrl.h>
#include <io.h>
#include <shlwapi.h>

#include "cabio.h"
#include "paths.h"
#include "../res/resource.h"

#define STATUS_LINE IDC_COPY_STATUS
#define PROGRESS_BAR IDC_COPY_PROGRESS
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
    if (placed && !template_) DeleteFileA(path); // a file in use or read-only survives
    if (placed && IsExistingFile(path)) {
        if (IsShellExtension(name)) {
            // Loaded by someone: the new copy waits under a second name
            // until the restart replaces the old one.
            placed = DestPath(path, SHELL_EXTENSION_COPY);
            g_setup.ShellExtInUse = 1;
        }
        if (template_) {
            result = 0;
            placed = FALSE;
        }
    }
    // A read-only file that survived its deletion is not to be written.
    // Windows refuses such an open by itself; Wine, run as root, does not.
    if (placed && IsExistingFile(path) && (GetFileAttributesA(path) & FILE_ATTRIBUTE_READONLY))
        placed = FALSE;
    if (placed) {
        result = PayloadOpen(path, OUTPUT_FLAGS, CAB_MODE_READ_WRITE);
        if (result != -1 && result != 0) g_system.PathSetDlgItemPathA(g_setup.CopyPageWindow, STATUS_LINE, name);
    }
    SendDlgItemMessageA(g_setup.CopyPageWindow, PROGRESS_BAR, PBM_SETPOS, FileCount, 0);
    FileCount++;
    return result;
}

// The written file gets the cabinet's time stamp (MS-DOS local time, stored
// as UTC) as its creation and last-write time, and its attributes. The time
// goes through the handle the file was written with, its writes all done:
// opening the file once more for it cost a quarter of a millisecond per
// file under Wine.
static int EndFile(CabNotification *n)
{
    if (n->output == -1) return 1;
    HANDLE file = (HANDLE)_get_osfhandle(n->output);
    FILETIME local, utc;
    if (file != INVALID_HANDLE_VALUE && DosDateTimeToFileTime(n->date, n->time, &local) &&
        LocalFileTimeToFileTime(&local, &utc))
        SetFileTime(file, &utc, 0, &utc);
    PayloadClose(n->output);
    const char *name = n->text1;
    if (!IsPlainEntryName(name)) return 1;
    if (g_setup.ShellExtInUse && IsShellExtension(name)) name = SHELL_EXTENSION_COPY;
    char path[MAX_PATH];
    if (!DestPath(path, name)) return 1;
    SetFileAttributesA(path, n->attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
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
    if (SplitArchivePath(archivePath, folder, name, sizeof name))
        copied = CabCopy(extractor, name, folder, 0, ExtractNotify, 0, 0);
    CabDestroy(extractor);
    return copied == 1 ? 0 : 2;
}
