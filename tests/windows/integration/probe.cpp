// The integration steps run for real under Wine, one group of scenarios per
// verb, in one prefix: what the steps write is read back from the registry
// and the file system byte for byte; shortcuts are loaded back by a second
// process (this program's "linkinfo" verb).
//
//   integration_probe.exe register | shortcuts | associations | restart |
//                         restart-after | restart-yes | linkinfo LINK OUT
//                         product-imports (beside trace.dll) | manifest IMAGE
// and, around whole runs of setup.exe: full-prepare, full-first,
// full-old-link, full-second, full-views, mark, hold LIBRARY [UNTIL], age HOURS, full-settled,
// full-pending.
// Exit code: the number of failed checks.
#include "probe.h"
#include "../../../shell/shell.h" // the start-up calls the shell would make
#include <shlobj.h>
#include <sddl.h>
#include <stdio.h>
#include <stdlib.h>

// The destination folder, with its backslash: SCRIVLET_PROBE_DEST when the
// runner sets it (whole runs in a 64-bit prefix), else C:\Scrivlet\.
static char g_dest[MAX_PATH];
static const char kCommon[] = COMMON_KEY_PATH;
static const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
static const char kTrace[] = "Software\\ScrivletProbe\\Trace";
static const char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
static const GUID kMacroLibrary = {0x5c1e0a11, 0x3b7d, 0x4c2e, {0x9a, 0x51, 0x27, 0x6e, 0x80, 0x1f, 0x44, 0x13}};
static const char kMacroLibraryKey[] = "TypeLib\\{5C1E0A11-3B7D-4C2E-9A51-276E801F4413}\\1.0\\0\\win32";

static void SetAllOptions(DWORD on)
{
    g_setup.DesktopShortcut = g_setup.ProgramShortcut = g_setup.SendToShortcut = g_setup.ContextMenu = on;
    g_setup.TrayIcon = g_setup.Associate = g_setup.IEView = g_setup.IEEditor = on;
}

static void Prepare(void)
{
    lstrcpyA(g_setup.DestDir, g_dest);
    CreateDirectoryA(g_dest, 0);
    SetAllOptions(1);
    g_setup.MainWindow = (HWND)0x1234; // only passed on as the owner
}

static void DestPath(char *path, const char *name) { wsprintfA(path, "%s%s", g_dest, name); }

static void CopyProbeLibrary(const char *name)
{
    char from[MAX_PATH], to[MAX_PATH];
    ProbeFolder(from);
    lstrcatA(from, "probe_lib.dll");
    DestPath(to, name);
    if (!CopyFileA(from, to, FALSE)) printf("cannot copy %s to %s\n", from, to);
}

static void MakeMacroTypeLibrary(void)
{
    ICreateTypeLib2 *library;
    HRESULT result = CreateTypeLib2(SYS_WIN32, L"C:\\Scrivlet\\SVMacro.tlb", &library);
    if (FAILED(result)) {
        printf("CreateTypeLib2 failed: 0x%08lx\n", result);
        return;
    }
    library->SetGuid(kMacroLibrary);
    library->SetName((LPOLESTR)L"SVMacro");
    library->SetDocString((LPOLESTR)L"Scrivlet macro host");
    library->SetVersion(1, 0);
    library->SetLcid(0);
    result = library->SaveAllChanges();
    if (FAILED(result)) printf("SaveAllChanges failed: 0x%08lx\n", result);
    library->Release();
}

static void CheckTraced(const char *entry, const char *library)
{
    RegValue value;
    char path[MAX_PATH];
    if (!library) {
        CHECK(!ReadValue(HKEY_LOCAL_MACHINE, kTrace, entry, &value), "%s was called (from %s)", entry, value.data);
        return;
    }
    DestPath(path, library);
    CHECK(ReadValue(HKEY_LOCAL_MACHINE, kTrace, entry, &value) && lstrcmpiA(value.data, path) == 0,
          "%s: trace \"%s\", expected a call from %s", entry, value.data, path);
}

static void CheckShown(int index, UINT id, UINT style, HWND owner, const char *text, DWORD code)
{
    if (index >= g_shownCount) {
        Fail(__LINE__, "message %d (id %u, \"%s\", code 0x%08lx) was not shown", index, id, text, code);
        return;
    }
    ShownMessage *shown = &g_shown[index];
    CHECK(shown->id == id && shown->style == style && shown->owner == owner && lstrcmpA(shown->text, text) == 0 &&
              shown->code == code,
          "message %d: id %u style 0x%x owner %p \"%s\" code 0x%08lx; expected id %u style 0x%x owner %p \"%s\" code 0x%08lx",
          index, shown->id, shown->style, shown->owner, shown->text, shown->code, id, style, owner, text, code);
}

// ---- register: the whole post-copy sequence ----------------------------------

static void MakeOldHelpFiles(void)
{
    static const char *const names[] = {"scrivlet.hlp", "scrivlet.cnt", "scrivlet.gid", "scrivlet.txt"};
    char path[MAX_PATH];
    for (int i = 0; i < 4; i++) DestPath(path, names[i]), WriteFileText(path, "old help");
}

static void CheckOldHelpFilesGone(void)
{
    static const char *const names[] = {"scrivlet.hlp", "scrivlet.cnt", "scrivlet.gid", "scrivlet.txt"};
    char path[MAX_PATH];
    for (int i = 0; i < 4; i++) {
        DestPath(path, names[i]);
        CHECK(!FileExists(path), "%s was not deleted", path);
    }
}

static int VerbRegister(void)
{
    Prepare();
    DeleteTree(HKEY_LOCAL_MACHINE, "Software\\ScrivletProbe");
    CopyProbeLibrary("SCRVSHL.DLL");
    CopyProbeLibrary("SCRVDLGS.DLL");
    MakeMacroTypeLibrary();
    MakeOldHelpFiles();
    char path[MAX_PATH], expected[MAX_PATH];
    RegValue value;

    // A first installation with every option off.
    SetAllOptions(0);
    g_setup.PendingCommand = CMD_REGISTER;
    ClearShown();
    PostCopyRegister();
    CHECK(g_setup.PendingCommand == 0, "PendingCommand is %u", g_setup.PendingCommand);
    CHECK(g_shownCount == 0, "%d messages shown, first \"%s\"", g_shownCount, g_shown[0].text);
    CHECK(!ReadValue(HKEY_LOCAL_MACHINE, kCommon, "Link0", &value), "a shortcut was listed: %s", value.data);
    CHECK(!KeyExists(HKEY_CLASSES_ROOT, "scrivlet.txt"), "the association was written with Associate off");
    CHECK(!KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Internet Explorer\\View Source Editor\\Editor Name"),
          "the view-source editor was written with IEView off");
    CHECK(!KeyExists(HKEY_CLASSES_ROOT, ".htm\\OpenWithList\\Scrivlet"), "the HTML editor was written with IEEditor off");
    CheckTraced("DllUnregisterServer", "SCRVSHL.DLL");
    CheckTraced("DllRegisterServer", 0);
    CheckTraced("ResetCodePage", "SCRVDLGS.DLL");
    DestPath(expected, "SVMacro.tlb");
    CHECK(ReadValue(HKEY_CLASSES_ROOT, kMacroLibraryKey, 0, &value) && lstrcmpiA(value.data, expected) == 0,
          "type library registered as \"%s\", expected %s", value.data, expected);
    DestPath(path, "PlugIns");
    DWORD attributes = GetFileAttributesA(path);
    CHECK(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY), "no folder %s", path);
    CheckOldHelpFilesGone();
    CHECK(ReadValue(HKEY_CURRENT_USER, kShellFolders, "Personal", &value) &&
              lstrcmpiA(g_setup.DocumentsDir, value.data) == 0,
          "DocumentsDir \"%s\", the user's Personal folder \"%s\"", g_setup.DocumentsDir, value.data);

    // Every library and the type library missing, COM not initialised, the
    // other options on: the three messages in the sequence's order, and the
    // steps after each failure still run.
    DeleteTree(HKEY_LOCAL_MACHINE, kTrace);
    DeleteTree(HKEY_CLASSES_ROOT, "TypeLib\\{5C1E0A11-3B7D-4C2E-9A51-276E801F4413}");
    DestPath(path, "SCRVSHL.DLL"), DeleteFileA(path);
    DestPath(path, "SCRVDLGS.DLL"), DeleteFileA(path);
    DestPath(path, "SVMacro.tlb"), DeleteFileA(path);
    MakeOldHelpFiles();
    SetAllOptions(1);
    ClearShown();
    PostCopyRegister();
    char text[512];
    wsprintfA(text, "Cannot find %sSCRVSHL.DLL.", g_dest);
    CheckShown(0, 0, MB_OK | MB_ICONERROR, 0, text, 0);
    CheckShown(1, 0, MB_OK | MB_ICONWARNING, g_setup.MainWindow, "", 0x80029C4A); // TYPE_E_CANTLOADLIBRARY
    wsprintfA(text, "Cannot find %sSCRVDLGS.DLL.", g_dest);
    CheckShown(2, 0, MB_OK | MB_ICONERROR, 0, text, 0);
    CHECK(g_shownCount == 3, "%d messages shown, expected 3", g_shownCount);
    CHECK(!KeyExists(HKEY_CLASSES_ROOT, "TypeLib\\{5C1E0A11-3B7D-4C2E-9A51-276E801F4413}"), "type library registered");
    CHECK_TEXT(HKEY_CLASSES_ROOT, ".txt", 0, "scrivlet.txt", FALSE);
    CheckOldHelpFilesGone();
    CHECK(!ReadValue(HKEY_LOCAL_MACHINE, kCommon, "Link0", &value), "a shortcut was listed without COM: %s", value.data);
    // The unregistration reports a missing library the same way.
    ClearShown();
    DestPath(path, "SCRVSHL.DLL");
    UnregisterServer(path);
    wsprintfA(text, "Cannot find %s.", path);
    CheckShown(0, 0, MB_OK | MB_ICONERROR, 0, text, 0);
    CHECK(g_shownCount == 1, "%d messages shown, expected 1", g_shownCount);

    // The context-menu option on registers the shell extension.
    CoInitialize(0);
    CopyProbeLibrary("SCRVSHL.DLL");
    CopyProbeLibrary("SCRVDLGS.DLL");
    MakeMacroTypeLibrary();
    ClearShown();
    PostCopyRegister();
    CHECK(g_shownCount == 0, "%d messages shown, first \"%s\"", g_shownCount, g_shown[0].text);
    CheckTraced("DllRegisterServer", "SCRVSHL.DLL");
    CheckTraced("DllUnregisterServer", 0);
    CheckTraced("ResetCodePage", "SCRVDLGS.DLL");
    CHECK(ReadValue(HKEY_CLASSES_ROOT, kMacroLibraryKey, 0, &value), "type library not registered");
    CoUninitialize();
    return g_failures;
}

// ---- shortcuts ---------------------------------------------------------------

struct Folders {
    char programs[MAX_PATH], desktop[MAX_PATH], sendTo[MAX_PATH], startup[MAX_PATH];
};

static void ReadFolder(HKEY root, const char *name, char *path)
{
    RegValue value;
    ReadValue(root, kShellFolders, name, &value);
    lstrcpynA(path, value.data, MAX_PATH);
}

// A "Shell Folders" value set to text, or deleted (text null).
static void SetFolderValue(HKEY root, const char *name, const char *text)
{
    HKEY key;
    if (RegOpenKeyExA(root, kShellFolders, 0, KEY_ALL_ACCESS, &key)) return;
    if (text) RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)text, lstrlenA(text) + 1);
    else RegDeleteValueA(key, name);
    RegCloseKey(key);
}

static void LinkPath(char *link, const char *folder, const char *name) { wsprintfA(link, "%s\\%s", folder, name); }

// The LinkList must be exactly these paths, in this order.
static void CheckLinkList(int line, const char *const *paths, int count)
{
    char name[16];
    RegValue value;
    for (int i = 0; i < count; i++) {
        wsprintfA(name, "Link%d", i);
        if (!ReadValue(HKEY_LOCAL_MACHINE, kCommon, name, &value)) {
            Fail(line, "%s missing, expected %s", name, paths[i]);
            continue;
        }
        DWORD size = lstrlenA(paths[i]) + 1;
        if (value.type != REG_SZ || value.size != size || memcmp(value.data, paths[i], size) != 0)
            Fail(line, "%s is \"%s\" (%lu bytes), expected \"%s\" (%lu bytes)", name, value.data, value.size, paths[i],
                 size);
    }
    wsprintfA(name, "Link%d", count);
    if (ReadValue(HKEY_LOCAL_MACHINE, kCommon, name, &value)) Fail(line, "%s is \"%s\", expected none", name, value.data);
}
#define CHECK_NO_LINKS() CheckLinkList(__LINE__, 0, 0)
#define CHECK_LINKS(...)                                                                                               \
    do {                                                                                                               \
        const char *const list[] = {__VA_ARGS__};                                                                      \
        CheckLinkList(__LINE__, list, sizeof list / sizeof list[0]);                                                   \
    } while (0)

static void ClearLinkList(void)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCommon, 0, KEY_ALL_ACCESS, &key)) return;
    char name[16];
    for (int i = 0; i < 32; i++) wsprintfA(name, "Link%d", i), RegDeleteValueA(key, name);
    RegCloseKey(key);
}

// Loads the shortcut in a second process and compares what it reports.
static void CheckLinkLoadsBack(const char *link, const char *target)
{
    char self[MAX_PATH], out[MAX_PATH], command[1024], got[1024], expected[600];
    GetModuleFileNameA(0, self, MAX_PATH);
    ProbeFolder(out);
    lstrcatA(out, "linkinfo.txt");
    DeleteFileA(out);
    wsprintfA(command, "\"%s\" linkinfo \"%s\" \"%s\"", self, link, out);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(self, command, 0, 0, FALSE, 0, 0, 0, &startup, &process)) {
        Fail(__LINE__, "cannot start the second process");
        return;
    }
    WaitForSingleObject(process.hProcess, 30000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ReadFileText(out, got, sizeof got);
    wsprintfA(expected, "%s|Scrivlet", target);
    CHECK(lstrcmpiA(got, expected) == 0, "%s loads back as \"%s\", expected \"%s\"", link, got, expected);
}

static int VerbLinkInfo(const char *link, const char *out)
{
    CoInitialize(0);
    char text[1024] = "cannot load";
    IShellLinkA *shellLink;
    IPersistFile *file;
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, link, -1, wide, MAX_PATH);
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, 0, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void **)&shellLink))) {
        if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, (void **)&file))) {
            if (SUCCEEDED(file->Load(wide, STGM_READ))) {
                char path[MAX_PATH] = "", description[MAX_PATH] = "";
                shellLink->GetPath(path, MAX_PATH, 0, SLGP_RAWPATH);
                shellLink->GetDescription(description, MAX_PATH);
                wsprintfA(text, "%s|%s", path, description);
            }
            file->Release();
        }
        shellLink->Release();
    }
    WriteFileText(out, text);
    CoUninitialize();
    return 0;
}

static int VerbShortcuts(void)
{
    Prepare();
    ClearLinkList();
    Folders f;
    ReadFolder(HKEY_LOCAL_MACHINE, "Common Programs", f.programs);
    ReadFolder(HKEY_LOCAL_MACHINE, "Common Desktop", f.desktop);
    ReadFolder(HKEY_CURRENT_USER, "SendTo", f.sendTo);
    ReadFolder(HKEY_LOCAL_MACHINE, "Common Startup", f.startup);
    char programs[MAX_PATH], desktop[MAX_PATH], sendTo[MAX_PATH], startup[MAX_PATH], old[MAX_PATH];
    LinkPath(programs, f.programs, "Scrivlet.lnk");
    LinkPath(desktop, f.desktop, "Scrivlet.lnk");
    LinkPath(sendTo, f.sendTo, "Scrivlet.lnk");
    LinkPath(startup, f.startup, "Scrivlet.lnk");
    char editor[MAX_PATH], tray[MAX_PATH];
    DestPath(editor, "SCRIVLET.EXE");
    DestPath(tray, "SCRVTRAY.EXE");

    // Without COM nothing is created and nothing listed.
    DeleteFileA(programs);
    CHECK(FAILED(AddShortcut(editor, programs, "Scrivlet")), "AddShortcut succeeded without COM");
    CHECK(!FileExists(programs), "a shortcut was saved without COM");
    CHECK_NO_LINKS();
    CoInitialize(0);

    // The folder lookup: all-users folders where they exist, the user's
    // Send To; the user's folder only when the all-users value is missing.
    ShellFolders found;
    FindShellFolders(&found);
    CHECK(!lstrcmpA(found.Programs, f.programs) && !lstrcmpA(found.Desktop, f.desktop) &&
              !lstrcmpA(found.SendTo, f.sendTo) && !lstrcmpA(found.Startup, f.startup),
          "folders found: \"%s\" \"%s\" \"%s\" \"%s\"", found.Programs, found.Desktop, found.SendTo, found.Startup);
    HKEY key;
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, kShellFolders, 0, KEY_ALL_ACCESS, &key);
    RegDeleteValueA(key, "Common Desktop");
    FindShellFolders(&found);
    char userDesktop[MAX_PATH];
    ReadFolder(HKEY_CURRENT_USER, "Desktop", userDesktop);
    CHECK(userDesktop[0] && !lstrcmpA(found.Desktop, userDesktop), "desktop without the all-users value: \"%s\"",
          found.Desktop);
    RegSetValueExA(key, "Common Desktop", 0, REG_SZ, (const BYTE *)f.desktop, lstrlenA(f.desktop) + 1);
    RegCloseKey(key);
    // Neither value there, missing or empty: the shell's own folder of the
    // kind stands in, the all-users one where there is one.
    struct {
        const char *common, *user, *expected, *found;
    } unnamed[] = {
        {"Common Programs", "Programs", f.programs, found.Programs},
        {"Common Desktop", "Desktop", f.desktop, found.Desktop},
        {0, "SendTo", f.sendTo, found.SendTo},
        {"Common Startup", "Startup", f.startup, found.Startup},
    };
    for (int empty = 0; empty < 2; empty++) {
        for (unsigned i = 0; i < sizeof unnamed / sizeof unnamed[0]; i++) {
            char user[MAX_PATH];
            ReadFolder(HKEY_CURRENT_USER, unnamed[i].user, user);
            if (unnamed[i].common) SetFolderValue(HKEY_LOCAL_MACHINE, unnamed[i].common, empty ? "" : 0);
            SetFolderValue(HKEY_CURRENT_USER, unnamed[i].user, empty ? "" : 0);
            FindShellFolders(&found);
            CHECK(!lstrcmpiA(unnamed[i].found, unnamed[i].expected), "%s %s: \"%s\", expected \"%s\"",
                  unnamed[i].user, empty ? "empty" : "missing", unnamed[i].found, unnamed[i].expected);
            if (unnamed[i].common) SetFolderValue(HKEY_LOCAL_MACHINE, unnamed[i].common, unnamed[i].expected);
            SetFolderValue(HKEY_CURRENT_USER, unnamed[i].user, user);
        }
    }

    // A first installation with every option on.
    FindShellFolders(&found);
    PlaceShortcuts(&found);
    CHECK_LINKS(programs, desktop, sendTo, startup);
    CheckLinkLoadsBack(programs, editor);
    CheckLinkLoadsBack(desktop, editor);
    CheckLinkLoadsBack(sendTo, editor);
    CheckLinkLoadsBack(startup, tray);

    // Send To off: its shortcut goes and the list closes up.
    g_setup.SendToShortcut = 0;
    PlaceShortcuts(&found);
    CHECK(!FileExists(sendTo), "the Send To shortcut stayed");
    CHECK(FileExists(programs) && FileExists(desktop) && FileExists(startup), "another shortcut went");
    CHECK_LINKS(programs, desktop, startup);

    // Desktop off: the shortcut and its entry stay, while an old "Scrivlet
    // v3.lnk" there goes with its entry all the same; unchanged options twice
    // add nothing.
    LinkPath(old, f.desktop, "Scrivlet v3.lnk");
    WriteFileText(old, "old shortcut");
    WriteString(HKEY_LOCAL_MACHINE, kCommon, "Link3", old);
    g_setup.DesktopShortcut = 0;
    PlaceShortcuts(&found);
    PlaceShortcuts(&found);
    CHECK(FileExists(desktop), "the desktop shortcut went with its option off");
    CHECK(!FileExists(old), "the old shortcut stayed with the desktop option off");
    CHECK_LINKS(programs, desktop, startup);

    // Back on, with the programs entry stored in other letter case and an
    // old "Scrivlet v3.lnk" on the desktop listed in the middle.
    SetAllOptions(1);
    char upperPrograms[MAX_PATH];
    lstrcpyA(upperPrograms, programs);
    CharUpperA(upperPrograms);
    LinkPath(old, f.desktop, "Scrivlet v3.lnk");
    WriteFileText(old, "old shortcut");
    WriteString(HKEY_LOCAL_MACHINE, kCommon, "Link0", upperPrograms);
    WriteString(HKEY_LOCAL_MACHINE, kCommon, "Link1", old);
    WriteString(HKEY_LOCAL_MACHINE, kCommon, "Link2", desktop);
    WriteString(HKEY_LOCAL_MACHINE, kCommon, "Link3", startup);
    PlaceShortcuts(&found);
    CHECK(!FileExists(old), "the old shortcut stayed");
    CHECK_LINKS(upperPrograms, desktop, startup, sendTo);

    // The list ends at an empty value: the search stops there and the path
    // goes into it, even when it stands further on.
    char other[MAX_PATH];
    LinkPath(other, f.programs, "Other.lnk");
    ClearLinkList();
    WriteString(HKEY_LOCAL_MACHINE, kCommon, "Link0", "C:\\first.lnk");
    WriteString(HKEY_LOCAL_MACHINE, kCommon, "Link1", "");
    WriteString(HKEY_LOCAL_MACHINE, kCommon, "Link2", other);
    AddShortcut(editor, other, "Scrivlet");
    CHECK_TEXT(HKEY_LOCAL_MACHINE, kCommon, "Link1", other, TRUE);
    // A shortcut that cannot be deleted (already gone) keeps its entry; once
    // removed, the later entries move down, even the same path again.
    DeleteFileA(other);
    RemoveShortcut(other);
    CHECK_LINKS("C:\\first.lnk", other, other);
    WriteFileText(other, "shortcut");
    RemoveShortcut(other);
    CHECK_LINKS("C:\\first.lnk", other);
    DeleteFileA(other);
    // A save that fails (no such folder) is reported, and still listed.
    CHECK(AddShortcut(editor, "C:\\No Such Folder\\Scrivlet.lnk", "Scrivlet") == (HRESULT)0x80070003,
          "saving into a missing folder did not fail with the path error");
    CHECK_LINKS("C:\\first.lnk", other, "C:\\No Such Folder\\Scrivlet.lnk");

    // A Send To folder too long to take "\Scrivlet v3.lnk" is skipped; one
    // just short enough is used.
    char longFolder[MAX_PATH], longLink[MAX_PATH];
    for (int length = 243; length <= 244; length++) {
        lstrcpyA(longFolder, "C:\\");
        for (int i = 3; i < length; i++) longFolder[i] = 'd';
        longFolder[length] = 0;
        CreateDirectoryA(longFolder, 0);
        ClearLinkList();
        lstrcpyA(found.SendTo, longFolder);
        found.Programs[0] = found.Desktop[0] = found.Startup[0] = 0;
        PlaceShortcuts(&found);
        LinkPath(longLink, longFolder, "Scrivlet.lnk");
        if (length == 243) {
            CHECK(FileExists(longLink), "no shortcut in a folder of %d characters", length);
            CHECK_LINKS(longLink);
        } else {
            CHECK(!FileExists(longLink), "a shortcut in a folder of %d characters", length);
            CHECK_NO_LINKS();
        }
    }
    CoUninitialize();
    return g_failures;
}

// ---- associations and browser keys -------------------------------------------

static const char kViewSource[] = "SOFTWARE\\Microsoft\\Internet Explorer\\View Source Editor";
static const char kEditorName[] = "SOFTWARE\\Microsoft\\Internet Explorer\\View Source Editor\\Editor Name";

static void CheckAssociation(const char *description, const char *orgFileType)
{
    char text[600];
    RegValue value;
    CHECK_TEXT(HKEY_CLASSES_ROOT, ".txt", 0, "scrivlet.txt", FALSE);
    BOOL listed = ReadValue(HKEY_CLASSES_ROOT, ".txt\\OpenWithProgids", "scrivlet.txt", &value);
    CHECK(listed && value.type == REG_NONE && value.size == 0,
          ".txt\\OpenWithProgids \\ scrivlet.txt: %s, type %lu, %lu bytes; expected an empty REG_NONE",
          listed ? "present" : "missing", value.type, value.size);
    CHECK_TEXT(HKEY_CLASSES_ROOT, "scrivlet.txt", 0, description, FALSE);
    if (orgFileType) CHECK_TEXT(HKEY_CLASSES_ROOT, "scrivlet.txt", "OrgFileType", orgFileType, FALSE);
    wsprintfA(text, "%sSCRVRES.DLL,-102", g_dest);
    CHECK_TEXT(HKEY_CLASSES_ROOT, "scrivlet.txt\\DefaultIcon", 0, text, FALSE);
    wsprintfA(text, "\"%sSCRIVLET.EXE\" \"%%1\"", g_dest);
    CHECK_TEXT(HKEY_CLASSES_ROOT, "scrivlet.txt\\shell\\open\\command", 0, text, FALSE);
    wsprintfA(text, "\"%sSCRIVLET.EXE\" /p \"%%1\"", g_dest);
    CHECK_TEXT(HKEY_CLASSES_ROOT, "scrivlet.txt\\shell\\print\\command", 0, text, FALSE);
}

static DWORD WINAPI DeleteLockedTree(LPVOID) { return DeleteKeyTree(HKEY_LOCAL_MACHINE, "Software\\ScrivletProbe\\Locked"); }

static int VerbAssociations(void)
{
    Prepare();
    RegValue value;
    // Another program's type for text files, recorded once; its entry under
    // "Open with" stays beside ours.
    DeleteTree(HKEY_CLASSES_ROOT, "scrivlet.txt");
    DeleteTree(HKEY_CLASSES_ROOT, ".txt\\OpenWithProgids");
    WriteString(HKEY_CLASSES_ROOT, ".txt", 0, "txtfile");
    WriteString(HKEY_CLASSES_ROOT, ".txt\\OpenWithProgids", "txtfile", "");
    WriteString(HKEY_CLASSES_ROOT, "txtfile", 0, "Text Document");
    AssociateTextFiles();
    CheckAssociation("Text Document", "txtfile");
    CHECK_TEXT(HKEY_CLASSES_ROOT, ".txt\\OpenWithProgids", "txtfile", "", TRUE);
    AssociateTextFiles();
    CheckAssociation("Text Document", "txtfile");
    // A type differing only in letter case is another program's.
    WriteString(HKEY_CLASSES_ROOT, ".txt", 0, "Scrivlet.TXT");
    AssociateTextFiles();
    CheckAssociation("Text Document", "Scrivlet.TXT");
    // Without a "txtfile" key the description is empty.
    DeleteTree(HKEY_CLASSES_ROOT, "scrivlet.txt");
    DeleteTree(HKEY_CLASSES_ROOT, "txtfile");
    AssociateTextFiles();
    CheckAssociation("", 0);
    CHECK(!ReadValue(HKEY_CLASSES_ROOT, "scrivlet.txt", "OrgFileType", &value), "OrgFileType \"%s\" recorded from our own type", value.data);

    // The view-source editor: ours written, removed when it names ours in
    // any letter case, another program's left alone.
    char viewer[MAX_PATH];
    DestPath(viewer, "SCRVHTML.EXE");
    g_setup.IEView = 1;
    RegisterViewSource();
    CHECK_TEXT(HKEY_LOCAL_MACHINE, kEditorName, 0, viewer, TRUE);
    g_setup.IEView = 0;
    WriteString(HKEY_LOCAL_MACHINE, kEditorName, 0, "C:\\Other\\viewer.exe");
    RegisterViewSource();
    CHECK_TEXT(HKEY_LOCAL_MACHINE, kEditorName, 0, "C:\\Other\\viewer.exe", TRUE);
    CharLowerA(viewer);
    WriteString(HKEY_LOCAL_MACHINE, kEditorName, 0, viewer);
    RegisterViewSource();
    CHECK(!KeyExists(HKEY_LOCAL_MACHINE, kViewSource), "the View Source Editor key stayed");

    // The HTML editor list; the Applications command only where it exists.
    char command[600];
    wsprintfA(command, "\"%sSCRIVLET.EXE\" \"%%1\"", g_dest);
    DeleteTree(HKEY_CLASSES_ROOT, "Applications\\SCRIVLET.EXE");
    g_setup.IEEditor = 1;
    RegisterHtmlEditor();
    CHECK_TEXT(HKEY_CLASSES_ROOT, ".htm\\OpenWithList\\Scrivlet\\shell\\edit\\command", 0, command, TRUE);
    CHECK(!KeyExists(HKEY_CLASSES_ROOT, "Applications\\SCRIVLET.EXE"), "the Applications key was created");
    WriteString(HKEY_CLASSES_ROOT, "Applications\\SCRIVLET.EXE\\shell\\edit\\command", 0, "old");
    RegisterHtmlEditor();
    CHECK_TEXT(HKEY_CLASSES_ROOT, "Applications\\SCRIVLET.EXE\\shell\\edit\\command", 0, command, TRUE);
    WriteString(HKEY_CLASSES_ROOT, ".htm\\OpenWithList\\SCRIVLET.EXE\\shell\\open", 0, "x");
    WriteString(HKEY_CLASSES_ROOT, ".htm\\OpenWithList\\notepad.exe", 0, "");
    g_setup.IEEditor = 0;
    RegisterHtmlEditor();
    CHECK(!KeyExists(HKEY_CLASSES_ROOT, ".htm\\OpenWithList\\Scrivlet"), "OpenWithList\\Scrivlet stayed");
    CHECK(!KeyExists(HKEY_CLASSES_ROOT, ".htm\\OpenWithList\\SCRIVLET.EXE"), "OpenWithList\\SCRIVLET.EXE stayed");
    CHECK(KeyExists(HKEY_CLASSES_ROOT, ".htm\\OpenWithList\\notepad.exe"), "another program's entry went");
    // Only the second entry there: the missing first one is skipped.
    WriteString(HKEY_CLASSES_ROOT, ".htm\\OpenWithList\\SCRIVLET.EXE\\shell\\open", 0, "x");
    RegisterHtmlEditor();
    CHECK(!KeyExists(HKEY_CLASSES_ROOT, ".htm\\OpenWithList\\SCRIVLET.EXE"), "OpenWithList\\SCRIVLET.EXE stayed alone");
    CHECK(KeyExists(HKEY_CLASSES_ROOT, ".htm\\OpenWithList\\notepad.exe"), "another program's entry went");

    // DeleteKeyTree three levels deep, values on each level.
    WriteString(HKEY_CURRENT_USER, "Software\\ScrivletProbe\\A\\B\\C", "v", "1");
    WriteString(HKEY_CURRENT_USER, "Software\\ScrivletProbe\\A\\B2", "v", "2");
    WriteString(HKEY_CURRENT_USER, "Software\\ScrivletProbe\\A", "v", "3");
    CHECK(DeleteKeyTree(HKEY_CURRENT_USER, "Software\\ScrivletProbe\\A"), "DeleteKeyTree reported failure");
    CHECK(!KeyExists(HKEY_CURRENT_USER, "Software\\ScrivletProbe\\A"), "the tree stayed");
    CHECK(KeyExists(HKEY_CURRENT_USER, "Software\\ScrivletProbe"), "the parent went");
    CHECK(!DeleteKeyTree(HKEY_CURRENT_USER, "Software\\ScrivletProbe\\A"), "a missing key reported deleted");

    // A subkey that may not be opened for writing: the deletion ends.
    WriteString(HKEY_LOCAL_MACHINE, "Software\\ScrivletProbe\\Locked\\Child", "v", "1");
    WriteString(HKEY_LOCAL_MACHINE, "Software\\ScrivletProbe\\Locked\\Child2", "v", "1");
    HKEY child;
    PSECURITY_DESCRIPTOR readOnly;
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\ScrivletProbe\\Locked\\Child", 0, KEY_ALL_ACCESS, &child);
    ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;KR;;;WD)", SDDL_REVISION_1, &readOnly, 0);
    RegSetKeySecurity(child, DACL_SECURITY_INFORMATION, readOnly);
    RegCloseKey(child);
    LocalFree(readOnly);
    HKEY probe;
    CHECK(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\ScrivletProbe\\Locked\\Child", 0, KEY_SETTINGS, &probe) ==
              ERROR_ACCESS_DENIED,
          "the locked key opens for writing: the scenario does not hold");
    HANDLE thread = CreateThread(0, 0, DeleteLockedTree, 0, 0, 0);
    DWORD waited = WaitForSingleObject(thread, 10000);
    DWORD deleted = 1;
    GetExitCodeThread(thread, &deleted);
    CHECK(waited == WAIT_OBJECT_0, "DeleteKeyTree does not return on a subkey it cannot remove");
    CHECK(waited != WAIT_OBJECT_0 || !deleted, "DeleteKeyTree reported success with a subkey left");
    CHECK(KeyExists(HKEY_LOCAL_MACHINE, "Software\\ScrivletProbe\\Locked\\Child"), "the locked key went");
    if (waited != WAIT_OBJECT_0) TerminateThread(thread, 0);
    CloseHandle(thread);
    return g_failures;
}

// ---- restart and deferred replacement ----------------------------------------

#define HOUR 36000000000ULL

static void SetWriteTime(const char *path, ULONGLONG time)
{
    HANDLE file = CreateFileA(path, FILE_WRITE_ATTRIBUTES, 0, 0, OPEN_EXISTING, 0, 0);
    FILETIME stamp;
    stamp.dwLowDateTime = (DWORD)time;
    stamp.dwHighDateTime = (DWORD)(time >> 32);
    SetFileTime(file, 0, 0, &stamp);
    CloseHandle(file);
}

static void ClearPending(void)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_ALL_ACCESS, &key)) return;
    RegDeleteValueA(key, "PendingFileRenameOperations");
    RegCloseKey(key);
}

// Whether the system's list holds exactly our two operations: delete the
// installed file, then move the new copy to its name.
static BOOL IsScheduled(const RegValue *pending)
{
    char list[4 * MAX_PATH], *at = list;
    at += wsprintfA(at, "\\??\\%sscrvshl.dll", g_dest) + 1;
    *at++ = 0; // no destination: deleted
    at += wsprintfA(at, "\\??\\%sscrvshl2.dll", g_dest) + 1;
    at += wsprintfA(at, "\\??\\%sscrvshl.dll", g_dest) + 1;
    *at++ = 0; // the end of the list
    DWORD size = (DWORD)(at - list);
    return pending->size == size && memcmp(pending->data, list, size) == 0;
}

// Both files, the new copy apart from the installed one by offset (100 ns).
static void MakeShellExtensions(BOOL installed, LONGLONG offset)
{
    char path[MAX_PATH];
    ULONGLONG base = 130000000000000000ULL;
    DestPath(path, "scrvshl.dll");
    DeleteFileA(path);
    if (installed) WriteFileText(path, "old extension"), SetWriteTime(path, base);
    DestPath(path, "scrvshl2.dll");
    WriteFileText(path, "new extension");
    SetWriteTime(path, base + offset);
}

// The walk over the system's list on data that ends at a page the process
// may not read: a step past the data would fault.
static void CheckPendingWalk(void)
{
#define WALK(text, found) {text, sizeof text - 1, found}
    struct {
        const char *data;
        DWORD size;
        BOOL found;
    } cases[] = {
        WALK("\\??\\C:\\a\0\0\\??\\C:\\S\\scrvshl2.dll\0\\??\\C:\\S\\scrvshl.dll\0\0", TRUE),
        WALK("\\??\\C:\\a\0\0\\??\\C:\\S\\SCRVSHL2.DLL\0\\??\\C:\\S\\scrvshl.dll\0\0", FALSE), // case counts
        WALK("\\??\\C:\\a\0\\??\\C:\\S\\scrvshl2.dll\0\0", FALSE), // only as a destination
        WALK("\0", FALSE),
        WALK("", FALSE),
        WALK("\\??\\C:\\a\0\0\\??\\C:\\S\\scrvshl", FALSE),     // cut inside a source
        WALK("\\??\\C:\\S\\scrvshl2.dll\0\\??\\C:\\b", TRUE),      // cut inside a destination
        WALK("\\??\\C:\\a\0\0\\??\\C:\\S\\scrvshl2.dll", TRUE),   // a source up to the very end
        WALK("\\??\\C:\\a\0\\??\\C:\\b", FALSE),                   // a pair, then no end mark
        WALK("\\??\\C:\\a\0\\??\\C:\\b\0", FALSE),                // a pair and its zero, no end mark
    };
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    char *pages = (char *)VirtualAlloc(0, 2 * info.dwPageSize, MEM_COMMIT, PAGE_READWRITE);
    DWORD old;
    VirtualProtect(pages + info.dwPageSize, info.dwPageSize, PAGE_NOACCESS, &old);
    for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        char *data = pages + info.dwPageSize - cases[i].size;
        CopyMemory(data, cases[i].data, cases[i].size);
        BOOL found = PendingHasSource(data, cases[i].size, "C:\\S\\scrvshl2.dll");
        CHECK(found == cases[i].found, "walk case %u: found %d", i, found);
    }
    VirtualFree(pages, 0, MEM_RELEASE);
}

static int VerbRestart(void)
{
    Prepare();
    CheckPendingWalk();

    // ReadRegValue: the data and its exact size, failure without a value.
    HKEY key;
    RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\ScrivletProbe", 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0);
    RegSetValueExA(key, "multi", 0, REG_MULTI_SZ, (const BYTE *)"ab\0c\0", 6);
    DWORD size = 0;
    BYTE *data = ReadRegValue(key, "multi", &size);
    CHECK(data && size == 6 && memcmp(data, "ab\0c\0", 6) == 0, "ReadRegValue gave %lu bytes", size);
    if (data) GlobalFree(data);
    CHECK(!ReadRegValue(key, "missing", &size), "ReadRegValue of a missing value succeeded");
    CHECK(!ReadRegValue(0, "multi", &size), "ReadRegValue without a key succeeded");
    RegCloseKey(key);

    struct {
        const char *name;
        BOOL installed;
        LONGLONG offset;
        BOOL scheduled;
    } cases[] = {
        {"1 hour apart", TRUE, (LONGLONG)HOUR, FALSE},
        {"1 hour apart, the copy older", TRUE, -(LONGLONG)HOUR, FALSE},
        {"exactly 2 hours apart", TRUE, 2 * (LONGLONG)HOUR, FALSE},
        {"2 hours and 100 ns apart, the copy older", TRUE, -2 * (LONGLONG)HOUR - 1, TRUE},
        {"installed file missing", FALSE, 0, TRUE},
        {"2 hours and 100 ns apart", TRUE, 2 * (LONGLONG)HOUR + 1, TRUE}, // left pending for the restart
    };
    char copy[MAX_PATH];
    DestPath(copy, "scrvshl2.dll");
    RegValue pending;
    for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        ClearPending();
        MakeShellExtensions(cases[i].installed, cases[i].offset);
        g_setup.ShellExtInUse = 1;
        ClearShown();
        SettleShellExtension();
        BOOL listed = ReadValue(HKEY_LOCAL_MACHINE, kSessionManager, "PendingFileRenameOperations", &pending);
        if (cases[i].scheduled) {
            CHECK(FileExists(copy) && g_setup.ShellExtInUse, "%s: the new copy was dropped", cases[i].name);
            CHECK(listed && IsScheduled(&pending),
                  "%s: pending operations (%lu bytes) \"%s\"", cases[i].name, pending.size, pending.data);
            CheckShown(0, IDS_RESTART_NOW, MB_YESNO | MB_ICONWARNING, 0, "", 0);
            CHECK(g_shownCount == 1, "%s: %d messages", cases[i].name, g_shownCount);
        } else {
            CHECK(!FileExists(copy) && !g_setup.ShellExtInUse, "%s: the new copy stayed", cases[i].name);
            CHECK(!listed, "%s: something was scheduled: \"%s\"", cases[i].name, pending.data);
            CHECK(g_shownCount == 0, "%s: %d messages", cases[i].name, g_shownCount);
        }
    }

    // A second run before the restart: already pending, nothing added, and
    // the question comes again. No leaves it all for the restart.
    ClearShown();
    g_setup.ShellExtInUse = 1;
    SettleShellExtension();
    CHECK(ReadValue(HKEY_LOCAL_MACHINE, kSessionManager, "PendingFileRenameOperations", &pending) && IsScheduled(&pending),
          "pending operations changed on the second run (%lu bytes)", pending.size);
    CheckShown(0, IDS_RESTART_NOW, MB_YESNO | MB_ICONWARNING, 0, "", 0);
    return g_failures;
}

// After the prefix's restart: the new copy has taken the old name.
static int VerbRestartAfter(void)
{
    char path[MAX_PATH], text[64];
    RegValue pending;
    DestPath(path, "scrvshl.dll");
    CHECK(ReadFileText(path, text, sizeof text) && !lstrcmpA(text, "new extension"), "scrvshl.dll holds \"%s\"", text);
    DestPath(path, "scrvshl2.dll");
    CHECK(!FileExists(path), "scrvshl2.dll is still there");
    CHECK(!ReadValue(HKEY_LOCAL_MACHINE, kSessionManager, "PendingFileRenameOperations", &pending),
          "operations still pending");
    return g_failures;
}

// Yes to the question: the restart request is accepted and carries out the
// replacement (Wine ends the windowed processes instead of rebooting; this
// console process keeps running).
static int VerbRestartYes(void)
{
    Prepare();
    ClearPending();
    MakeShellExtensions(TRUE, 3 * (LONGLONG)HOUR);
    g_setup.ShellExtInUse = 1;
    g_answer = IDYES;
    ClearShown();
    SettleShellExtension();
    CheckShown(0, IDS_RESTART_NOW, MB_YESNO | MB_ICONWARNING, 0, "", 0);
    char path[MAX_PATH], text[64] = "";
    DestPath(path, "scrvshl.dll");
    for (int i = 0; i < 100; i++) {
        if (ReadFileText(path, text, sizeof text) && !lstrcmpA(text, "new extension")) break;
        Sleep(100);
    }
    CHECK(!lstrcmpA(text, "new extension"), "after the restart request scrvshl.dll holds \"%s\"", text);
    return g_failures;
}

// ---- whole runs of setup.exe (the runner drives it with the GUI driver) ------
// The sample payload's libraries count their calls under this key.
static const char kSampleTrace[] = "Software\\Tarnix\\Scrivlet v3\\Test";
static const char kSampleLibraryKey[] = "TypeLib\\{6F2B8A41-3C5D-4E7A-9B1F-2D8C4A7E5B93}\\1.0\\0\\win32";

static void CheckCalls(const char *entry, const char *library, DWORD calls)
{
    RegValue value;
    char name[64], path[MAX_PATH];
    wsprintfA(name, "%s calls", entry);
    DWORD got = ReadValue(HKEY_LOCAL_MACHINE, kSampleTrace, name, &value) ? *(DWORD *)value.data : 0;
    CHECK(got == calls, "%s called %lu times, expected %lu", entry, got, calls);
    if (!calls) return;
    DestPath(path, library);
    CHECK(ReadValue(HKEY_LOCAL_MACHINE, kSampleTrace, entry, &value) && lstrcmpiA(value.data, path) == 0,
          "%s called from \"%s\", expected %s", entry, value.data, path);
}

static void FullFolders(Folders *f)
{
    ReadFolder(HKEY_LOCAL_MACHINE, "Common Programs", f->programs);
    ReadFolder(HKEY_LOCAL_MACHINE, "Common Desktop", f->desktop);
    ReadFolder(HKEY_CURRENT_USER, "SendTo", f->sendTo);
    ReadFolder(HKEY_LOCAL_MACHINE, "Common Startup", f->startup);
    LinkPath(f->programs, f->programs, "Scrivlet.lnk");
    LinkPath(f->desktop, f->desktop, "Scrivlet.lnk");
    LinkPath(f->sendTo, f->sendTo, "Scrivlet.lnk");
    LinkPath(f->startup, f->startup, "Scrivlet.lnk");
}

// Before the first run: help files of the older version in the folder, and
// another program's type for text files.
static int VerbFullPrepare(void)
{
    CreateDirectoryA(g_dest, 0);
    MakeOldHelpFiles();
    WriteString(HKEY_CLASSES_ROOT, ".txt", 0, "txtfile");
    WriteString(HKEY_CLASSES_ROOT, "txtfile", 0, "Text Document");
    WriteString(HKEY_LOCAL_MACHINE, kViewSource, "Other", "kept");
    return 0;
}

// The dialog library importing trace.dll, which lies in its own folder and,
// as a plant, beside the probe (the program): the import is resolved from
// the library's folder and never from the program's, first with the
// loader's search as it is (the altered search), then narrowed as the
// setup narrows it.
static int VerbProductImports(void)
{
    Prepare();
    SetAllOptions(0);
    char from[MAX_PATH], to[MAX_PATH], expected[MAX_PATH + 32], trace[1024];
    ProbeFolder(from);
    lstrcatA(from, "probe_import_lib.dll");
    DestPath(to, "SCRVDLGS.DLL");
    CHECK(CopyFileA(from, to, FALSE), "cannot copy %s to %s", from, to);
    ProbeFolder(from);
    lstrcatA(from, "trace.dll");
    DestPath(to, "trace.dll");
    CHECK(CopyFileA(from, to, FALSE), "cannot copy %s to %s", from, to);
    CHECK(GetFileAttributesA(from) != INVALID_FILE_ATTRIBUTES, "no planted %s", from);
    wsprintfA(expected, "%s loaded by ", to);
    for (int restricted = 0; restricted < 2; restricted++) {
        if (restricted) RestrictLibrarySearch();
        DeleteTree(HKEY_LOCAL_MACHINE, kTrace);
        DeleteFileA("C:\\trace\\trace.dll.txt");
        PostCopyRegister();
        CheckTraced("ResetCodePage", "SCRVDLGS.DLL");
        ReadFileText("C:\\trace\\trace.dll.txt", trace, sizeof trace);
        int length = lstrlenA(trace), prefix = lstrlenA(expected);
        BOOL once = length > prefix && strchr(trace, '\n') == trace + length - 1;
        CHECK(once && CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, trace, prefix, expected, prefix) == CSTR_EQUAL,
              "search %s: trace.dll loaded as \"%s\", expected once from %s", restricted ? "narrowed" : "as it is",
              trace, to);
    }
    return g_failures;
}

// A first installation with every option on.
static int VerbFullFirst(void)
{
    Folders f;
    FullFolders(&f);
    char editor[MAX_PATH], tray[MAX_PATH], text[MAX_PATH];
    DestPath(editor, "SCRIVLET.EXE");
    DestPath(tray, "SCRVTRAY.EXE");
    CHECK_LINKS(f.programs, f.desktop, f.sendTo, f.startup);
    CheckLinkLoadsBack(f.programs, editor);
    CheckLinkLoadsBack(f.desktop, editor);
    CheckLinkLoadsBack(f.sendTo, editor);
    CheckLinkLoadsBack(f.startup, tray);
    CheckAssociation("Text Document", "txtfile");
    DestPath(text, "SCRVHTML.EXE");
    CHECK_TEXT(HKEY_LOCAL_MACHINE, kEditorName, 0, text, TRUE);
    wsprintfA(text, "\"%sSCRIVLET.EXE\" \"%%1\"", g_dest);
    CHECK_TEXT(HKEY_CLASSES_ROOT, ".htm\\OpenWithList\\Scrivlet\\shell\\edit\\command", 0, text, TRUE);
    CheckCalls("DllRegisterServer", "SCRVSHL.DLL", 1);
    CheckCalls("DllUnregisterServer", 0, 0);
    CheckCalls("ResetCodePage", "SCRVDLGS.DLL", 1);
    DestPath(text, "SVMacro.tlb");
    CHECK_TEXT(HKEY_CLASSES_ROOT, kSampleLibraryKey, 0, text, TRUE);
    DestPath(text, "PlugIns");
    CHECK(GetFileAttributesA(text) != INVALID_FILE_ATTRIBUTES && (GetFileAttributesA(text) & FILE_ATTRIBUTE_DIRECTORY),
          "no folder %s", text);
    CheckOldHelpFilesGone();
    return g_failures;
}

// Before the second run: an old shortcut on the desktop, listed last.
static int VerbFullOldLink(void)
{
    char desktop[MAX_PATH], old[MAX_PATH];
    ReadFolder(HKEY_LOCAL_MACHINE, "Common Desktop", desktop);
    LinkPath(old, desktop, "Scrivlet v3.lnk");
    WriteFileText(old, "old shortcut");
    WriteString(HKEY_LOCAL_MACHINE, kCommon, "Link4", old);
    return 0;
}

// A second run with Send To, the context menu and both browser options off.
static int VerbFullSecond(void)
{
    Folders f;
    FullFolders(&f);
    char old[MAX_PATH];
    ReadFolder(HKEY_LOCAL_MACHINE, "Common Desktop", old);
    LinkPath(old, old, "Scrivlet v3.lnk");
    CHECK(!FileExists(f.sendTo), "the Send To shortcut stayed");
    CHECK(!FileExists(old), "the old shortcut stayed");
    CHECK(FileExists(f.programs) && FileExists(f.desktop) && FileExists(f.startup), "a shortcut went");
    CHECK_LINKS(f.programs, f.desktop, f.startup);
    CheckCalls("DllRegisterServer", "SCRVSHL.DLL", 1);
    CheckCalls("DllUnregisterServer", "SCRVSHL.DLL", 1);
    CheckCalls("ResetCodePage", "SCRVDLGS.DLL", 2);
    CHECK(!KeyExists(HKEY_LOCAL_MACHINE, kViewSource), "the View Source Editor key stayed");
    CHECK(!KeyExists(HKEY_CLASSES_ROOT, ".htm\\OpenWithList\\Scrivlet"), "OpenWithList\\Scrivlet stayed");
    CheckAssociation("Text Document", "txtfile"); // recorded once, kept
    return g_failures;
}

// In a 64-bit prefix, after the first run: what the setup keeps under
// HKEY_LOCAL_MACHINE\Software lies in the 32-bit view alone (Wow6432Node
// to 64-bit programs); the text association lies in the classes that both
// views share (its contents are full-first's).
static int VerbFullViews(void)
{
    char location[MAX_PATH], viewer[MAX_PATH];
    DestPath(location, "SCRIVLET.EXE");
    DestPath(viewer, "SCRVHTML.EXE");
    struct {
        const char *path, *name;
        DWORD type;
        const char *text; // stored with its zero
    } own[] = {
        {kCommon, "ModulePath", REG_SZ, g_dest},
        {"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Scrivlet v3", "InstallLocation", REG_EXPAND_SZ, location},
        {kEditorName, 0, REG_SZ, viewer},
    };
    RegValue value, other;
    for (unsigned i = 0; i < sizeof own / sizeof own[0]; i++) {
        DWORD size = lstrlenA(own[i].text) + 1;
        const char *name = own[i].name ? own[i].name : "(default)";
        BOOL found = ReadValueInView(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, own[i].path, own[i].name, &value);
        CHECK(found && value.type == own[i].type && value.size == size && !memcmp(value.data, own[i].text, size),
              "%s \\ %s in the 32-bit view: %s, type %lu, \"%s\"", own[i].path, name, found ? "present" : "missing",
              value.type, value.data);
        CHECK(!ReadValueInView(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, own[i].path, own[i].name, &value),
              "%s \\ %s lies in the 64-bit view too: \"%s\"", own[i].path, name, value.data);
    }
    struct {
        const char *path, *name;
    } shared[] = {{".txt", 0}, {".txt\\OpenWithProgids", "scrivlet.txt"}, {"scrivlet.txt\\shell\\open\\command", 0}};
    for (unsigned i = 0; i < sizeof shared / sizeof shared[0]; i++) {
        BOOL found = ReadValueInView(HKEY_CLASSES_ROOT, KEY_WOW64_32KEY, shared[i].path, shared[i].name, &value);
        BOOL seen = ReadValueInView(HKEY_CLASSES_ROOT, KEY_WOW64_64KEY, shared[i].path, shared[i].name, &other);
        CHECK(found && seen && value.type == other.type && value.size == other.size &&
                  !memcmp(value.data, other.data, value.size),
              "%s \\ %s: %s \"%s\" to 32-bit programs, %s \"%s\" to 64-bit ones", shared[i].path,
              shared[i].name ? shared[i].name : "(default)", found ? "" : "nothing", value.data, seen ? "" : "nothing",
              other.data);
    }
    return g_failures;
}

// Keeps the shell extension loaded, as the system's shell would, until
// C:\probe\release exists (or, when given, the file until: the new copy,
// so that the extension is free again when the restart comes).
static int VerbHold(const char *library, const char *until)
{
    HMODULE held = LoadLibraryA(library);
    if (!held) {
        printf("cannot load %s\n", library);
        return 1;
    }
    WriteFileText("C:\\probe\\holding", "1");
    for (int i = 0; i < 1200 && !FileExists("C:\\probe\\release") && !(until && FileExists(until)); i++) Sleep(100);
    FreeLibrary(held);
    DeleteFileA("C:\\probe\\holding");
    return 0;
}

// Makes the installed shell extension an older build: hours earlier.
static int VerbAge(int hours)
{
    char path[MAX_PATH];
    DestPath(path, "scrvshl.dll");
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(path, &data);
    if (search == INVALID_HANDLE_VALUE) return 1;
    FindClose(search);
    ULONGLONG time = ((ULONGLONG)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime;
    SetWriteTime(path, time - hours * HOUR);
    return 0;
}

// Marks the installed shell extension (four bytes behind its image, its
// time stamp kept), so that a run can tell whether it was replaced.
static const char kMark[] = "MARK";

static BOOL HasMark(const char *path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING, 0, 0);
    char tail[4] = "";
    DWORD got = 0;
    if (SetFilePointer(file, -4, 0, FILE_END) != INVALID_SET_FILE_POINTER) ReadFile(file, tail, 4, &got, 0);
    CloseHandle(file);
    return got == 4 && memcmp(tail, kMark, 4) == 0;
}

static int VerbMark(void)
{
    char path[MAX_PATH];
    DestPath(path, "scrvshl.dll");
    HANDLE file = CreateFileA(path, GENERIC_WRITE | GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);
    FILETIME created, accessed, written;
    GetFileTime(file, &created, &accessed, &written);
    SetFilePointer(file, 0, 0, FILE_END);
    DWORD done;
    WriteFile(file, kMark, 4, &done, 0);
    SetFileTime(file, 0, 0, &written);
    CloseHandle(file);
    CHECK(HasMark(path), "cannot mark %s", path);
    return g_failures;
}

// After a run with the extension in use: pending (1) or settled (0). The
// options are those of the second run again: the list gains nothing.
static int VerbFullInUse(BOOL pending)
{
    Folders f;
    FullFolders(&f);
    CHECK_LINKS(f.programs, f.desktop, f.startup);
    RegValue value;
    char copy[MAX_PATH];
    DestPath(copy, "scrvshl2.dll");
    BOOL listed = ReadValue(HKEY_LOCAL_MACHINE, kSessionManager, "PendingFileRenameOperations", &value);
    if (pending) {
        CHECK(FileExists(copy), "the new copy is missing");
        CHECK(listed && IsScheduled(&value),
              "pending operations (%lu bytes) \"%s\"", value.size, value.data);
    } else {
        CHECK(!FileExists(copy), "the new copy of the same build stayed");
        char installed[MAX_PATH];
        DestPath(installed, "scrvshl.dll");
        CHECK(HasMark(installed), "the installed extension was replaced although it was in use");
        CHECK(!listed, "something was scheduled: \"%s\"", value.data);
    }
    return g_failures;
}

// ---- the setup image's manifest as the system reads it -----------------------

// The activation context the loader would make from the image's manifest:
// administrator rights asked for, and the systems from Vista to 10 and 11
// declared, in order.
static int VerbManifest(const char *image)
{
    static const GUID kSupported[5] = {
        {0xe2011457, 0x1546, 0x43c5, {0xa5, 0xfe, 0x00, 0x8d, 0xee, 0xe3, 0xd3, 0xf0}},
        {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}},
        {0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}},
        {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}},
        {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}},
    };
    ACTCTXA request = {};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = image;
    request.lpResourceName = MAKEINTRESOURCEA(1);
    HANDLE context = CreateActCtxA(&request);
    if (context == INVALID_HANDLE_VALUE) {
        Fail(__LINE__, "no activation context from %s (error %lu)", image, GetLastError());
        return g_failures;
    }
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {};
    SIZE_T size = 0;
    CHECK(QueryActCtxW(0, context, 0, RunlevelInformationInActivationContext, &level, sizeof level, &size) &&
              level.RunLevel == ACTCTX_RUN_LEVEL_REQUIRE_ADMIN && level.UiAccess == 0,
          "run level %d, UI access %lu", level.RunLevel, level.UiAccess);
    // Elements of 20 bytes from offset 4 as the record was first defined,
    // or of 32 bytes from offset 8 with the 64-bit field later systems added.
    DWORD data[64] = {};
    size = 0;
    BOOL queried = QueryActCtxW(0, context, 0, CompatibilityInformationInActivationContext, data, sizeof data, &size);
    DWORD count = data[0];
    SIZE_T stride = size == 4 + 5 * 20 ? 20 : 32, first = stride == 20 ? 4 : 8;
    CHECK(queried && count == 5 && size == first + count * stride, "%lu systems declared in %lu bytes", count,
          (unsigned long)size);
    for (DWORD i = 0; queried && i < count && i < 5 && first + (i + 1) * stride <= size; i++) {
        const COMPATIBILITY_CONTEXT_ELEMENT *element =
            (const COMPATIBILITY_CONTEXT_ELEMENT *)((const BYTE *)data + first + i * stride);
        CHECK(element->Type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS && IsEqualGUID(element->Id, kSupported[i]),
              "system %lu declared as type %d, another id", i, element->Type);
    }
    ReleaseActCtx(context);
    return g_failures;
}

// A fault (a read past the data, say) ends the run with a line, not with
// Wine's debugger waiting for input.
static LONG WINAPI ReportCrash(EXCEPTION_POINTERS *exception)
{
    printf("FAIL: exception 0x%08lx at %p\n", exception->ExceptionRecord->ExceptionCode,
           exception->ExceptionRecord->ExceptionAddress);
    ExitProcess(98);
    return EXCEPTION_EXECUTE_HANDLER;
}

int main(int argc, char **argv)
{
    setvbuf(stdout, 0, _IONBF, 0);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(ReportCrash);
    if (const char *missing = LoadSystemLibraries()) {
        printf("cannot load %s\n", missing);
        return 100;
    }
    if (!GetEnvironmentVariableA("SCRIVLET_PROBE_DEST", g_dest, MAX_PATH)) lstrcpyA(g_dest, "C:\\Scrivlet\\");
    const char *verb = argc > 1 ? argv[1] : "";
    int failures;
    if (!lstrcmpA(verb, "register")) failures = VerbRegister();
    else if (!lstrcmpA(verb, "shortcuts")) failures = VerbShortcuts();
    else if (!lstrcmpA(verb, "associations")) failures = VerbAssociations();
    else if (!lstrcmpA(verb, "restart")) failures = VerbRestart();
    else if (!lstrcmpA(verb, "restart-after")) failures = VerbRestartAfter();
    else if (!lstrcmpA(verb, "restart-yes")) failures = VerbRestartYes();
    else if (!lstrcmpA(verb, "full-prepare")) failures = VerbFullPrepare();
    else if (!lstrcmpA(verb, "full-first")) failures = VerbFullFirst();
    else if (!lstrcmpA(verb, "product-imports")) failures = VerbProductImports();
    else if (!lstrcmpA(verb, "full-old-link")) failures = VerbFullOldLink();
    else if (!lstrcmpA(verb, "full-second")) failures = VerbFullSecond();
    else if (!lstrcmpA(verb, "full-views")) failures = VerbFullViews();
    else if (!lstrcmpA(verb, "full-settled")) failures = VerbFullInUse(FALSE);
    else if (!lstrcmpA(verb, "full-pending")) failures = VerbFullInUse(TRUE);
    else if (!lstrcmpA(verb, "mark")) failures = VerbMark();
    else if (!lstrcmpA(verb, "age") && argc == 3) failures = VerbAge(atoi(argv[2]));
    else if (!lstrcmpA(verb, "hold") && (argc == 3 || argc == 4)) return VerbHold(argv[2], argc == 4 ? argv[3] : 0);
    else if (!lstrcmpA(verb, "linkinfo") && argc == 4) return VerbLinkInfo(argv[2], argv[3]);
    else if (!lstrcmpA(verb, "manifest") && argc == 3) failures = VerbManifest(argv[2]);
    else {
        printf("usage: integration_probe register|shortcuts|associations|restart|restart-after|restart-yes\n");
        return 100;
    }
    printf("%s: %d failed checks\n", verb, failures);
    return failures > 99 ? 99 : failures;
}
