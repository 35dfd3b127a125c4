// Stand-in for the product's libraries: each entry point records that it was
// called, and from which file, under HKLM\Software\ScrivletProbe\Trace.
#include <windows.h>

static HMODULE self;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) self = instance;
    return TRUE;
}

static void Trace(const char *entry)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\ScrivletProbe\\Trace", 0, 0, 0, KEY_WRITE, 0, &key, 0)) return;
    RegSetValueExA(key, entry, 0, REG_SZ, (const BYTE *)path, length + 1);
    RegCloseKey(key);
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer(void) { Trace("DllRegisterServer"); return S_OK; }
extern "C" __declspec(dllexport) HRESULT WINAPI DllUnregisterServer(void) { Trace("DllUnregisterServer"); return S_OK; }
#ifdef PROBE_IMPORTS_TRACE
// The variant that imports a library of its own folder (trace.dll).
extern "C" __declspec(dllimport) void WINAPI TraceMark(void);
extern "C" __declspec(dllexport) void WINAPI ResetCodePage(void) { TraceMark(); Trace("ResetCodePage"); }
#else
extern "C" __declspec(dllexport) void WINAPI ResetCodePage(void) { Trace("ResetCodePage"); }
#endif
