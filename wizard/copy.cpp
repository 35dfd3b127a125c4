// Copy page: extracts the payload as soon as it is shown, then has the
// background window register the product and moves to the finish page.
#include "pages.h"
#include "../payload/extract.h"
#include "../res/resource.h"
#include <commctrl.h>
#include <prsht.h>

// The page's own timer: armed on activation (and after a refused cancel),
// stopped before the extraction and before the cancel question.
#define COPY_TIMER 1

static BOOL CopyStep(HWND page)
{
    KillTimer(page, COPY_TIMER);
    char status[512];
    SetDlgItemTextA(page, IDC_COPY_STATUS, ResText(status, IDS_EXTRACTING));
    g_setup.CopyPageWindow = page;
    int result = ExtractPayload(g_setup.SetupExePath);
    if (result == 0) {
        SendMessageA(g_setup.MainWindow, WM_COMMAND, CMD_REGISTER, 0);
        SendMessageA(GetParent(page), PSM_SETCURSEL, FINISH_PAGE_INDEX, 0);
        return FALSE;
    }
    MsgBox(page, result == 1 ? IDS_CREATE_FAILED : IDS_EXTRACT_FAILED, MB_OK | MB_ICONERROR);
    g_setup.CopyFailed = TRUE;
    PostMessageA(GetParent(page), PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    return TRUE;
}

static BOOL OnQueryCancel(HWND page)
{
    if (g_setup.CopyFailed)
        return FALSE;
    KillTimer(page, COPY_TIMER);
    if (MsgBox(page, IDS_QUIT_SETUP, MB_YESNO | MB_ICONWARNING) == IDYES)
        return FALSE;
    SetWindowLongPtrA(page, DWLP_MSGRESULT, TRUE);
    SetTimer(page, COPY_TIMER, 100, 0);
    return TRUE;
}

INT_PTR CALLBACK CopyPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SendDlgItemMessageA(page, IDC_COPY_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 32));
        return TRUE;
    case WM_TIMER:
        return CopyStep(page);
    case WM_NOTIFY:
        switch (((NMHDR *)lParam)->code) {
        case PSN_SETACTIVE:
            SetWizardButtons(page, 0);
            SetTimer(page, COPY_TIMER, 10, 0);
            return FALSE;
        case PSN_QUERYCANCEL:
            return OnQueryCancel(page);
        }
        return FALSE;
    }
    return FALSE;
}
