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

// The status line and the progress bar. Under Wine each name set on the
// line and each position set on the bar paints that control at once, at a
// fifth of a millisecond and a millisecond, more than writing a small file
// takes. Both are set to the file reported last when a display frame's
// time has passed since they were last set, also between the writes of a
// long file, and at the end: the screen shows the same names and advance,
// at one drawing per frame instead of one per file.
#define FRAME_MS 16
static struct {
    DWORD lastShown;
    int shown, reached; // the bar's position when last set, and the last reported
    // The name of the file begun last while it waits for its frame; empty
    // when shown (an empty name is never reported).
    char waiting[257];
} progress __attribute__((section(".bss"))); // else mingw gives it room in the file

static void ShowProgress(const char *name, int position)
{
    if (name) lstrcpynA(progress.waiting, name, sizeof progress.waiting);
    progress.reached = position;
    if (position == progress.shown && !progress.waiting[0]) return;
    DWORD now = GetTickCount();
    if (now - progress.lastShown < FRAME_MS) return;
    progress.lastShown = now;
    HWND page = g_setup.CopyPageWindow;
    if (progress.waiting[0]) {
        g_system.PathSetDlgItemPathA(page, IDC_COPY_STATUS, progress.waiting);
        progress.waiting[0] = 0;
    }
    if (position != progress.shown) {
        progress.shown = position;
        SendDlgItemMessageA(page, IDC_COPY_PROGRESS, PBM_SETPOS, position, 0);
    }
}

int ExtractWithProgress(const char *archivePath)
{
    progress.lastShown = GetTickCount() - FRAME_MS; // the first file is shown at once
    progress.shown = progress.reached = -1;
    progress.waiting[0] = 0;
    int result = ExtractPayload(archivePath, ShowProgress);
    progress.lastShown -= FRAME_MS; // the end is shown whatever its frame
    ShowProgress(0, progress.reached);
    return result;
}

static BOOL CopyStep(HWND page)
{
    KillTimer(page, COPY_TIMER);
    char status[512];
    SetDlgItemTextA(page, IDC_COPY_STATUS, ResText(status, IDS_EXTRACTING));
    g_setup.CopyPageWindow = page;
    int result = ExtractWithProgress(g_setup.SetupExePath);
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
