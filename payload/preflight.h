// The setup file checked whole before the extraction touches anything:
// what a broken download, a cut file or a damaged block would otherwise
// let the copy find out only after it had begun to change the destination.
// Portable: it reads through the caller's CabIo, so that every fault is
// tested natively over the very adapter the setup uses.
#ifndef PAYLOAD_PREFLIGHT_H
#define PAYLOAD_PREFLIGHT_H

#include <stdint.h>

#include "cab.h"

// Asked about every file entry of the cabinet, in directory order; false
// refuses the extraction.
typedef bool (*EntryCheck)(void *context, const char *name, uint32_t size);

// The setup file open at `handle`, whose positions are positions within
// its cabinet (PayloadOpen and PayloadSeek: the file's first byte is at
// -CABINET_OFFSET). True when:
// - it ends as a delivered setup file does behind a whole cabinet: at the
//   cabinet's last byte (its cbCabinet), or, signed, with exactly the
//   certificate table its image's security directory names;
// - the cabinet is one of its own (no previous or next cabinet), version
//   1.3, and every data block of every folder lies within it, with its
//   checksum holding where that is not 0 (read, not decoded);
// - every file entry of the directory lies within it with its name ended,
//   and `check` accepts each.
// The buffer it reads into comes from io->alloc; false when there is none.
bool CheckSetupFile(const CabIo *io, int handle, EntryCheck check, void *context);

#endif
