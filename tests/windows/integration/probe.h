// Shared pieces of the integration probe: the recorded messages, checks
// that report their line, and small registry and file helpers.
#ifndef PROBE_H
#define PROBE_H

#include "../../../integration/integration.h"
#include "../../../integration/steps.h"
#include "../../../res/resource.h"

struct ShownMessage {
    HWND owner;
    UINT id;    // string number, 0 for fixed texts and system texts
    UINT style;
    DWORD code; // SystemErrorBox's code
    char text[512];
};
extern ShownMessage g_shown[16];
extern int g_shownCount;
extern int g_answer; // what MsgBox and MsgBoxArg return
void ClearShown(void);

extern int g_failures;
void Fail(int line, const char *format, ...);
#define CHECK(condition, ...)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) Fail(__LINE__, __VA_ARGS__);                                                                 \
    } while (0)

// A registry value as stored: TRUE when it exists; bytes and size exact
// (text gets a zero after the size for printing).
struct RegValue {
    DWORD type, size;
    char data[1024];
};
BOOL ReadValue(HKEY root, const char *path, const char *name, RegValue *value);
// The same in one registry view (KEY_WOW64_32KEY or KEY_WOW64_64KEY).
BOOL ReadValueInView(HKEY root, REGSAM view, const char *path, const char *name, RegValue *value);
BOOL KeyExists(HKEY root, const char *path);
void WriteString(HKEY root, const char *path, const char *name, const char *text); // with its zero
void DeleteTree(HKEY root, const char *path);                                      // independent of DeleteKeyTree
// Checks a text value byte for byte: size must be the text's length plus
// (withZero ? 1 : 0).
void CheckText(int line, HKEY root, const char *path, const char *name, const char *text, BOOL withZero);
#define CHECK_TEXT(root, path, name, text, withZero) CheckText(__LINE__, root, path, name, text, withZero)

BOOL FileExists(const char *path);
void WriteFileText(const char *path, const char *text);
BOOL ReadFileText(const char *path, char *text, DWORD size);
void ProbeFolder(char *folder); // where the probe's own files lie, with a backslash

#endif
