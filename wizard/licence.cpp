// Licence page: the licence text carried behind the image, and Next only
// after "I agree".
#include "pages.h"
#include "../res/resource.h"
#include "../payload/layout.h"
#include <commctrl.h>
#include <prsht.h>

static BOOL ShowLicenceText(HWND page)
{
    HANDLE file = CreateFileA(g_setup.SetupExePath, GENERIC_READ, FILE_SHARE_READ, 0,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    BOOL loaded = FALSE;
    // A file position past the end would be granted too: a file that ends
    // before the licence offset has no licence.
    if (GetFileSize(file, 0) >= LICENCE_OFFSET &&
        SetFilePointer(file, LICENCE_OFFSET, 0, FILE_BEGIN) == LICENCE_OFFSET) {
        char *text = (char *)GlobalAlloc(GPTR, LICENCE_LENGTH + 1);
        if (text) {
            DWORD got;
            if (ReadFile(file, text, LICENCE_LENGTH, &got, 0)) {
                SetDlgItemTextA(page, IDC_LICENCE_TEXT, text);
                SendDlgItemMessageA(page, IDC_LICENCE_TEXT, EM_SETSEL, 0, 0);
                loaded = TRUE;
            }
            GlobalFree((HGLOBAL)text);
        }
    }
    CloseHandle(file);
    return loaded;
}

// The page's own timer: armed on activation, it puts the caret back at the
// start of the text once the page is shown.
#define LICENCE_TIMER 1

static void OnInitDialog(HWND page)
{
    if (!ShowLicenceText(page))
        MsgBoxText(page, "Cannot find Eula.txt.", MB_OK | MB_ICONWARNING);
}

static void OnSetActive(HWND page)
{
    SetWizardButtons(page, g_setup.LicenceChoice == 1 ? PSWIZB_BACK | PSWIZB_NEXT : PSWIZB_BACK);
    SetTimer(page, LICENCE_TIMER, 1, 0);
}

static void OnTimer(HWND page)
{
    KillTimer(page, LICENCE_TIMER);
    SendDlgItemMessageA(page, IDC_LICENCE_TEXT, EM_SETSEL, 0, 0);
}

static void OnCommand(HWND page, WORD id)
{
    if (id == IDC_AGREE) {
        g_setup.LicenceChoice = 1;
        SetWizardButtons(page, PSWIZB_BACK | PSWIZB_NEXT);
    } else if (id == IDC_DISAGREE) {
        g_setup.LicenceChoice = 2;
        SetWizardButtons(page, PSWIZB_BACK);
    }
}

INT_PTR CALLBACK LicencePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(page);
        return TRUE;
    case WM_TIMER:
        OnTimer(page);
        return FALSE;
    case WM_COMMAND:
        OnCommand(page, LOWORD(wParam));
        return FALSE;
    case WM_CTLCOLORSTATIC:
        // The read-only text box is white, not the dialog colour.
        if (GetDlgCtrlID((HWND)lParam) == IDC_LICENCE_TEXT)
            return (INT_PTR)GetStockObject(WHITE_BRUSH);
        return FALSE;
    case WM_NOTIFY:
        switch (((NMHDR *)lParam)->code) {
        case PSN_SETACTIVE:
            OnSetActive(page);
            return FALSE;
        case PSN_QUERYCANCEL:
            return AskCancel(page);
        }
        return FALSE;
    }
    return FALSE;
}
