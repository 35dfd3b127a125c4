// What a previous installation left in the settings key, as the pages read
// it: the key opened for reading only, and flags taken as they are stored.
#include "pages.h"

HKEY OpenPreviousSettings(void)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, COMMON_KEY_PATH, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    return key;
}

// Reads a 4-byte value straight into its flag, whatever its type; a missing
// value leaves the flag as it was.
void ReadFlag(HKEY key, const char *name, DWORD *flag)
{
    DWORD value = *flag; // a shorter value replaces only its own bytes
    DWORD size = sizeof value;
    if (RegQueryValueExA(key, name, 0, 0, (BYTE *)&value, &size) == ERROR_SUCCESS)
        *flag = value;
}
