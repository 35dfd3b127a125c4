// What the shell provides to the layers below it (wizard/, payload/,
// integration/): the setup's one process-wide record, the message boxes,
// and the system libraries loaded at run time. The shell defines all of it
// (g_setup in entry.cpp, the boxes in messages.cpp, g_system in
// system_libraries.cpp); nothing here calls up into another layer.
// Windows only; 8-bit (ANSI) Win32 throughout.
#ifndef SHELL_SERVICES_H
#define SHELL_SERVICES_H

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

struct SetupState {
    char Caption[512];
    char SetupExePath[260];
    HWND MainWindow;
    WORD PendingCommand;
    BOOL ComInitialized;
    int LicenceChoice; // 0 none, 1 agreed, 2 refused
    char DestDir[260]; // as typed (at most 255) plus a trailing backslash
    DWORD DesktopShortcut, ProgramShortcut, SendToShortcut, ContextMenu;
    DWORD TrayIcon, Associate, IEView, IEEditor;
    DWORD RunNow, ShowHelp;
    BOOL Completed;
    HWND CopyPageWindow;
    BOOL CopyFailed;
    BOOL SettingsKeyOk;
    char DocumentsDir[260];
    BYTE ShellExtInUse;
};

extern SetupState g_setup;

// HKEY_LOCAL_MACHINE\Software\Tarnix\Scrivlet v3\Common: read by the wizard
// (a previous installation's folder and options), written by integration/.
#define COMMON_KEY_PATH "Software\\Tarnix\\Scrivlet v3\\Common"

// ---- messages.cpp: boxes titled with g_setup.Caption ------------------------
char *ResText(char *buffer, UINT id);                    // buffer of 512
int MsgBox(HWND owner, UINT id, UINT style);
int MsgBoxArg(HWND owner, UINT id, UINT style, const char *arg);
int MsgBoxText(HWND owner, const char *text, UINT style); // fixed texts
void SystemErrorBox(HWND owner, DWORD code);
void CentreOnScreen(HWND window);

// ---- system_libraries.cpp ---------------------------------------------------
// The system libraries beyond the image's static imports, loaded from the
// system folder at start-up and called through g_system: each library with
// its entry points, every entry point's name and type together. The list is
// expanded twice: into the fields of SystemCalls, and into the table of
// names LoadSystemLibraries walks in the same order.
#define SYSTEM_LIBRARIES(LIBRARY, CALL)                                                         \
    /* version 6 through the manifest */                                                        \
    LIBRARY("comctl32.dll",                                                                     \
            CALL(void, WINAPI, InitCommonControls, (void))                                      \
            CALL(INT_PTR, WINAPI, PropertySheetA, (LPCPROPSHEETHEADERA header)))                \
    LIBRARY("shell32.dll",                                                                      \
            CALL(LPITEMIDLIST, WINAPI, SHBrowseForFolderA, (LPBROWSEINFOA browse))              \
            CALL(BOOL, WINAPI, SHGetPathFromIDListA, (LPCITEMIDLIST item, LPSTR path))          \
            CALL(HRESULT, WINAPI, SHGetMalloc, (IMalloc **allocator)))                          \
    LIBRARY("shlwapi.dll",                                                                      \
            CALL(BOOL, WINAPI, PathSetDlgItemPathA, (HWND dialog, int id, LPCSTR path))         \
            CALL(int, WINAPIV, wnsprintfA, (LPSTR buffer, int size, LPCSTR format, ...)))       \
    LIBRARY("ole32.dll",                                                                        \
            CALL(HRESULT, WINAPI, CoInitialize, (LPVOID reserved))                              \
            CALL(void, WINAPI, CoUninitialize, (void))                                          \
            CALL(HRESULT, WINAPI, CoCreateInstance,                                             \
                 (REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID *object))) \
    LIBRARY("oleaut32.dll",                                                                     \
            CALL(HRESULT, WINAPI, LoadTypeLib, (LPCOLESTR path, ITypeLib **library))            \
            CALL(HRESULT, WINAPI, RegisterTypeLib,                                              \
                 (ITypeLib *library, LPCOLESTR path, LPCOLESTR helpFolder)))

#define SYSTEM_LIBRARY_FIELDS(library, calls) calls
#define SYSTEM_CALL_FIELD(type, convention, name, parameters) type(convention *name) parameters;
struct SystemCalls {
    SYSTEM_LIBRARIES(SYSTEM_LIBRARY_FIELDS, SYSTEM_CALL_FIELD)
};
#undef SYSTEM_LIBRARY_FIELDS
#undef SYSTEM_CALL_FIELD
extern SystemCalls g_system;
HMODULE LoadSystemLibrary(const char *name); // "shell32.dll": from the system folder
// A library by its full path; what it imports is looked for in its own
// folder and the system folder, never in the program's.
HMODULE LoadLibraryByPath(const char *path);

#endif
