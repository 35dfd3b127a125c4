// Where the setup takes code from. It is usually run from a Downloads folder
// full of other people's files, so the loader must never take a library from
// the setup's own folder or from the current folder.
//
// The image imports statically only what the system never takes from a
// program's folder: KERNEL32, USER32, GDI32, ADVAPI32 and msvcrt are Known
// DLLs on every NT system (mapped from the system's own copies together
// with the libraries they import), and Wine always loads its builtin copies
// of them. Every other system library the setup calls (COMCTL32, SHELL32,
// SHLWAPI, OLE32, OLEAUT32) is loaded here, after the search has been
// narrowed, and called through g_system. Loaded statically they would be
// resolved before Entry runs, with the program's folder searched first for
// the libraries they import in turn (Wine's SHLWAPI, for one, imports
// shcore.dll).
#include "setup.h"

SystemCalls g_system;

// Set when SetDefaultDllDirectories took: every later search, the system's
// own included, looks in the system folder only.
static BOOL SearchRestricted;

typedef BOOL(WINAPI *SetDefaultDllDirectoriesFn)(DWORD);
typedef BOOL(WINAPI *SetDllDirectoryFn)(LPCSTR);

void RestrictLibrarySearch(void)
{
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    // Windows 7 with its loader update and later, and Wine.
    SetDefaultDllDirectoriesFn setDefault =
        (SetDefaultDllDirectoriesFn)(void *)GetProcAddress(kernel, "SetDefaultDllDirectories");
    if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        SearchRestricted = TRUE;
        return;
    }
    // Windows XP SP1 and later: an empty text takes the current folder out
    // of the search. The program's folder stays in it, so the libraries
    // below are then loaded by their full path.
    SetDllDirectoryFn setDirectory = (SetDllDirectoryFn)(void *)GetProcAddress(kernel, "SetDllDirectoryA");
    if (setDirectory) setDirectory("");
}

HMODULE LoadLibraryByPath(const char *path)
{
    // The two flags say exactly "the library's folder, then the system
    // folder" where the system has them (the same systems as
    // SetDefaultDllDirectories); elsewhere the altered search puts the
    // library's folder in the place of the program's.
    if (SearchRestricted)
        return LoadLibraryExA(path, 0, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    return LoadLibraryExA(path, 0, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE LoadSystemLibrary(const char *name)
{
    if (SearchRestricted) return LoadLibraryExA(name, 0, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // The common controls go by name: the manifest's version 6 is found
    // through the activation context, which the loader consults before any
    // folder (a full path would give version 5). A system without
    // activation contexts (Windows 2000) has only the system folder's copy.
    if (lstrcmpiA(name, "comctl32.dll") == 0 && GetProcAddress(GetModuleHandleA("kernel32.dll"), "ActivateActCtx"))
        return LoadLibraryA(name);
    char path[MAX_PATH + 16];
    UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 0;
    lstrcatA(path, "\\");
    lstrcatA(path, name);
    return LoadLibraryByPath(path);
}

// Each library's name, then the names of its entry points in the order of
// SystemCalls, an empty name ending each library and the table.
static const char kEntryPoints[] =
    "comctl32.dll\0InitCommonControls\0PropertySheetA\0\0"
    "shell32.dll\0SHBrowseForFolderA\0SHGetPathFromIDListA\0SHGetMalloc\0\0"
    "shlwapi.dll\0PathSetDlgItemPathA\0wnsprintfA\0\0"
    "ole32.dll\0CoInitialize\0CoUninitialize\0CoCreateInstance\0\0"
    "oleaut32.dll\0LoadTypeLib\0RegisterTypeLib\0\0";

static_assert(sizeof(SystemCalls) == 12 * sizeof(FARPROC), "one pointer per entry point of the table");

const char *LoadSystemLibraries(void)
{
    FARPROC *slot = (FARPROC *)&g_system;
    for (const char *name = kEntryPoints; *name;) {
        HMODULE library = LoadSystemLibrary(name);
        if (!library) return name;
        const char *libraryName = name;
        for (name += lstrlenA(name) + 1; *name; name += lstrlenA(name) + 1)
            if (!(*slot++ = GetProcAddress(library, name))) return libraryName;
        name++;
    }
    return 0;
}
