// The extraction driver as the copy page calls it (Windows).
#ifndef PAYLOAD_EXTRACT_H
#define PAYLOAD_EXTRACT_H

// The cabinet behind archivePath into g_setup.DestDir, showing each file on
// g_setup.CopyPageWindow: 0 every file dealt with, 1 no extractor, 2 the
// extraction failed (files written so far stay).
int ExtractPayload(const char *archivePath);

#endif
