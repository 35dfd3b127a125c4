// Checks of the three parts of the setup file. The layout has no marks of
// its own (no signature, no length field), so everything that could put the
// licence or the cabinet off its fixed offset is refused here, at build time.
#include "checks.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "cab_directory.h"
#include "layout.h"
#include "paths.h"

// The longer of the setup's default destinations (a 64-bit Windows'), under
// which every entry, with the setup's staged suffix, must fit its paths.
static const char kLongestDefaultFolder[] = "C:\\Program Files (x86)\\Scrivlet\\";

static uint32_t Le16(const Bytes &b, size_t at) { return b[at] | (uint32_t)b[at + 1] << 8; }
static uint32_t Le32(const Bytes &b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

static std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static std::string Format(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

bool CheckImage(const Bytes &image, std::string &info, std::string &error)
{
    size_t n = image.size();
    if (n > LICENCE_OFFSET) {
        error = Format("image is %zu bytes, %zu more than the %d bytes the payload layout allows "
                       "(the licence must start at offset %d)",
                       n, n - LICENCE_OFFSET, LICENCE_OFFSET, LICENCE_OFFSET);
        return false;
    }
    if (n < 0x40 || image[0] != 'M' || image[1] != 'Z') {
        error = "image is not a PE executable (no MZ header)";
        return false;
    }
    uint32_t pe = Le32(image, 0x3C);
    if (pe > n - 24 || memcmp(&image[pe], "PE\0\0", 4) != 0) {
        error = "image is not a PE executable (no PE signature)";
        return false;
    }
    uint32_t sections = Le16(image, pe + 6);
    uint32_t optionalSize = Le16(image, pe + 20);
    size_t optional = pe + 24, table = optional + optionalSize;
    if (optionalSize < 68 || table + 40 * (size_t)sections > n) {
        error = "image has a truncated PE header";
        return false;
    }
    uint32_t end = 0, padding = 0;
    char last[9] = "";
    for (uint32_t i = 0; i < sections; i++) {
        size_t s = table + 40 * i;
        uint32_t size = Le32(image, s + 16), at = Le32(image, s + 20);
        if (size && at + (uint64_t)size > end) {
            end = at + size;
            memcpy(last, &image[s], 8);
            last[8] = 0;
        }
        if (memcmp(&image[s], ".zpad", 6) == 0) padding = size;
    }
    if (end != LICENCE_OFFSET || n != LICENCE_OFFSET) {
        error = Format("image is %zu bytes and its last section (%s) ends at %u: both must be "
                       "exactly %d (pad the image when linking)",
                       n, last[0] ? last : "none", end, LICENCE_OFFSET);
        return false;
    }
    uint32_t checksum = Le32(image, optional + 64);
    if (checksum != 0) {
        error = Format("image has the PE checksum 0x%08X; the field must be 0, since the payload "
                       "behind the image would leave any checksum stale",
                       checksum);
        return false;
    }
    if (padding)
        info = Format("image %d bytes: %u bytes of code and data, %u bytes of padding (.zpad), "
                      "last section %s",
                      LICENCE_OFFSET, LICENCE_OFFSET - padding, padding, last);
    else
        info = Format("image %d bytes, last section %s", LICENCE_OFFSET, last);
    return true;
}

bool CheckLicence(const Bytes &licence, std::string &info, std::string &error)
{
    if (licence.size() != LICENCE_LENGTH) {
        error = Format("licence is %zu bytes; it must be exactly %d", licence.size(), LICENCE_LENGTH);
        return false;
    }
    int lines = 0;
    for (size_t i = 0; i < licence.size(); i++) {
        uint8_t c = licence[i];
        if (c == 0 || c >= 0x80) {
            error = Format("licence has the byte 0x%02X at offset %zu; only 7-bit ASCII without "
                           "zero bytes is allowed",
                           c, i);
            return false;
        }
        bool crBefore = i > 0 && licence[i - 1] == '\r';
        bool lfAfter = i + 1 < licence.size() && licence[i + 1] == '\n';
        if ((c == '\n' && !crBefore) || (c == '\r' && !lfAfter)) {
            error = Format("licence has a line end at offset %zu that is not CR LF", i);
            return false;
        }
        if (c == '\n') lines++;
    }
    if (licence[licence.size() - 1] != '\n') {
        error = "licence's last line is not ended by CR LF";
        return false;
    }
    info = Format("licence %d bytes, %d lines", LICENCE_LENGTH, lines);
    return true;
}

bool CheckCabinet(const Bytes &cab, std::string &info, std::string &error)
{
    size_t n = cab.size();
    CabDirectory dir;
    bool read = CabDirRead(CabDirMemory(cab.data(), n), false, dir);
    if (dir.fault == CABDIR_NO_SIGNATURE) {
        error = "cabinet does not start with the MS-CAB signature \"MSCF\"";
        return false;
    }
    if (dir.length != n) {
        error = Format("cabinet says it is %u bytes long (cbCabinet) but the file has %zu bytes; "
                       "the cabinet must run exactly to the end of the setup file",
                       dir.length, n);
        return false;
    }
    bool prev = dir.flags & CABDIR_FLAG_PREV_CABINET, next = dir.flags & CABDIR_FLAG_NEXT_CABINET;
    if (prev || next) {
        error = Format("cabinet is part of a set (%s%s%s); the setup carries one cabinet of its own",
                       prev ? "has a previous cabinet" : "", prev && next ? ", " : "",
                       next ? "has a next cabinet" : "");
        return false;
    }
    // The entries in order, each refused for the first thing wrong with it;
    // the read stops at the first entry cut short or without an end to its
    // name, which is then the last one here (or the one after it).
    bool nameCut = dir.fault == CABDIR_NAME_UNTERMINATED;
    for (size_t i = 0; i < dir.entries.size(); i++) {
        const CabDirEntry &e = dir.entries[i];
        bool last = i + 1 == dir.entries.size();
        if (nameCut && last && e.at + 16 >= n) {
            error = Format("cabinet's file entry %zu lies beyond its end", i);
            return false;
        }
        if (e.folder >= CABDIR_CONTINUED_FROM_PREV) {
            error = Format("cabinet's file entry %zu continues from or into another cabinet", i);
            return false;
        }
        if (nameCut && last) {
            error = Format("cabinet's file entry %zu has no terminated name", i);
            return false;
        }
        if (!IsPlainEntryName(e.name.c_str())) {
            error = Format("cabinet's file entry %zu \"%s\" is not a plain file name (folder part, "
                           "drive or device prefix, a reserved device name, or a name ending in a dot "
                           "or a space); every file must land directly "
                           "in the destination folder",
                           i, e.name.c_str());
            return false;
        }
        if (IsExtractionName(e.name.c_str())) {
            error = Format("cabinet's file entry %zu \"%s\" ends in \"%s\", a name the setup gives a file "
                           "while it replaces it and takes for what a broken run left",
                           i, e.name.c_str(), HasSuffix(e.name.c_str(), STAGED_SUFFIX) ? STAGED_SUFFIX : SET_ASIDE_SUFFIX);
            return false;
        }
        if (!FitsWithStaging(kLongestDefaultFolder, e.name.c_str())) {
            error = Format("cabinet's file entry %zu \"%.40s...\" has %zu characters; under the default "
                           "destination \"%s\" the setup's %d-character paths, with the %d its staged name "
                           "adds, hold names of at most %zu",
                           i, e.name.c_str(), e.name.size(), kLongestDefaultFolder, PATH_ROOM, STAGING_ROOM,
                           PATH_ROOM - 1 - STAGING_ROOM - (sizeof kLongestDefaultFolder - 1));
            return false;
        }
    }
    if (dir.fault == CABDIR_FILES_SHORT) {
        error = Format("cabinet's file entry %zu lies beyond its end", dir.entries.size());
        return false;
    }
    if (!read) {
        error = "cabinet's directory cannot be read: " + CabDirFaultText(dir);
        return false;
    }
    info = Format("cabinet %zu bytes, %u folder%s, %u files", n, (unsigned)dir.folderCount,
                  dir.folderCount == 1 ? "" : "s", (unsigned)dir.fileCount);
    return true;
}
