// What every wizard page shares: posted wizard buttons and the cancel
// question.
#include "pages.h"
#include "../res/resource.h"
#include <commctrl.h>
#include <prsht.h>

void SetWizardButtons(HWND page, DWORD buttons)
{
    PostMessageA(GetParent(page), PSM_SETWIZBUTTONS, 0, (LPARAM)buttons);
}

// PSN_QUERYCANCEL: Yes lets the sheet close (FALSE); No keeps it open.
BOOL AskCancel(HWND page)
{
    if (MsgBox(page, IDS_QUIT_SETUP, MB_YESNO | MB_ICONWARNING) == IDYES)
        return FALSE;
    SetWindowLongPtrA(page, DWLP_MSGRESULT, TRUE);
    return TRUE;
}
