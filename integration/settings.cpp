// The settings key: proven writable at start-up, and all thirteen values
// written when the setup has been completed.
#include "integration.h"
#include "steps.h"

static void SetText(HKEY key, const char *name, const char *text)
{
    RegSetValueExA(key, name, 0, REG_SZ, (const BYTE *)text, lstrlenA(text) + 1);
}

static void SetNumber(HKEY key, const char *name, DWORD number)
{
    RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE *)&number, sizeof number);
}

BOOL SaveSettings(BOOL withValues)
{
    HKEY key = OpenCommonKey();
    if (!key) {
        g_setup.SettingsKeyOk = FALSE;
        return FALSE;
    }
    if (withValues) {
        SetText(key, "ModulePath", g_setup.DestDir);
        SetNumber(key, "Edition", 2);
        SetNumber(key, "SaveConfig", 1);
        SetNumber(key, "DesktopShortcut", g_setup.DesktopShortcut);
        SetNumber(key, "ProgramShortcut", g_setup.ProgramShortcut);
        SetNumber(key, "SendToShortcut", g_setup.SendToShortcut);
        SetNumber(key, "TrayIcon", g_setup.TrayIcon);
        SetNumber(key, "IEView", g_setup.IEView);
        SetNumber(key, "IEEditor", g_setup.IEEditor);
        SetNumber(key, "ContextMenu", g_setup.ContextMenu);
        SetNumber(key, "Associate", g_setup.Associate);
        SetNumber(key, "RunNow", g_setup.RunNow);
        SetNumber(key, "ShowHelp", g_setup.ShowHelp);
    }
    RegCloseKey(key);
    g_setup.SettingsKeyOk = TRUE;
    return TRUE;
}
