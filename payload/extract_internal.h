// The extraction driver's interfaces beyond ExtractPayload, for the driver
// itself and the Windows test program that runs it outside the wizard
// (tests/windows/extract). Windows only.
#ifndef PAYLOAD_EXTRACT_INTERNAL_H
#define PAYLOAD_EXTRACT_INTERNAL_H

#include <windows.h>

#include "cab.h"

// Copy notifications handled so far: the progress bar's position. Never
// reset; the setup extracts once per run.
extern int FileCount;

// The CabNotifyHandler of the one CabCopy.
int ExtractNotify(int kind, CabNotification *notification);

// True when the path has attributes and they are not a folder's.
BOOL IsExistingFile(const char *path);

#endif
