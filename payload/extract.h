// The extraction driver as the copy page calls it (Windows).
#ifndef PAYLOAD_EXTRACT_H
#define PAYLOAD_EXTRACT_H

// What the copy page is told while ExtractPayload runs, by direct calls
// from inside it: when a file is begun, with its name when it is written
// (null for a kept template), and before each write of a file's bytes with
// a null name. position is the progress bar's: the n-th file's is n - 1.
typedef void (*ExtractProgress)(const char *name, int position);

// The cabinet behind archivePath into g_setup.DestDir, reporting to
// progress: 0 every file dealt with, 1 no extractor, 2 the extraction
// failed or was refused, and the destination holds what it held before.
int ExtractPayload(const char *archivePath, ExtractProgress progress);

#endif
