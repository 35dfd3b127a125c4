// What the integration steps write the registry with: keys of settings
// created one way, text values with their terminating zero, numbers.
#include "steps.h"

HKEY CreateSettingsKey(const char *path)
{
    HKEY key = 0;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, 0, REG_OPTION_NON_VOLATILE, KEY_SETTINGS, 0, &key,
                        &disposition) != ERROR_SUCCESS)
        return 0;
    return key;
}

HKEY OpenCommonKey(void) { return CreateSettingsKey(COMMON_KEY_PATH); }

void SetTextValue(HKEY key, const char *name, DWORD type, const char *text)
{
    RegSetValueExA(key, name, 0, type, (const BYTE *)text, lstrlenA(text) + 1);
}

void SetNumberValue(HKEY key, const char *name, DWORD number)
{
    RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE *)&number, sizeof number);
}
