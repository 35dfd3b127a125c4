// The settings key: every writer creates or opens it the same way.
#include "steps.h"

HKEY OpenCommonKey(void)
{
    HKEY key = 0;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, COMMON_KEY_PATH, 0, 0, REG_OPTION_NON_VOLATILE,
                        0x2001F, 0, &key, &disposition) != ERROR_SUCCESS)
        return 0;
    return key;
}
