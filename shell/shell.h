// What the shell's own files share: the loader's start-up, the background
// window and the programs started after the main loop. The layers below the
// shell see only services.h.
#ifndef SHELL_SHELL_H
#define SHELL_SHELL_H

#include "services.h"

// ---- system_libraries.cpp ---------------------------------------------------
// The loader searches the system folder only from here on (the current
// folder never); the first call of the process.
void RestrictLibrarySearch(void);
// Fills g_system; null, or the name of the library that is missing or lacks
// an entry point.
const char *LoadSystemLibraries(void);

// ---- background.cpp ---------------------------------------------------------
LRESULT CALLBACK BackgroundWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// ---- launch.cpp -------------------------------------------------------------
void LaunchProgram(const char *application, char *commandLine, const char *workingFolder);

#endif
