// Names the setup can install. The extraction's own rule (IsPlainEntryName)
// decides; the checks before it only say which part of that rule a name
// breaks, so that a refusal gives the one reason that applies.
#include "names.h"

#include <stdio.h>
#include <string.h>

#include "paths.h"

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
    return "";
}
