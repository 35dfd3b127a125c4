// Which cabinet entry names may become files in the destination folder.
#ifndef PAYLOAD_NAMES_H
#define PAYLOAD_NAMES_H

// True for a plain file name that stays inside the folder it is joined to:
// not empty, no folder separator ('\\' or '/'), no drive, device or stream
// prefix (':'), not "." or ".." (nor any other name made only of dots and
// spaces, which Windows trims to the folder itself), and not one of the
// reserved device names (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or
// without an extension), which open a device wherever they are joined.
bool IsPlainEntryName(const char *name);

#endif
