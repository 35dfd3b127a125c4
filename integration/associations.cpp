// The text-file association and the browser's view-source and HTML-editor
// entries, and the recursive key deletion that undoes them.
#include "steps.h"
#include "../payload/paths.h"

static const char kViewSourceKey[] = "SOFTWARE\\Microsoft\\Internet Explorer\\View Source Editor";
static const char kEditorNameKey[] = "SOFTWARE\\Microsoft\\Internet Explorer\\View Source Editor\\Editor Name";
static const char kOpenWithKey[] = ".htm\\OpenWithList\\Scrivlet";
static const char kOpenWithExeKey[] = ".htm\\OpenWithList\\SCRIVLET.EXE";
static const char kApplicationEditKey[] = "Applications\\SCRIVLET.EXE\\shell\\edit\\command";

static HKEY CreateKey(HKEY root, const char *path)
{
    HKEY key = 0;
    if (RegCreateKeyExA(root, path, 0, 0, REG_OPTION_NON_VOLATILE, KEY_WRITE, 0, &key, 0) != ERROR_SUCCESS)
        return 0;
    return key;
}

// Text values are stored with their terminating zero, except those of
// AssociateExtension. The system counts a zero the caller left out when the
// byte after the data is one, so those are written from a copy followed by
// a byte that is not.
static void SetText(HKEY key, const char *name, const char *text, BOOL withZero)
{
    if (withZero) {
        SetTextValue(key, name, REG_SZ, text);
        return;
    }
    int length = lstrlenA(text);
    char bare[2 * MAX_PATH + 1];
    if (length >= 2 * MAX_PATH) return;
    CopyMemory(bare, text, length);
    bare[length] = '*';
    RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)bare, length);
}

static void SetDefault(HKEY key, const char *text, BOOL withZero) { SetText(key, 0, text, withZero); }

static void SetSubkeyDefault(HKEY root, const char *path, const char *text, BOOL withZero)
{
    HKEY key = CreateKey(root, path);
    if (!key) return;
    SetDefault(key, text, withZero);
    RegCloseKey(key);
}

// The default value into a buffer of size bytes, always zero-ended.
static BOOL ReadDefault(HKEY key, char *text, DWORD size)
{
    DWORD got = size;
    if (RegQueryValueExA(key, 0, 0, 0, (BYTE *)text, &got) != ERROR_SUCCESS) {
        text[0] = 0;
        return FALSE;
    }
    text[got < size ? got : size - 1] = 0;
    return TRUE;
}

BOOL DeleteKeyTree(HKEY root, const char *subKey)
{
    HKEY key;
    if (RegOpenKeyExA(root, subKey, 0, KEY_SETTINGS, &key) != ERROR_SUCCESS) return FALSE;
    char name[256];
    for (;;) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, 0, name, &length, 0, 0, 0, 0) != ERROR_SUCCESS) break;
        // A subkey that stays (no rights) would come back at index 0 for ever.
        if (!DeleteKeyTree(key, name)) break;
    }
    RegCloseKey(key);
    return RegDeleteKeyA(root, subKey) == ERROR_SUCCESS;
}

void RegisterViewSource(void)
{
    char viewer[MAX_PATH];
    if (!JoinPath(viewer, sizeof viewer, g_setup.DestDir, "SCRVHTML.EXE")) return;
    if (g_setup.IEView) {
        SetSubkeyDefault(HKEY_LOCAL_MACHINE, kEditorNameKey, viewer, TRUE);
        return;
    }
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEditorNameKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    char current[MAX_PATH];
    BOOL read = ReadDefault(key, current, sizeof current);
    RegCloseKey(key);
    // Another program's viewer is left alone.
    if (read && lstrcmpiA(current, viewer) == 0) DeleteKeyTree(HKEY_LOCAL_MACHINE, kViewSourceKey);
}

void RegisterHtmlEditor(void)
{
    if (!g_setup.IEEditor) {
        DeleteKeyTree(HKEY_CLASSES_ROOT, kOpenWithKey);
        DeleteKeyTree(HKEY_CLASSES_ROOT, kOpenWithExeKey);
        return;
    }
    char command[2 * MAX_PATH];
    wsprintfA(command, "\"%sSCRIVLET.EXE\" \"%%1\"", g_setup.DestDir);
    HKEY entry = CreateKey(HKEY_CLASSES_ROOT, kOpenWithKey);
    if (entry) {
        SetSubkeyDefault(entry, "shell\\edit\\command", command, TRUE);
        RegCloseKey(entry);
    }
    // Only where the system already knows the editor as an application.
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kApplicationEditKey, 0, KEY_SETTINGS, &key) == ERROR_SUCCESS) {
        SetDefault(key, command, TRUE);
        RegCloseKey(key);
    }
}

static void AssociateExtension(const char *extension, const char *description, const char *iconFile, int iconIndex)
{
    char prior[256], progId[MAX_PATH];
    prior[0] = 0;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, extension, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        ReadDefault(key, prior, sizeof prior);
        RegCloseKey(key);
    }
    if (lstrlenA(extension) >= MAX_PATH - 8) return;
    wsprintfA(progId, "scrivlet%s", extension);
    // Our own type is not recorded as the one to restore; a type differing
    // only in letter case is another program's.
    if (lstrcmpA(prior, progId) == 0) prior[0] = 0;
    SetSubkeyDefault(HKEY_CLASSES_ROOT, extension, progId, FALSE);
    // Listed under "Open with" too: from Windows 8 on the user's own choice,
    // not the default value above, decides which program opens the file.
    char text[2 * MAX_PATH];
    wsprintfA(text, "%s\\OpenWithProgids", extension);
    HKEY list = CreateKey(HKEY_CLASSES_ROOT, text);
    if (list) {
        RegSetValueExA(list, progId, 0, REG_NONE, 0, 0);
        RegCloseKey(list);
    }

    HKEY type = CreateKey(HKEY_CLASSES_ROOT, progId);
    if (!type) return;
    SetDefault(type, description, FALSE);
    if (prior[0])
        SetText(type, "OrgFileType", prior, FALSE);
    wsprintfA(text, "%s,%d", iconFile, -101 - iconIndex);
    SetSubkeyDefault(type, "DefaultIcon", text, FALSE);
    wsprintfA(text, "\"%sSCRIVLET.EXE\" \"%%1\"", g_setup.DestDir);
    SetSubkeyDefault(type, "shell\\open\\command", text, FALSE);
    wsprintfA(text, "\"%sSCRIVLET.EXE\" /p \"%%1\"", g_setup.DestDir);
    SetSubkeyDefault(type, "shell\\print\\command", text, FALSE);
    RegCloseKey(type);
}

void AssociateTextFiles(void)
{
    char description[MAX_PATH], iconFile[MAX_PATH];
    description[0] = 0;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "txtfile", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        ReadDefault(key, description, sizeof description);
        RegCloseKey(key);
    }
    if (!JoinPath(iconFile, sizeof iconFile, g_setup.DestDir, "SCRVRES.DLL")) return;
    AssociateExtension(".txt", description, iconFile, 1);
}
