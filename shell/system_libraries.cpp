// Where the setup takes code from. It is usually run from a Downloads folder
// full of other people's files, so the loader must never take a library from
// the setup's own folder or from the current folder.
//
// The image's static imports are resolved before Entry runs, while the
// loader still searches the program's folder first. So they are only the
// libraries that the system never takes from there:
// - KERNEL32: the loader's own functions (LoadLibraryExA, GetProcAddress,
//   SetDefaultDllDirectories) live in it, and every process has it loaded
//   before its image's imports are resolved;
// - USER32, GDI32, ADVAPI32: the windows, the painting, the registry; Known
//   DLLs on every NT system, mapped from the system's own copies together
//   with the libraries they import;
// - msvcrt: the runtime's heap and file functions under the cabinet
//   adapter, and the compiler's memcpy; a Known DLL from Windows XP on.
// Wine loads its builtin code for all five and for what they import, even
// where a file of the same name lies beside the program.
//
// Every other system library the setup calls (COMCTL32, SHELL32, SHLWAPI,
// OLE32, OLEAUT32) is loaded here, once the search has been narrowed, and
// called through g_system. They are not Known DLLs everywhere (COMCTL32
// nowhere: the manifest decides which one is used), and what they import in
// turn would be searched for in the program's folder too: Wine's SHLWAPI,
// for one, imports shcore.dll, which Wine takes from there.
#include "shell.h"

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
    // of the search. The program's folder stays in it, so the system's
    // libraries are then loaded by their full path.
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

// By name, the loader consults the activation context before any folder, so
// that COMCTL32 is the manifest's version 6 (a full path would give the
// system folder's version 5).
HMODULE LoadSystemLibrary(const char *name)
{
    if (SearchRestricted) return LoadLibraryExA(name, 0, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Without the flag only COMCTL32 goes by name, and only where there are
    // activation contexts (not on Windows 2000, which has only the system
    // folder's copy): the manifest's entry then stands before the search.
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
#define LIBRARY_NAMES(library, calls) library "\0" calls "\0"
#define CALL_NAME(type, convention, name, parameters) #name "\0"
static const char kEntryPoints[] = SYSTEM_LIBRARIES(LIBRARY_NAMES, CALL_NAME);
#undef LIBRARY_NAMES
#undef CALL_NAME

// SystemCalls holds nothing but the list's entry points, so it is filled
// as an array of them.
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
