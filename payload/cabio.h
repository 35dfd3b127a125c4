// The CabIo functions over which the engine reads the cabinet embedded in
// the setup file and writes the product's files.
//
// Every descriptor that is not the output file opened last is taken to be
// the setup file: it is moved to CABINET_OFFSET when opened, and its seek
// positions are positions within the cabinet, so the engine sees a cabinet
// file of its own. Output files are opened with the write-only bit.
#ifndef PAYLOAD_CABIO_H
#define PAYLOAD_CABIO_H

#include "cab.h"

// Descriptor of the output file opened last; -1 at start. Never reset: it
// keeps a closed file's old number until the next output open.
extern int CurrentOutputFile;

void *PayloadAlloc(uint32_t size);
void PayloadFree(void *block);
int PayloadOpen(const char *name, int flags, int mode);
int32_t PayloadRead(int handle, void *buffer, uint32_t count);
int32_t PayloadWrite(int handle, const void *buffer, uint32_t count);
int PayloadClose(int handle);
int32_t PayloadSeek(int handle, int32_t offset, int origin);

// The seven functions in the order CabCreate takes them. A record that
// differs in some of them starts from this one and replaces only those.
inline constexpr CabIo PayloadIo = {PayloadAlloc, PayloadFree,  PayloadOpen, PayloadRead,
                                    PayloadWrite, PayloadClose, PayloadSeek};

#endif
