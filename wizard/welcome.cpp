// Welcome page: greets the user and centres the wizard once.
#include "pages.h"
#include <commctrl.h>
#include <prsht.h>

// Positions the sheet when the page is created, then answers the sheet's notifications, passing
// cancel requests to AskCancel.
INT_PTR CALLBACK WelcomePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        CentreOnScreen(GetParent(page));
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        switch (((NMHDR *)lParam)->code) {
        case PSN_SETACTIVE:
            // Set at each activation, because the buttons belong to the sheet and are shared by
            // its pages.
            SetWizardButtons(page, PSWIZB_NEXT);
            return FALSE;
        case PSN_QUERYCANCEL:
            return AskCancel(page);
        }
    }
    return FALSE;
}
