// What the integration modules share among themselves (and with their probe
// under Wine). 8-bit Win32 calls throughout.
#ifndef INTEGRATION_STEPS_H
#define INTEGRATION_STEPS_H

#include "../shell/services.h"

// ---- registry.cpp -----------------------------------------------------------
#define KEY_SETTINGS 0x2001F // read access with the rights to set values and create subkeys
// A key under HKEY_LOCAL_MACHINE created when missing, non-volatile, opened
// with KEY_SETTINGS; null when it cannot be had. The settings key
// (COMMON_KEY_PATH) and the uninstall entry are opened so.
HKEY CreateSettingsKey(const char *path);
HKEY OpenCommonKey(void);
void SetTextValue(HKEY key, const char *name, DWORD type, const char *text); // its zero counted
void SetNumberValue(HKEY key, const char *name, DWORD number);               // REG_DWORD

// ---- shortcuts.cpp ----------------------------------------------------------
struct ShellFolders {
    char Programs[MAX_PATH];
    char Desktop[MAX_PATH];
    char SendTo[MAX_PATH];
    char Startup[MAX_PATH];
};
// The "Shell Folders" values, all users' first; where both are missing or
// empty, the shell's folder of the same kind.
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
