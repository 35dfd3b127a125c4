// The extraction driver (Windows): the embedded cabinet into DestDir.
#ifndef PAYLOAD_EXTRACT_H
#define PAYLOAD_EXTRACT_H

#include "../shell/services.h"
#include "cab.h"

// Copy notifications handled so far: the progress bar's position. Never
// reset; the setup extracts once per run.
extern int FileCount;

// The cabinet behind archivePath into g_setup.DestDir: 0 every file dealt
// with, 1 no extractor, 2 the extraction failed.
int ExtractPayload(const char *archivePath);
int ExtractNotify(int kind, CabNotification *notification);
BOOL IsExistingFile(const char *path);

#endif
