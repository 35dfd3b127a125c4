// What a delivered setup file may carry behind its cabinet. Unsigned, the
// cabinet runs to the last byte of the file. Signed (Authenticode), the
// signing tool appends the certificate table at the next multiple of 8 and
// names it in the image's security directory; nothing else may follow.
// Portable: the setup checks its own file with it, the host tools the files
// they are given.
#ifndef PAYLOAD_DELIVERED_H
#define PAYLOAD_DELIVERED_H

#include <stdint.h>

// The security directory (data directory 4 of a PE32 optional header) of
// the image whose first `size` bytes are `image`: where the certificate
// table lies in the file and its length, both 0 when the image is not
// signed. false when the bytes are not a PE32 image's headers.
bool ReadSecurityDirectory(const uint8_t *image, uint32_t size, uint32_t *offset, uint32_t *length);

// Whether a setup file of fileLength bytes, whose cabinet of cabinetLength
// bytes (its cbCabinet) begins at CABINET_OFFSET, ends as a delivered file
// does: with no certificate table (offset and length 0), exactly at the
// cabinet's end; with one, the table starting at the cabinet's end rounded
// up to a multiple of 8 and running exactly to the end of the file.
bool CabinetEndsTheFile(uint32_t fileLength, uint32_t cabinetLength, uint32_t tableOffset, uint32_t tableLength);

#endif
