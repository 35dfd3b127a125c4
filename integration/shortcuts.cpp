// Shortcuts in the shell folders and the LinkList that records them.
//
// Every shortcut file the setup creates is entered in the Common key as
// "Link0", "Link1", ... (dense: the list ends at the first value that cannot
// be read or is empty), so that the uninstaller knows what to remove.
#include "integration.h"
#include "steps.h"
#include "../payload/paths.h"
#include <shlobj.h>

static const char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The shell's link object and its interfaces, spelt out here so that the
// image needs no GUID library.
static const GUID kShellLinkClass = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const GUID kShellLinkA = {0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const GUID kPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// A registry text into a MAX_PATH buffer, always zero-ended; empty on failure.
static BOOL ReadText(HKEY key, const char *name, char *text)
{
    DWORD size = MAX_PATH;
    if (RegQueryValueExA(key, name, 0, 0, (BYTE *)text, &size) != ERROR_SUCCESS) {
        text[0] = 0;
        return FALSE;
    }
    text[size < MAX_PATH ? size : MAX_PATH - 1] = 0;
    return TRUE;
}

// A folder the legacy key does not name (folder redirection, a new profile)
// comes from the shell itself, the all-users one first as in the key.
static void FindMissingFolder(char *folder, int commonId, int userId)
{
    if (!folder[0] && !FindSpecialFolder(commonId, folder)) FindSpecialFolder(userId, folder);
}

void FindShellFolders(ShellFolders *folders)
{
    folders->Programs[0] = folders->Desktop[0] = folders->SendTo[0] = folders->Startup[0] = 0;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kShellFoldersKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        ReadText(key, "Common Programs", folders->Programs);
        ReadText(key, "Common Desktop", folders->Desktop);
        ReadText(key, "Common Startup", folders->Startup);
        RegCloseKey(key);
    }
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kShellFoldersKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        if (!folders->Programs[0]) ReadText(key, "Programs", folders->Programs);
        if (!folders->Desktop[0]) ReadText(key, "Desktop", folders->Desktop);
        ReadText(key, "SendTo", folders->SendTo);
        if (!folders->Startup[0]) ReadText(key, "Startup", folders->Startup);
        RegCloseKey(key);
    }
    FindMissingFolder(folders->Programs, CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS);
    FindMissingFolder(folders->Desktop, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY);
    FindMissingFolder(folders->SendTo, CSIDL_SENDTO, CSIDL_SENDTO);
    FindMissingFolder(folders->Startup, CSIDL_COMMON_STARTUP, CSIDL_STARTUP);
}

static void LinkName(char *name, int index) { wsprintfA(name, "Link%d", index); }

// Index at which the search of the list stopped: the entry equal to path
// (*found set) or the first one that cannot be read or is empty.
static int FindLink(HKEY key, const char *path, BOOL *found)
{
    char name[16], value[MAX_PATH];
    for (int index = 0;; index++) {
        LinkName(name, index);
        if (!ReadText(key, name, value) || !value[0]) {
            *found = FALSE;
            return index;
        }
        if (lstrcmpiA(value, path) == 0) {
            *found = TRUE;
            return index;
        }
    }
}

static void AddToLinkList(const char *linkPath)
{
    HKEY key = OpenCommonKey();
    if (!key) return;
    BOOL found;
    int index = FindLink(key, linkPath, &found);
    if (!found) {
        char name[16];
        LinkName(name, index);
        SetTextValue(key, name, REG_SZ, linkPath);
    }
    RegCloseKey(key);
}

HRESULT AddShortcut(const char *target, const char *linkPath, const char *description)
{
    IShellLinkA *link;
    HRESULT result = g_system.CoCreateInstance(kShellLinkClass, 0, CLSCTX_INPROC_SERVER, kShellLinkA, (void **)&link);
    if (FAILED(result)) return result;
    link->SetPath(target);
    link->SetDescription(description);
    IPersistFile *file;
    result = link->QueryInterface(kPersistFile, (void **)&file);
    if (FAILED(result)) {
        link->Release();
        return result;
    }
    WCHAR widePath[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, linkPath, -1, widePath, MAX_PATH)) widePath[0] = 0;
    result = file->Save(widePath, TRUE);
    file->Release();
    // Entered even when the save failed: the list names what the setup tried
    // to place, and removing a missing file later is harmless.
    AddToLinkList(linkPath);
    link->Release();
    return result;
}

void RemoveShortcut(const char *linkPath)
{
    if (!DeleteFileA(linkPath)) return;
    HKEY key = OpenCommonKey();
    if (!key) return;
    BOOL found;
    int index = FindLink(key, linkPath, &found);
    if (found) {
        // Move every later entry down by one; the last index goes.
        char name[16], value[MAX_PATH];
        for (int next = index + 1;; next++) {
            LinkName(name, next);
            BOOL moved = ReadText(key, name, value);
            LinkName(name, next - 1);
            if (!moved) {
                RegDeleteValueA(key, name);
                break;
            }
            SetTextValue(key, name, REG_SZ, value);
        }
    }
    RegCloseKey(key);
}

// One row of the shortcut step: the older version's link goes first, then
// the option decides. A folder too long to take the link name is skipped.
static void PlaceShortcut(const char *folder, DWORD flag, const char *program, BOOL removeWhenOff)
{
    char link[MAX_PATH], target[MAX_PATH];
    if (!folder[0] || !JoinPath(link, sizeof link, folder, "\\Scrivlet v3.lnk")) return;
    RemoveShortcut(link);
    JoinPath(link, sizeof link, folder, "\\Scrivlet.lnk");
    if (flag) {
        if (JoinPath(target, sizeof target, g_setup.DestDir, program)) AddShortcut(target, link, "Scrivlet");
    } else if (removeWhenOff) {
        RemoveShortcut(link);
    }
}

void PlaceShortcuts(const ShellFolders *folders)
{
    PlaceShortcut(folders->Programs, g_setup.ProgramShortcut, "SCRIVLET.EXE", FALSE);
    PlaceShortcut(folders->Desktop, g_setup.DesktopShortcut, "SCRIVLET.EXE", FALSE);
    PlaceShortcut(folders->SendTo, g_setup.SendToShortcut, "SCRIVLET.EXE", TRUE);
    PlaceShortcut(folders->Startup, g_setup.TrayIcon, "SCRVTRAY.EXE", TRUE);
}
