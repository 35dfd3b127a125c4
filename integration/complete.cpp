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

static void WriteUninstallEntry(void)
{
    HKEY key = CreateSettingsKey(UNINSTALL_KEY_PATH);
    if (!key) return;
    char text[MAX_PATH + 32];
    SetTextValue(key, "DisplayName", REG_SZ, "Scrivlet");
    wsprintfA(text, "\"%sUNINSTAL.EXE\"", g_setup.DestDir);
    SetTextValue(key, "UninstallString", REG_EXPAND_SZ, text);
    wsprintfA(text, "%sSCRIVLET.EXE", g_setup.DestDir);
    SetTextValue(key, "InstallLocation", REG_EXPAND_SZ, text);
    SetTextValue(key, "Publisher", REG_SZ, "Tarnwell, Inc.");
    SetNumberValue(key, "VersionMajor", 4);
    SetNumberValue(key, "VersionMinor", 20);
    SetNumberValue(key, "NoModify", 1);
    SetNumberValue(key, "NoRepair", 1);
    SetTextValue(key, "HelpLink", REG_EXPAND_SZ, SCRIVLET_PUBLISHER_URL);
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
