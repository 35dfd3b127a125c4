// What the integration modules share among themselves (and with their probe
// under Wine). 8-bit Win32 calls throughout.
#ifndef INTEGRATION_STEPS_H
#define INTEGRATION_STEPS_H

#include "../shell/services.h"

// ---- common_key.cpp ---------------------------------------------------------
// The settings key (COMMON_KEY_PATH), created when missing, non-volatile,
// read access with the rights to set values and create subkeys (0x2001F);
// null when it cannot be had.
HKEY OpenCommonKey(void);

// ---- shortcuts.cpp ----------------------------------------------------------
struct ShellFolders {
    char Programs[MAX_PATH];
    char Desktop[MAX_PATH];
    char SendTo[MAX_PATH];
    char Startup[MAX_PATH];
};
void FindShellFolders(ShellFolders *folders);
void PlaceShortcuts(const ShellFolders *folders);
HRESULT AddShortcut(const char *target, const char *linkPath, const char *description);
void RemoveShortcut(const char *linkPath);

// ---- associations.cpp -------------------------------------------------------
void RegisterViewSource(void);  // IEView
void RegisterHtmlEditor(void);  // IEEditor
void AssociateTextFiles(void);  // Associate on
BOOL DeleteKeyTree(HKEY root, const char *subKey);

// ---- register.cpp -----------------------------------------------------------
void UnregisterServer(const char *libraryPath);

// ---- restart.cpp ------------------------------------------------------------
#define SAME_BUILD_WINDOW 72000000000ULL // two hours in 100 ns units, inclusive
// TRUE when a source of the pending-operations list (pairs of zero-ended
// strings, ended by an empty one) contains part; never reads past size.
BOOL PendingHasSource(const char *data, DWORD size, const char *part);
BYTE *ReadRegValue(HKEY key, const char *name, DWORD *size); // GlobalFree it

#endif
