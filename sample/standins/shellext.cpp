// scrvshl.dll stand-in: the shell extension's self-registration entry
// points, each leaving its trace (see trace.h).
#include "trace.h"

static HMODULE self;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) self = instance;
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer(void)
{
    TraceRegistry(self, "DllRegisterServer");
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllUnregisterServer(void)
{
    TraceRegistry(self, "DllUnregisterServer");
    return S_OK;
}
