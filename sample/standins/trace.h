// What the product's stand-ins leave behind for the tests: one line per
// event in C:\scrivlet-trace.log and, for the libraries, values under
// HKLM\Software\Tarnix\Scrivlet v3\Test.
//
// A log line is: program TAB event TAB command line TAB working folder CR LF
#ifndef SAMPLE_TRACE_H
#define SAMPLE_TRACE_H

#include <windows.h>

#define TRACE_LOG "C:\\scrivlet-trace.log"
#define TRACE_KEY "Software\\Tarnix\\Scrivlet v3\\Test"

static inline void TraceLine(const char *program, const char *event, const char *commandLine)
{
    char folder[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof folder, folder);
    HANDLE f = CreateFileA(TRACE_LOG, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (f == INVALID_HANDLE_VALUE) return;
    const char *parts[] = {program, "\t", event, "\t", commandLine, "\t", folder, "\r\n"};
    for (const char *p : parts) {
        DWORD written;
        WriteFile(f, p, lstrlenA(p), &written, 0);
    }
    CloseHandle(f);
}

// Value `entry` = the library's full path, and "`entry` calls" counted up.
static inline void TraceRegistry(HMODULE library, const char *entry)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(library, path, sizeof path);
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, TRACE_KEY, 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0))
        return;
    RegSetValueExA(key, entry, 0, REG_SZ, (const BYTE *)path, lstrlenA(path) + 1);
    char name[64];
    wsprintfA(name, "%s calls", entry);
    DWORD calls = 0, size = sizeof calls;
    RegQueryValueExA(key, name, 0, 0, (BYTE *)&calls, &size);
    calls++;
    RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE *)&calls, sizeof calls);
    RegCloseKey(key);
    char base[MAX_PATH];
    lstrcpyA(base, path);
    const char *file = base;
    for (const char *p = base; *p; p++)
        if (*p == '\\') file = p + 1;
    TraceLine(file, entry, "");
}

static inline BOOL IsStdHandle(HANDLE h) { return h != 0 && h != INVALID_HANDLE_VALUE; }

// A long-lived stand-in (editor, tray) started with inherited standard
// handles, such as a test runner's pipe handed on through the setup, would
// keep that pipe open after everything else has ended, and the runner would
// wait for it. So it starts itself once more, with the same command line and
// working folder but without those handles, and the first instance ends:
// true means "this instance is done". The variable keeps it to one restart.
static inline BOOL RestartDetached(void)
{
    if (GetEnvironmentVariableA("SCRIVLET_STANDIN_DETACHED", 0, 0)) return FALSE;
    if (!IsStdHandle(GetStdHandle(STD_INPUT_HANDLE)) && !IsStdHandle(GetStdHandle(STD_OUTPUT_HANDLE)) &&
        !IsStdHandle(GetStdHandle(STD_ERROR_HANDLE)))
        return FALSE;
    SetEnvironmentVariableA("SCRIVLET_STANDIN_DETACHED", "1");
    STARTUPINFOA own, startup;
    GetStartupInfoA(&own);
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | (own.dwFlags & STARTF_USESHOWWINDOW);
    startup.wShowWindow = own.wShowWindow;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = INVALID_HANDLE_VALUE;
    char commandLine[2048];
    lstrcpynA(commandLine, GetCommandLineA(), sizeof commandLine);
    PROCESS_INFORMATION process;
    if (!CreateProcessA(0, commandLine, 0, 0, FALSE, 0, 0, 0, &startup, &process)) return FALSE;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return TRUE;
}

#endif
