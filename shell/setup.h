// The setup's one process-wide record and the operations that cross floors.
// Windows only; 8-bit (ANSI) Win32 throughout.
#ifndef SHELL_SETUP_H
#define SHELL_SETUP_H

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

// Commands of the background window (WM_COMMAND, wParam the whole number).
#define CMD_REGISTER 401
#define CMD_RUN_WIZARD 403

// The background window's class, registered and created by this atom.
#define SETUP_CLASS_ATOM 300

// String table numbers.
#define IDS_FOLDER_UNAVAILABLE 502
#define IDS_RESTART_NOW 504
#define IDS_QUIT_SETUP 509
#define IDS_QUIT_RUNNING 519
#define IDS_OLE_FAILED 525
#define IDS_CAPTION_FORMAT 527
#define IDS_EXTRACT_FAILED 528
#define IDS_EXTRACTING 529
#define IDS_CREATE_FAILED 530
#define IDS_REGISTRY_DENIED 531
#define IDS_NOT_NT 532
#define IDS_PREVIOUS_INSTALL 534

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

// ---- shell/ ----------------------------------------------------------------
// The system libraries beyond the image's static imports, loaded from the
// system folder (system_libraries.cpp) and called through g_system.
struct SystemCalls {
    // COMCTL32, version 6 through the manifest
    void(WINAPI *InitCommonControls)(void);
    INT_PTR(WINAPI *PropertySheetA)(LPCPROPSHEETHEADERA header);
    // SHELL32
    LPITEMIDLIST(WINAPI *SHBrowseForFolderA)(LPBROWSEINFOA browse);
    BOOL(WINAPI *SHGetPathFromIDListA)(LPCITEMIDLIST item, LPSTR path);
    HRESULT(WINAPI *SHGetMalloc)(IMalloc **allocator);
    // SHLWAPI
    BOOL(WINAPI *PathSetDlgItemPathA)(HWND dialog, int id, LPCSTR path);
    int(WINAPIV *wnsprintfA)(LPSTR buffer, int size, LPCSTR format, ...);
    // OLE32
    HRESULT(WINAPI *CoInitialize)(LPVOID reserved);
    void(WINAPI *CoUninitialize)(void);
    HRESULT(WINAPI *CoCreateInstance)(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                                      LPVOID *object);
    // OLEAUT32
    HRESULT(WINAPI *LoadTypeLib)(LPCOLESTR path, ITypeLib **library);
    HRESULT(WINAPI *RegisterTypeLib)(ITypeLib *library, LPCOLESTR path, LPCOLESTR helpFolder);
};
extern SystemCalls g_system;
// The loader searches the system folder only from here on (the current
// folder never); the first call of the process.
void RestrictLibrarySearch(void);
// Fills g_system; null, or the name of the library that is missing or lacks
// an entry point.
const char *LoadSystemLibraries(void);
HMODULE LoadSystemLibrary(const char *name); // "shell32.dll": from the system folder
// A library by its full path; what it imports is looked for in its own
// folder and the system folder, never in the program's.
HMODULE LoadLibraryByPath(const char *path);
char *ResText(char *buffer, UINT id);                    // buffer of 512
int MsgBox(HWND owner, UINT id, UINT style);
int MsgBoxArg(HWND owner, UINT id, UINT style, const char *arg);
int MsgBoxText(HWND owner, const char *text, UINT style); // fixed texts
void SystemErrorBox(HWND owner, DWORD code);
void CentreOnScreen(HWND window);
void LaunchProgram(const char *application, char *commandLine, const char *workingFolder);
LRESULT CALLBACK BackgroundWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PaintBackground(void);

// ---- wizard/ ---------------------------------------------------------------
void RunWizard(HWND parent);
INT_PTR CALLBACK WelcomePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK LicencePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK DestinationPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK OptionsPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK CopyPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK FinishPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// Page conventions shared by the pages.
void SetWizardButtons(HWND page, DWORD buttons);
BOOL AskCancel(HWND page);
void ReadFlag(HKEY key, const char *name, DWORD *flag);
BOOL EnsureFolder(char *folder);
BOOL EnsureDestFolder(HWND owner, char *folder);
BOOL PickFolder(char *path, HWND owner, const char *title);

// ---- payload/ --------------------------------------------------------------
int ExtractPayload(const char *archivePath); // 0, 1 or 2

// ---- integration/ ----------------------------------------------------------
// HKEY_LOCAL_MACHINE\Software\Tarnix\Scrivlet v3\Common
#define COMMON_KEY_PATH "Software\\Tarnix\\Scrivlet v3\\Common"
// Created when missing, non-volatile, read access with the rights to set
// values and create subkeys (0x2001F); null when it cannot be had.
HKEY OpenCommonKey(void);
BOOL SaveSettings(BOOL withValues);
void PostCopyRegister(void);
void CompleteSetup(void);
void SettleShellExtension(void);
BOOL DeleteKeyTree(HKEY root, const char *subKey);
void WriteUninstallEntry(void);

#endif
