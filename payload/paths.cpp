// Names and paths of the extraction, portable so that they are unit-tested
// natively. A cabinet is data from outside: an entry name such as
// "..\\..\\x.exe", "C:\\x.exe" or "\\\\.\\x" would otherwise be joined to the
// destination folder and written wherever it points.
#include "paths.h"

static char Lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// The base of the name (up to the first '.', trailing spaces dropped) is a
// reserved device name: CON, PRN, AUX, NUL, COM and LPT with a digit 1-9 or
// a superscript one, two or three (code page 1252 bytes B9, B2, B3), which
// Windows counts among the digits of these names.
static bool IsDeviceName(const char *name)
{
    int n = 0;
    while (name[n] && name[n] != '.') n++;
    while (n > 0 && name[n - 1] == ' ') n--;
    char base[5];
    if (n < 3 || n > 4) return false;
    for (int i = 0; i < n; i++) base[i] = Lower(name[i]);
    base[n] = 0;
    static const char *const three[] = {"con", "prn", "aux", "nul"};
    if (n == 3) {
        for (const char *d : three)
            if (base[0] == d[0] && base[1] == d[1] && base[2] == d[2]) return true;
        return false;
    }
    bool com = base[0] == 'c' && base[1] == 'o' && base[2] == 'm';
    bool lpt = base[0] == 'l' && base[1] == 'p' && base[2] == 't';
    unsigned char digit = (unsigned char)base[3];
    bool reservedDigit = (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
    return (com || lpt) && reservedDigit;
}

bool IsPlainEntryName(const char *name)
{
    if (!name || !name[0]) return false;
    int n = 0;
    for (; name[n]; n++)
        if (name[n] == '\\' || name[n] == '/' || name[n] == ':') return false;
    // Windows drops a trailing dot or space when it opens a name, so the
    // file would be written under another name (or as the folder itself,
    // for names made only of dots and spaces).
    if (name[n - 1] == '.' || name[n - 1] == ' ') return false;
    return !IsDeviceName(name);
}

static int Length(const char *s)
{
    int n = 0;
    while (s[n]) n++;
    return n;
}

static void Copy(char *out, const char *from, int count)
{
    for (int i = 0; i < count; i++) out[i] = from[i];
    out[count] = 0;
}

bool JoinPath(char *out, int size, const char *folder, const char *name)
{
    int a = Length(folder), b = Length(name);
    out[0] = 0;
    if (a + b >= size) return false;
    Copy(out, folder, a);
    Copy(out + a, name, b);
    return true;
}

static_assert(sizeof STAGED_SUFFIX - 1 == STAGING_ROOM && sizeof SET_ASIDE_SUFFIX - 1 == STAGING_ROOM,
              "each suffix takes STAGING_ROOM characters");

bool HasSuffix(const char *name, const char *suffix)
{
    int n = Length(name) - STAGING_ROOM;
    if (n < 0) return false;
    for (int i = 0; i < STAGING_ROOM; i++)
        if (Lower(name[n + i]) != suffix[i]) return false;
    return true;
}

bool IsExtractionName(const char *name) { return HasSuffix(name, STAGED_SUFFIX) || HasSuffix(name, SET_ASIDE_SUFFIX); }

bool FitsWithStaging(const char *folder, const char *name)
{
    return Length(folder) + Length(name) + STAGING_ROOM < PATH_ROOM;
}

bool SplitArchivePath(const char *path, char *folder, char *name, int size)
{
    int n = Length(path), cut = 0; // index behind the last backslash
    for (int i = 0; i < n; i++)
        if (path[i] == '\\') cut = i + 1;
    folder[0] = name[0] = 0;
    if (cut >= size || n - cut >= size) return false;
    Copy(folder, path, cut);
    Copy(name, path + cut, n - cut);
    return true;
}
