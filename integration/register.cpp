// The post-copy registration sequence (CMD_REGISTER): it integrates the
// freshly copied product with the system, one step after the other, and
// runs to its end whatever fails on the way.
#include "integration.h"
#include "steps.h"
#include "../payload/paths.h"
#include <shlobj.h>

typedef HRESULT(WINAPI *EntryPoint)(void);

static void CannotFind(const char *path)
{
    char text[512];
    wsprintfA(text, "Cannot find %s.", path);
    MsgBoxText(0, text, MB_OK | MB_ICONERROR);
}

// Loads one of the product's libraries by its full path (its own folder
// searched for what it imports, never the setup's), calls the named entry
// point (without arguments, result unused) when it has one, unloads it.
static void CallLibrary(const char *path, const char *entry)
{
    HMODULE library = LoadLibraryByPath(path);
    if (!library) {
        CannotFind(path);
        return;
    }
    EntryPoint call = (EntryPoint)GetProcAddress(library, entry);
    if (call) call();
    FreeLibrary(library);
}

void UnregisterServer(const char *libraryPath) { CallLibrary(libraryPath, "DllUnregisterServer"); }

static void RegisterShellExtension(void)
{
    char path[MAX_PATH];
    if (!JoinPath(path, sizeof path, g_setup.DestDir, "SCRVSHL.DLL")) return;
    if (g_setup.ContextMenu) CallLibrary(path, "DllRegisterServer");
    else UnregisterServer(path);
}

static void RegisterMacroTypeLibrary(void)
{
    char path[MAX_PATH];
    WCHAR widePath[MAX_PATH];
    if (!JoinPath(path, sizeof path, g_setup.DestDir, "SVMacro.tlb")) return;
    if (!MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH)) return;
    ITypeLib *library;
    HRESULT result = g_system.LoadTypeLib(widePath, &library);
    if (FAILED(result)) {
        SystemErrorBox(g_setup.MainWindow, (DWORD)result);
        return;
    }
    result = g_system.RegisterTypeLib(library, widePath, 0);
    library->Release();
    if (FAILED(result)) SystemErrorBox(g_setup.MainWindow, (DWORD)result);
}

// Help files of the older version that the cabinet no longer brings.
static const char *const kOldHelpFiles[] = {"scrivlet.hlp", "scrivlet.cnt", "scrivlet.gid", "scrivlet.txt"};

void PostCopyRegister(void)
{
    g_setup.PendingCommand = 0;
    ShellFolders folders;
    FindShellFolders(&folders);
    FindSpecialFolder(CSIDL_PERSONAL, g_setup.DocumentsDir);
    PlaceShortcuts(&folders);
    RegisterViewSource();
    RegisterHtmlEditor();
    RegisterShellExtension();
    if (g_setup.Associate) AssociateTextFiles();
    RegisterMacroTypeLibrary();
    char path[MAX_PATH];
    if (JoinPath(path, sizeof path, g_setup.DestDir, "PlugIns")) CreateDirectoryA(path, 0);
    if (JoinPath(path, sizeof path, g_setup.DestDir, "SCRVDLGS.DLL")) CallLibrary(path, "ResetCodePage");
    for (int i = 0; i < 4; i++)
        if (JoinPath(path, sizeof path, g_setup.DestDir, kOldHelpFiles[i])) DeleteFileA(path);
}
