// Destination page: proposes the folder (a previous installation's, locked,
// or "Scrivlet" under the program-files folder), browses, and makes sure of
// the folder on Next.
#include "pages.h"
#include "../integration/integration.h"
#include "../res/resource.h"
#include <commctrl.h>
#include <prsht.h>
#include <shlobj.h>

// Fills the path box when the page is created, either with the previous installation's folder or
// with a default, and checks the folder when the user presses Next. Browse only changes the text
// in the box; g_setup.DestDir is written from that text in OnWizardNext, which then has
// EnsureDestFolder find or create the folder.
static void RemoveTrailingBackslash(char *text)
{
    int length = lstrlenA(text);
    if (length > 0 && text[length - 1] == '\\')
        text[length - 1] = 0;
}

// "ModulePath" of the settings key, or an empty text. One byte more than the
// 256 the value may take, so that the text is always ended.
static void ReadPreviousFolder(char *folder)
{
    folder[0] = 0;
    HKEY key = OpenPreviousSettings();
    if (!key)
        return;
    // Goes in as the room offered and comes back as the bytes read, which places the terminator;
    // the caller's buffer needs 257 bytes.
    DWORD size = 256;
    if (RegQueryValueExA(key, "ModulePath", 0, 0, (BYTE *)folder, &size) == ERROR_SUCCESS)
        folder[size] = 0;
    else
        folder[0] = 0;
    RegCloseKey(key);
}

static void ProgramFilesFolder(char *folder)
{
    if (!FindSpecialFolder(CSIDL_PROGRAM_FILES, folder)) {
        char windows[256];
        windows[0] = 0;
        GetWindowsDirectoryA(windows, sizeof windows);
        // Only the drive letter is kept: "D:\WINDOWS" gives "D:\Program Files".
        folder[0] = windows[0];
        folder[1] = 0;
        lstrcatA(folder, ":\\");
        lstrcatA(folder, "Program Files");
    }
}

static void ProposeFolder(HWND page)
{
    char folder[MAX_PATH + 1];
    ReadPreviousFolder(folder);
    if (folder[0]) {
        RemoveTrailingBackslash(folder);
        EnableWindow(GetDlgItem(page, IDC_DEST_PATH), FALSE);
        EnableWindow(GetDlgItem(page, IDC_BROWSE), FALSE);
        char hint[512];
        SetDlgItemTextA(page, IDC_DEST_HINT, ResText(hint, IDS_PREVIOUS_INSTALL));
    } else {
        ProgramFilesFolder(folder);
        // Strips first so that exactly one backslash joins the parts, also for a drive root such
        // as "D:\".
        RemoveTrailingBackslash(folder);
        lstrcatA(folder, "\\");
        lstrcatA(folder, "Scrivlet");
    }
    SetDlgItemTextA(page, IDC_DEST_PATH, folder);
}

static void Browse(HWND page)
{
    char title[40];
    char path[MAX_PATH];
    // The dialog's title is the page's own label text, cut to 39 characters.
    GetDlgItemTextA(page, IDC_COPY_TO, title, sizeof title);
    GetDlgItemTextA(page, IDC_DEST_PATH, path, 256);
    if (PickFolder(path, page, title))
        SetDlgItemTextA(page, IDC_DEST_PATH, path);
}

static BOOL OnWizardNext(HWND page)
{
    GetDlgItemTextA(page, IDC_DEST_PATH, g_setup.DestDir, 256);
    if (EnsureDestFolder(page, g_setup.DestDir))
        return FALSE;
    // A result of -1 together with TRUE keeps the sheet on this page. On success DestDir ends with
    // a backslash.
    SetWindowLongPtrA(page, DWLP_MSGRESULT, -1);
    return TRUE;
}

INT_PTR CALLBACK DestinationPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        ProposeFolder(page);
        return TRUE;
    case WM_COMMAND:
        // Comparing the whole wParam also requires a zero notification code, which is a button
        // click.
        if (wParam == IDC_BROWSE)
            Browse(page);
        return FALSE;
    case WM_NOTIFY:
        switch (((NMHDR *)lParam)->code) {
        case PSN_SETACTIVE:
            SetWizardButtons(page, PSWIZB_BACK | PSWIZB_NEXT);
            return FALSE;
        case PSN_WIZNEXT:
            return OnWizardNext(page);
        case PSN_QUERYCANCEL:
            return AskCancel(page);
        }
        return FALSE;
    }
    return FALSE;
}
