// Stand-in for a library of the editor or of the macro component that the
// setup only copies (and scrvres.dll's code part): it loads, and names
// itself through LIBRARY_NAME.
#include <windows.h>

extern "C" __declspec(dllexport) const char *WINAPI StandInName(void) { return LIBRARY_NAME; }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
