// Starting a program after the wizard, without waiting for it.
#include "shell.h"

void LaunchProgram(const char *application, char *commandLine, const char *workingFolder)
{
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    if (!CreateProcessA(application, commandLine, 0, 0, FALSE, NORMAL_PRIORITY_CLASS, 0,
                        workingFolder, &startup, &process))
        return; // a program that cannot be started is not reported
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}
