// scrvdlgs.dll stand-in: the dialog library's "ResetCodePage", which the
// setup calls without arguments; it leaves its trace (see trace.h).
#include "trace.h"

static HMODULE self;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) self = instance;
    return TRUE;
}

extern "C" __declspec(dllexport) void WINAPI ResetCodePage(void)
{
    TraceRegistry(self, "ResetCodePage");
}
