// The settings key: proven writable at start-up, and all thirteen values
// written when the setup has been completed.
#include "integration.h"
#include "steps.h"

// Creates the settings key if it is missing, optionally fills it from g_setup, and leaves in
// SettingsKeyOk what CompleteSetup checks when the wizard was not finished: FALSE there makes it
// delete the key.
BOOL SaveSettings(BOOL withValues)
{
    HKEY key = OpenCommonKey();
    if (!key) {
        g_setup.SettingsKeyOk = FALSE;
        return FALSE;
    }
    // Values are set by name, so the Link0, Link1, ... entries that AddToLinkList keeps in this
    // same key stay untouched.
    if (withValues) {
        SetTextValue(key, "ModulePath", REG_SZ, g_setup.DestDir);
        SetNumberValue(key, "Edition", 2);
        SetNumberValue(key, "SaveConfig", 1);
        SetNumberValue(key, "DesktopShortcut", g_setup.DesktopShortcut);
        SetNumberValue(key, "ProgramShortcut", g_setup.ProgramShortcut);
        SetNumberValue(key, "SendToShortcut", g_setup.SendToShortcut);
        SetNumberValue(key, "TrayIcon", g_setup.TrayIcon);
        SetNumberValue(key, "IEView", g_setup.IEView);
        SetNumberValue(key, "IEEditor", g_setup.IEEditor);
        SetNumberValue(key, "ContextMenu", g_setup.ContextMenu);
        SetNumberValue(key, "Associate", g_setup.Associate);
        SetNumberValue(key, "RunNow", g_setup.RunNow);
        SetNumberValue(key, "ShowHelp", g_setup.ShowHelp);
    }
    RegCloseKey(key);
    // Depends only on the key having opened, with or without values.
    g_setup.SettingsKeyOk = TRUE;
    return TRUE;
}
