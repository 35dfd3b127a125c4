// Finish page: whether to start the editor and its help; Finish marks the
// setup as completed.
#include "pages.h"
#include "../res/resource.h"
#include <commctrl.h>
#include <prsht.h>

// Sets the two check boxes from defaults or a previous installation's settings, and writes the
// choices to g_setup only when Finish is pressed. The help box is enabled only while the run box
// is checked.
static void UpdateHelpCheck(HWND page)
{
    EnableWindow(GetDlgItem(page, IDC_SHOW_HELP), IsDlgButtonChecked(page, IDC_RUN_NOW) == BST_CHECKED);
}

static void OnInitDialog(HWND page)
{
    // Set before the key is opened, so these defaults stand when there are no previous settings.
    g_setup.RunNow = 1;
    g_setup.ShowHelp = 1;
    SetWizardButtons(page, PSWIZB_FINISH);
    HKEY key = OpenPreviousSettings();
    if (key) {
        ReadFlag(key, "RunNow", &g_setup.RunNow);
        ReadFlag(key, "ShowHelp", &g_setup.ShowHelp);
        RegCloseKey(key);
    }
    CheckDlgButton(page, IDC_RUN_NOW, g_setup.RunNow ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, IDC_SHOW_HELP, g_setup.ShowHelp ? BST_CHECKED : BST_UNCHECKED);
    UpdateHelpCheck(page);
}

INT_PTR CALLBACK FinishPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        OnInitDialog(page);
        return TRUE;
    case WM_COMMAND:
        if (wParam == IDC_RUN_NOW)
            UpdateHelpCheck(page);
        return FALSE;
    case WM_NOTIFY:
        if (((NMHDR *)lParam)->code == PSN_WIZFINISH) {
            g_setup.Completed = TRUE;
            g_setup.RunNow = IsDlgButtonChecked(page, IDC_RUN_NOW) == BST_CHECKED;
            // Disabling the help box does not clear its check, so ShowHelp can be 1 while RunNow
            // is 0.
            g_setup.ShowHelp = IsDlgButtonChecked(page, IDC_SHOW_HELP) == BST_CHECKED;
        }
        return FALSE;
    }
    return FALSE;
}
