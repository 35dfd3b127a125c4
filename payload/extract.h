// The extraction driver (Windows): the embedded cabinet into DestDir.
#ifndef PAYLOAD_EXTRACT_H
#define PAYLOAD_EXTRACT_H

#include "../shell/setup.h"
#include "cab.h"

// Copy notifications handled so far: the progress bar's position. Never
// reset; the setup extracts once per run.
extern int FileCount;

// ExtractPayload itself is declared in shell/setup.h: 0 every file dealt
// with, 1 no extractor, 2 the extraction failed.
int ExtractNotify(int kind, CabNotification *notification);
BOOL IsExistingFile(const char *path);

#endif
