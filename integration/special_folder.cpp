// The shell's own folders by their CSIDL_ ids: the wizard's program-files
// proposal, the user's Documents, the shortcut folders the legacy key does
// not name.
#include "integration.h"
#include "steps.h"

typedef BOOL(WINAPI *SpecialFolderPath)(HWND, LPSTR, int, BOOL);

BOOL FindSpecialFolder(int folderId, char *path)
{
    // SHGetSpecialFolderPathA is looked up at run time; a system without
    // shell32 must not show the loader's box.
    UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE shell = LoadSystemLibrary("shell32.dll");
    SetErrorMode(previous);
    BOOL found = FALSE;
    if (shell) {
        SpecialFolderPath find = (SpecialFolderPath)(void *)GetProcAddress(shell, "SHGetSpecialFolderPathA");
        found = find && find(0, path, folderId, FALSE);
        FreeLibrary(shell);
    }
    if (!found) path[0] = 0;
    return path[0] != 0;
}
