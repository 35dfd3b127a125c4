// Making sure of a destination folder, and the shell's folder-browse dialog.
#include "pages.h"
#include "../res/resource.h"
#include <shlobj.h>

// Checks that a destination folder can be entered, creating its levels if needed, and lets the
// user pick one in the shell's dialog. Success also leaves the process with that folder as its
// current directory. Environment variables are expanded only in a working copy: the caller's text
// keeps them and gains a closing backslash, for which it needs room.
static BOOL EnsureFolder(char *folder)
{
    if (folder[0] == 0)
        return FALSE;
    char work[268];
    DWORD needed = ExpandEnvironmentStringsA(folder, work, sizeof work);
    // The count includes the terminator; a larger one means the text did not fit.
    if (needed == 0 || needed > sizeof work)
        return FALSE;
    int length = lstrlenA(work);
    if (length < 3 || length >= 200)
        return FALSE;
    BOOL endedWithBackslash = work[length - 1] == '\\';
    if (!endedWithBackslash) {
        work[length++] = '\\';
        work[length] = 0;
    }
    if (!SetCurrentDirectoryA(work)) {
        // Create each level in turn; a level that exists (or a drive) fails
        // harmlessly. The trailing backslash makes the last level one too.
        for (int i = 0; i < length; i++) {
            // "C:\A\B\" is cut in turn to "C:", "C:\A" and "C:\A\B".
            if (work[i] == '\\' || work[i] == '/') {
                work[i] = 0;
                CreateDirectoryA(work, 0);
                work[i] = '\\';
            }
        }
        // This second try decides the outcome, as the results of the creations are ignored.
        if (!SetCurrentDirectoryA(work))
            return FALSE;
    }
    if (!endedWithBackslash)
        lstrcatA(folder, "\\");
    return TRUE;
}

BOOL EnsureDestFolder(HWND owner, char *folder)
{
    if (EnsureFolder(folder))
        return TRUE;
    MsgBoxArg(owner, IDS_FOLDER_UNAVAILABLE, MB_OK | MB_ICONWARNING, folder);
    return FALSE;
}

static int CALLBACK BrowseCallback(HWND dialog, UINT event, LPARAM lParam, LPARAM data)
{
    if (event == BFFM_INITIALIZED) {
        const char *start = (const char *)data;
        if (start[0])
            SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, (LPARAM)start);
    } else if (event == BFFM_SELCHANGED) {
        char path[MAX_PATH];
        // Items without a file system path show an empty status line.
        if (!g_system.SHGetPathFromIDListA((LPCITEMIDLIST)lParam, path))
            path[0] = 0;
        SendMessageA(dialog, BFFM_SETSTATUSTEXTA, 0, (LPARAM)path);
    }
    return 0;
}

BOOL PickFolder(char *path, HWND owner, const char *title)
{
    IMalloc *allocator;
    if (FAILED(g_system.SHGetMalloc(&allocator)))
        return FALSE;
    BROWSEINFOA browse;
    ZeroMemory(&browse, sizeof browse);
    browse.hwndOwner = owner;
    browse.pszDisplayName = path;
    browse.lpszTitle = title;
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT | BIF_NEWDIALOGSTYLE;
    browse.lpfn = BrowseCallback;
    // path serves as start folder and result, so it must hold MAX_PATH characters.
    browse.lParam = (LPARAM)path;
    BOOL chosen = FALSE;
    LPITEMIDLIST item = g_system.SHBrowseForFolderA(&browse);
    if (item) {
        chosen = g_system.SHGetPathFromIDListA(item, path);
        // The shell allocated the item list, so its own allocator must free it.
        allocator->Free(item);
    }
    allocator->Release();
    return chosen;
}
