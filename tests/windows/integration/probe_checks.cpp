/*
 * Reads back what a run left in the registry and on disk, and plants or clears what it needs, with
 * plain Win32 calls. A failed check prints one line and raises g_failures, and the run goes on.
 * CheckText reads through ReadValue, which hands over to ReadValueInView with no view flag.
 * WriteString and DeleteTree return silently when their key cannot be opened, so such a failure
 * shows only in a later check.
 */
#include "probe.h"
#include <stdio.h>
#include <stdarg.h>

int g_failures;

void Fail(int line, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    printf("FAIL probe.cpp:%d: ", line);
    vprintf(format, args);
    printf("\n");
    va_end(args);
    fflush(stdout);
    g_failures++;
}

BOOL ReadValue(HKEY root, const char *path, const char *name, RegValue *value)
{
    return ReadValueInView(root, 0, path, name, value);
}

BOOL ReadValueInView(HKEY root, REGSAM view, const char *path, const char *name, RegValue *value)
{
    HKEY key;
    // Cleared first, so that a key that cannot be opened leaves type and size 0 and an empty text.
    ZeroMemory(value, sizeof *value);
    if (RegOpenKeyExA(root, path, 0, KEY_READ | view, &key)) return FALSE;
    // One byte is kept back for the zero written at data[size]: 1023 bytes still fit, while a
    // value of 1024 makes the query fail and reads as FALSE, like a missing one.
    value->size = sizeof value->data - 1;
    LONG status = RegQueryValueExA(key, name, 0, &value->type, (BYTE *)value->data, &value->size);
    RegCloseKey(key);
    if (status) return FALSE;
    value->data[value->size] = 0;
    return TRUE;
}

BOOL KeyExists(HKEY root, const char *path)
{
    HKEY key;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key)) return FALSE;
    RegCloseKey(key);
    return TRUE;
}

void WriteString(HKEY root, const char *path, const char *name, const char *text)
{
    HKEY key;
    if (RegCreateKeyExA(root, path, 0, 0, 0, KEY_WRITE, 0, &key, 0)) return;
    RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)text, lstrlenA(text) + 1);
    RegCloseKey(key);
}

void DeleteTree(HKEY root, const char *path)
{
    HKEY key;
    if (RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key)) return;
    char name[256];
    DWORD length;
    // The index stays 0 because each deletion moves the remaining subkeys down; length is set anew
    // since the call overwrites it with the name's length.
    while (length = sizeof name, RegEnumKeyExA(key, 0, name, &length, 0, 0, 0, 0) == 0) {
        char child[600];
        wsprintfA(child, "%s\\%s", path, name);
        DeleteTree(root, child);
        // A child that survives would be enumerated again without end.
        if (KeyExists(root, child)) break;
    }
    RegCloseKey(key);
    // RegDeleteKeyA refuses a key that still has subkeys, hence the children first.
    RegDeleteKeyA(root, path);
}

void CheckText(int line, HKEY root, const char *path, const char *name, const char *text, BOOL withZero)
{
    RegValue value;
    const char *shown = name ? name : "(default)";
    if (!ReadValue(root, path, name, &value)) {
        Fail(line, "%s \\ %s is missing (expected \"%s\")", path, shown, text);
        return;
    }
    // "abc" must be stored as 4 bytes with its zero, 3 without.
    DWORD expected = lstrlenA(text) + (withZero ? 1 : 0);
    if (value.type != REG_SZ || value.size != expected || memcmp(value.data, text, expected) != 0)
        Fail(line, "%s \\ %s: type %lu, %lu bytes \"%s\"; expected REG_SZ, %lu bytes \"%s\"", path, shown,
             value.type, value.size, value.data, expected, text);
}

BOOL FileExists(const char *path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

void WriteFileText(const char *path, const char *text)
{
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE) {
        printf("cannot write %s\n", path);
        return;
    }
    DWORD written;
    WriteFile(file, text, lstrlenA(text), &written, 0);
    CloseHandle(file);
}

BOOL ReadFileText(const char *path, char *text, DWORD size)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    text[0] = 0;
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    DWORD got = 0;
    // A longer file is cut without notice: with size 16, at most 15 bytes arrive. size must be at
    // least 1.
    ReadFile(file, text, size - 1, &got, 0);
    text[got] = 0;
    CloseHandle(file);
    return TRUE;
}

void ProbeFolder(char *folder)
{
    GetModuleFileNameA(0, folder, MAX_PATH);
    char *slash = folder;
    for (char *p = folder; *p; p++)
        if (*p == '\\') slash = p + 1;
    *slash = 0;
}
