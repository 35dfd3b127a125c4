// The end of a delivered setup file: the cabinet, or the cabinet and a
// signature's certificate table.
#include "delivered.h"

#include "layout.h"

static uint32_t Le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// PE32 offsets: the "PE\0\0" signature at e_lfanew (0x3C), the 20-byte file
// header, then the optional header with its magic 0x10B and, at 96, its
// data directories of 8 bytes each (96 + 4 * 8 for the security one).
enum { E_LFANEW = 0x3C, OPTIONAL_HEADER = 24, DIRECTORY_COUNT = 92, SECURITY_DIRECTORY = 128 };

bool ReadSecurityDirectory(const uint8_t *image, uint32_t size, uint32_t *offset, uint32_t *length)
{
    if (size < E_LFANEW + 4 || image[0] != 'M' || image[1] != 'Z') return false;
    uint32_t pe = Le32(image + E_LFANEW);
    if (pe > size || size - pe < OPTIONAL_HEADER + SECURITY_DIRECTORY + 8) return false;
    const uint8_t *h = image + pe;
    if (Le32(h) != 0x4550 || h[OPTIONAL_HEADER] != 0x0B || h[OPTIONAL_HEADER + 1] != 0x01) return false;
    bool present = Le32(h + OPTIONAL_HEADER + DIRECTORY_COUNT) > 4;
    *offset = present ? Le32(h + OPTIONAL_HEADER + SECURITY_DIRECTORY) : 0;
    *length = present ? Le32(h + OPTIONAL_HEADER + SECURITY_DIRECTORY + 4) : 0;
    return true;
}

bool CabinetEndsTheFile(uint32_t fileLength, uint32_t cabinetLength, uint32_t tableOffset, uint32_t tableLength)
{
    if (fileLength < CABINET_OFFSET || cabinetLength > fileLength - CABINET_OFFSET) return false;
    uint32_t end = CABINET_OFFSET + cabinetLength;
    if (!tableOffset && !tableLength) return fileLength == end;
    uint32_t aligned = (end + 7) & ~7u;
    return aligned >= end && tableOffset == aligned && tableLength && tableLength <= fileLength &&
           tableOffset == fileLength - tableLength;
}
