// A library that reports its own loading. DllMain appends a line to
// C:\trace\NAME.txt (NAME the file name it was loaded under) with the
// library's full path and the program that loaded it. Planted under the
// names of system libraries beside a program and in its working folder, a
// trace file says that the program ran code from there.
//
// It imports nothing but KERNEL32 and has no runtime start-up, so that the
// library itself loads nothing that could be planted too. Its one export,
// TraceMark, does nothing: it lets another library import it by name.
#include <windows.h>

static const char *BaseName(const char *path)
{
    const char *base = path;
    for (const char *p = path; *p; p++)
        if (*p == '\\' || *p == '/') base = p + 1;
    return base;
}

static void Append(HANDLE file, const char *text)
{
    DWORD written;
    WriteFile(file, text, lstrlenA(text), &written, 0);
}

extern "C" __declspec(dllexport) void WINAPI TraceMark(void) {}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    char self[MAX_PATH], program[MAX_PATH], trace[MAX_PATH + 16];
    if (!GetModuleFileNameA(instance, self, MAX_PATH)) lstrcpyA(self, "?");
    if (!GetModuleFileNameA(0, program, MAX_PATH)) lstrcpyA(program, "?");
    CreateDirectoryA("C:\\trace", 0);
    lstrcpyA(trace, "C:\\trace\\");
    lstrcatA(trace, BaseName(self));
    lstrcatA(trace, ".txt");
    HANDLE file = CreateFileA(trace, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (file != INVALID_HANDLE_VALUE) {
        Append(file, self);
        Append(file, " loaded by ");
        Append(file, program);
        Append(file, "\r\n");
        CloseHandle(file);
    }
    return TRUE;
}
