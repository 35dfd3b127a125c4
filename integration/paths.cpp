// Joining a folder and a file name into a fixed path buffer.
#include "steps.h"

BOOL JoinPath(char *out, const char *folder, const char *name)
{
    int folderLength = lstrlenA(folder);
    if (folderLength + lstrlenA(name) >= MAX_PATH) {
        out[0] = 0;
        return FALSE;
    }
    lstrcpyA(out, folder);
    lstrcpyA(out + folderLength, name);
    return TRUE;
}
