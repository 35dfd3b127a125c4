// The shell extension that was in use during the copy: drop the second copy
// when it is the same build, otherwise have the system replace the installed
// file at the next restart and offer to restart now.
#include "integration.h"
#include "steps.h"
#include "../payload/file_plan.h"
#include "../payload/paths.h"
#include "../res/resource.h"

static const char kSessionManagerKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";

static void ScheduleReplacement(const char *source1, const char *target1,
                                const char *source2, const char *target2);
static BOOL RestartWindows(void);

static BOOL LastWriteTime(const char *path, ULONGLONG *time)
{
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(path, &data);
    if (search == INVALID_HANDLE_VALUE) return FALSE;
    FindClose(search);
    *time = ((ULONGLONG)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime;
    return TRUE;
}

void SettleShellExtension(void)
{
    char installed[MAX_PATH], copy[MAX_PATH];
    if (!JoinPath(installed, sizeof installed, g_setup.DestDir, SHELL_EXTENSION) ||
        !JoinPath(copy, sizeof copy, g_setup.DestDir, SHELL_EXTENSION_COPY))
        return;
    ULONGLONG installedTime, copyTime;
    if (LastWriteTime(installed, &installedTime) && LastWriteTime(copy, &copyTime)) {
        ULONGLONG apart = installedTime > copyTime ? installedTime - copyTime : copyTime - installedTime;
        // Both carry the cabinet's time stamp when they come from one build.
        if (apart <= SAME_BUILD_WINDOW) {
            DeleteFileA(copy);
            g_setup.ShellExtInUse = 0;
        }
    }
    if (!g_setup.ShellExtInUse) return;
    ScheduleReplacement(installed, 0, copy, installed);
    // The background window is gone by now: the question has no owner.
    if (MsgBox(0, IDS_RESTART_NOW, MB_YESNO | MB_ICONWARNING) == IDYES) RestartWindows();
}

// Case-sensitive search for part within the first length bytes of text.
static BOOL Contains(const char *text, DWORD length, const char *part)
{
    DWORD partLength = lstrlenA(part);
    for (DWORD at = 0; at + partLength <= length; at++) {
        DWORD i = 0;
        while (i < partLength && text[at + i] == part[i]) i++;
        if (i == partLength) return TRUE;
    }
    return FALSE;
}

// Length of the zero-ended string at data[at], stopping at the end of data.
static DWORD StringLength(const char *data, DWORD size, DWORD at)
{
    DWORD end = at;
    while (end < size && data[end]) end++;
    return end - at;
}

BOOL PendingHasSource(const char *data, DWORD size, const char *part)
{
    DWORD at = 0;
    while (at < size && data[at]) {
        DWORD length = StringLength(data, size, at);
        // The system writes "\??\" (and "!" for a replacing move) in front
        // of each path, so the path is looked for inside the source.
        if (Contains(data + at, length, part)) return TRUE;
        at += length + 1;
        if (at >= size) break;
        at += StringLength(data, size, at) + 1; // the destination
    }
    return FALSE;
}

BYTE *ReadRegValue(HKEY key, const char *name, DWORD *size)
{
    if (!key) return 0;
    DWORD needed = 0;
    if (RegQueryValueExA(key, name, 0, 0, 0, &needed) != ERROR_SUCCESS) return 0;
    BYTE *buffer = (BYTE *)GlobalAlloc(GMEM_FIXED, needed ? needed : 1);
    if (!buffer) return 0;
    if (RegQueryValueExA(key, name, 0, 0, buffer, &needed) != ERROR_SUCCESS) {
        GlobalFree(buffer);
        return 0;
    }
    *size = needed;
    return buffer;
}

static void ScheduleReplacement(const char *source1, const char *target1, const char *source2, const char *target2)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD size;
        BYTE *pending = ReadRegValue(key, "PendingFileRenameOperations", &size);
        BOOL already = FALSE;
        if (pending) {
            already = PendingHasSource((const char *)pending, size, source2);
            GlobalFree(pending);
        }
        RegCloseKey(key);
        if (already) return;
    }
    MoveFileExA(source1, target1, MOVEFILE_DELAY_UNTIL_REBOOT);
    MoveFileExA(source2, target2, MOVEFILE_DELAY_UNTIL_REBOOT);
}

static BOOL RestartWindows(void)
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return FALSE;
    TOKEN_PRIVILEGES privileges;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    BOOL held = LookupPrivilegeValueA(0, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
    if (held) {
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, 0, 0);
        // ERROR_NOT_ALL_ASSIGNED when the token does not hold the privilege.
        held = GetLastError() == ERROR_SUCCESS;
    }
    CloseHandle(token);
    if (!held) return FALSE;
    return ExitWindowsEx(EWX_REBOOT, 0x80040002);
}
