// Options page: eight check boxes, each bound to one option flag.
#include "pages.h"
#include "../res/resource.h"
#include <commctrl.h>
#include <prsht.h>

// Binds check boxes to DWORD flags in g_setup through two tables. Creating the page loads stored
// values into the flags and then sets the boxes from them; Next copies the boxes back. The tables
// order the flags differently, so an index in one does not fit the other: Associate is fifth in
// kBoxes and last in kReadOrder.
struct OptionBox {
    WORD control;
    DWORD *flag;
};

// In the order the flags are stored on Next.
static const OptionBox kBoxes[8] = {
    {IDC_OPT_DESKTOP, &g_setup.DesktopShortcut},
    {IDC_OPT_PROGRAMS, &g_setup.ProgramShortcut},
    {IDC_OPT_SENDTO, &g_setup.SendToShortcut},
    {IDC_OPT_TRAY, &g_setup.TrayIcon},
    {IDC_OPT_ASSOCIATE, &g_setup.Associate},
    {IDC_OPT_IEVIEW, &g_setup.IEView},
    {IDC_OPT_IEEDITOR, &g_setup.IEEditor},
    {IDC_OPT_CONTEXT, &g_setup.ContextMenu},
};

// Pairs a value name under the settings key with the flag it fills.
struct StoredFlag {
    const char *value;
    DWORD *flag;
};

// The order in which a previous installation's values are read.
static const StoredFlag kReadOrder[8] = {
    {"DesktopShortcut", &g_setup.DesktopShortcut}, {"ProgramShortcut", &g_setup.ProgramShortcut},
    {"SendToShortcut", &g_setup.SendToShortcut},   {"TrayIcon", &g_setup.TrayIcon},
    {"IEView", &g_setup.IEView},                   {"IEEditor", &g_setup.IEEditor},
    {"ContextMenu", &g_setup.ContextMenu},         {"Associate", &g_setup.Associate},
};

// Without previous settings the flags keep the values they already hold.
static void LoadFlags(void)
{
    HKEY key = OpenPreviousSettings();
    if (!key)
        return;
    for (int i = 0; i < 8; i++)
        ReadFlag(key, kReadOrder[i].value, kReadOrder[i].flag);
    RegCloseKey(key);
}

INT_PTR CALLBACK OptionsPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // Must come before the loop, which reads the flags.
        LoadFlags();
        for (int i = 0; i < 8; i++)
            CheckDlgButton(page, kBoxes[i].control, *kBoxes[i].flag ? BST_CHECKED : BST_UNCHECKED);
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        switch (((NMHDR *)lParam)->code) {
        case PSN_SETACTIVE:
            SetWizardButtons(page, PSWIZB_BACK | PSWIZB_NEXT);
            return FALSE;
        case PSN_WIZNEXT:
            // Any nonzero flag shows as checked, but Next stores exactly 0 or 1. Leaving by Back
            // stores nothing.
            for (int i = 0; i < 8; i++)
                *kBoxes[i].flag = IsDlgButtonChecked(page, kBoxes[i].control) == BST_CHECKED;
            return FALSE;
        case PSN_QUERYCANCEL:
            return AskCancel(page);
        }
    }
    return FALSE;
}
