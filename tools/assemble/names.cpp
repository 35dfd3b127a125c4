// Names the setup can install. The extraction's own rule (IsPlainEntryName)
// decides; the checks before it only say which part of that rule a name
// breaks, so that a refusal gives the one reason that applies.
#include "names.h"

#include <stdio.h>
#include <string.h>

#include "paths.h"

// The longer of the setup's default destinations (a 64-bit Windows'), under
// which every entry, with either suffix of the setup's own (paths.h), must
// fit its paths.
static const char kLongestDefaultFolder[] = "C:\\Program Files (x86)\\Scrivlet\\";

std::string EntryNameFault(const std::string &name)
{
    if (name.empty()) return "is empty";
    for (unsigned char c : name) {
        char hex[8];
        snprintf(hex, sizeof hex, "0x%02X", c);
        if (c >= 0x80)
            return std::string("holds the byte ") + hex + ", which has no meaning without the code page of the "
                   "machine the setup runs on; names must be printable 7-bit ASCII";
        if (c < 0x20 || c == 0x7F || strchr("<>\"|?*", c))
            return std::string("holds the character ") + hex + ", which Windows does not allow in file names";
    }
    if (name.find_first_of("\\/") != std::string::npos)
        return "has a folder part; every file goes directly into the destination folder";
    if (name.find(':') != std::string::npos)
        return "holds ':', which Windows reads as a drive, device or stream prefix";
    char last = name[name.size() - 1];
    if (last == '.' || last == ' ') return "ends in a dot or a space, which Windows drops from file names";
    if (!IsPlainEntryName(name.c_str()))
        return "is a reserved device name of Windows (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9), "
               "which opens the device whatever its extension";
    if (IsExtractionName(name.c_str()))
        return std::string("ends in \"") + (HasSuffix(name.c_str(), STAGED_SUFFIX) ? STAGED_SUFFIX : SET_ASIDE_SUFFIX) +
               "\", a name the setup gives a file while it replaces it and takes for what a broken run left";
    if (!FitsWithStaging(kLongestDefaultFolder, name.c_str())) {
        char text[256];
        snprintf(text, sizeof text,
                 "has %zu characters; under the default destination \"%s\" the setup's %d-character paths, "
                 "with the %d its staged name adds, hold names of at most %zu",
                 name.size(), kLongestDefaultFolder, PATH_ROOM, STAGING_ROOM,
                 PATH_ROOM - 1 - STAGING_ROOM - (sizeof kLongestDefaultFolder - 1));
        return text;
    }
    return "";
}
