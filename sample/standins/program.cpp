// Stand-in for the product's further programs (scrvhtml.exe, uninstal.exe):
// a trace of how it was started, nothing else. PROGRAM_NAME names it.
#include "trace.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    TraceLine(PROGRAM_NAME, "start", GetCommandLineA());
    return 0;
}
