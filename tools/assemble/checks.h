// The checks of scrivlet-assemble: each takes one part of the setup file
// and either fills a one-line description for the build log or says what
// is wrong.
#ifndef TOOLS_ASSEMBLE_CHECKS_H
#define TOOLS_ASSEMBLE_CHECKS_H

#include <stdint.h>
#include <string>
#include <vector>

#include "cab_directory.h"

typedef std::vector<uint8_t> Bytes;

// The faults of an image or a licence of the wrong size, for files too
// large to read (the same text the checks below give).
std::string ImageSizeFault(uint64_t size);
std::string LicenceSizeFault(uint64_t size, bool lfLineEnds);

// The image as it goes into a build: a PE image exactly LICENCE_OFFSET
// bytes long whose last section's raw data ends there, with a checksum
// field of 0 and no signature. delivered: the image part of a finished
// setup file, which may be signed (a security directory, the checksum the
// signing tool set).
bool CheckImage(const Bytes &image, bool delivered, std::string &info, std::string &error);

// LICENCE_LENGTH bytes of 7-bit ASCII, no zero byte, every line ended by
// CR LF (the last one too), no lone CR or LF.
bool CheckLicence(const Bytes &licence, std::string &info, std::string &error);

// One MS-CAB cabinet whose cbCabinet is source.size, a set of its own (no
// previous or next cabinet, no file continued from or into another),
// whose entry names the setup can install (EntryNameFault). Every problem
// is a line of problems.
bool CheckCabinet(const CabDirSource &source, std::string &info, std::vector<std::string> &problems);

// What follows the cabinet in a finished setup file of fileLength bytes
// whose image is image and whose cabinet is cabinetLength bytes: nothing,
// or exactly the certificate table the security directory names, at the
// cabinet's end rounded up to 8 with zero bytes between. table: the file
// from that end on (the alignment bytes and the table).
bool CheckDeliveredEnd(const Bytes &image, uint32_t fileLength, uint32_t cabinetLength, const Bytes &table,
                       std::string &info, std::string &error);

#endif
