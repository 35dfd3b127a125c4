// After the wizard: the settings and the uninstall entry when the user
// pressed Finish; otherwise the settings key goes again if the start-up test
// could not use it. Either way the background window is destroyed, which
// ends the main loop.
#include "integration.h"
#include "steps.h"

#ifndef SCRIVLET_PUBLISHER_URL
#error "SCRIVLET_PUBLISHER_URL is a build setting"
#endif

#define UNINSTALL_KEY_PATH "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Scrivlet v3"

static void SetString(HKEY key, const char *name, DWORD type, const char *text)
{
    RegSetValueExA(key, name, 0, type, (const BYTE *)text, lstrlenA(text) + 1);
}

static void SetNumber(HKEY key, const char *name, DWORD number)
{
    RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE *)&number, sizeof number);
}

static void WriteUninstallEntry(void)
{
    HKEY key = 0;
    DWORD disposition;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_KEY_PATH, 0, 0, REG_OPTION_NON_VOLATILE,
                        0x2001F, 0, &key, &disposition) != ERROR_SUCCESS || !key)
        return;
    char text[MAX_PATH + 32];
    SetString(key, "DisplayName", REG_SZ, "Scrivlet");
    wsprintfA(text, "\"%sUNINSTAL.EXE\"", g_setup.DestDir);
    SetString(key, "UninstallString", REG_EXPAND_SZ, text);
    wsprintfA(text, "%sSCRIVLET.EXE", g_setup.DestDir);
    SetString(key, "InstallLocation", REG_EXPAND_SZ, text);
    SetString(key, "Publisher", REG_SZ, "Tarnwell, Inc.");
    SetNumber(key, "VersionMajor", 4);
    SetNumber(key, "VersionMinor", 20);
    SetNumber(key, "NoModify", 1);
    SetNumber(key, "NoRepair", 1);
    SetString(key, "HelpLink", REG_EXPAND_SZ, SCRIVLET_PUBLISHER_URL);
    RegCloseKey(key);
}

void CompleteSetup(void)
{
    if (g_setup.Completed) {
        SaveSettings(TRUE);
        WriteUninstallEntry();
        SetActiveWindow(g_setup.MainWindow);
    } else if (!g_setup.SettingsKeyOk) {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, COMMON_KEY_PATH);
    }
    DestroyWindow(g_setup.MainWindow);
}
