// The extraction driver's interfaces beyond ExtractPayload, for the driver
// itself and the Windows test program that runs it outside the wizard
// (tests/windows/extract). Windows only.
#ifndef PAYLOAD_EXTRACT_INTERNAL_H
#define PAYLOAD_EXTRACT_INTERNAL_H

#include <windows.h>

#include "cab.h"
#include "file_plan.h"

// Copy notifications handled so far: the progress bar's position. Never
// reset; the setup extracts once per run.
extern int FileCount;

// The CabNotifyHandler of the one CabCopy.
int ExtractNotify(int kind, CabNotification *notification);

// The pre-flight of ExtractPayload alone: true when nothing refuses the
// extraction (for the copy benchmark's figures).
bool Preflight(const char *archivePath);

// ---- file_system.cpp: the destination folder -------------------------------
extern const FileSystemCalls DestinationFiles;
// RecoverLeftover (staging.h) for every file of folder: false when one
// stays in the way.
bool RecoverLeftovers(const char *folder);
// Whether the volume of folder has at least `bytes` free for this user.
bool HasRoom(const char *folder, uint64_t bytes);

#endif
