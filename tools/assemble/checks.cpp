// Checks of the three parts of the setup file. The layout has no marks of
// its own (no signature, no length field), so everything that could put the
// licence or the cabinet off its fixed offset is refused here, at build time.
#include "checks.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "delivered.h"
#include "layout.h"
#include "names.h"

// Validates the parts of a setup file: the image, the licence, the cabinet, and whatever follows
// the cabinet once the file is finished. Nothing is shared between calls; each check works on its
// arguments alone, writes info on success and explains a refusal in error or problems. Most faults
// end a check at once, but CheckCabinet goes through the entries and gathers their faults. Le16
// and Le32 do no bounds checking, so each caller has to prove the size before it reads a field.
// That is why the order of tests inside a check matters.
static uint32_t Le16(const Bytes &b, size_t at) { return b[at] | (uint32_t)b[at + 1] << 8; }
// Low byte first: the bytes 00 42 01 00 give 0x4200 | 0x0001 << 16 = 0x14200, or 82432.
static uint32_t Le32(const Bytes &b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

static std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The attribute above has the compiler match the arguments to the format. A result longer than 511
// characters is cut, still terminated.
static std::string Format(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Signing belongs to the finished file: a signature made before the
// payload is appended covers neither the payload nor the layout.
static const char kSignLast[] = "sign the finished setup file (scripts/sign.sh), never the image";

// Call only with a size above LICENCE_OFFSET: the subtraction is unsigned and would wrap for a
// smaller one. With an offset of 82432, a size of 82500 reports 68 bytes more.
std::string ImageSizeFault(uint64_t size)
{
    return Format("image is %llu bytes, %llu more than the %d bytes the payload layout allows "
                  "(the licence must start at offset %d)",
                  (unsigned long long)size, (unsigned long long)(size - LICENCE_OFFSET), LICENCE_OFFSET,
                  LICENCE_OFFSET);
}

// Stops at the first fault, and info is written only on success. The tests run from the outside
// in, each one proving the bytes that the next one reads.
bool CheckImage(const Bytes &image, bool delivered, std::string &info, std::string &error)
{
    size_t n = image.size();
    uint32_t tableAt = 0, tableLength = 0;
    // A directory that is present but all zero counts as unsigned. Looking for it before the size
    // test means that a signed image, longer by its certificates, is told about signing and not
    // merely that it is too large.
    bool security =
        ReadSecurityDirectory(image.data(), (uint32_t)n, &tableAt, &tableLength) && (tableAt || tableLength);
    if (security && !delivered) {
        error = std::string("image is signed (it has a security directory); ") + kSignLast;
        return false;
    }
    // Only the too-large case is settled here; a short image goes on and meets the exact
    // comparison after the section walk.
    if (n > LICENCE_OFFSET) {
        error = ImageSizeFault(n);
        return false;
    }
    // The length test comes first because the PE header's offset is read from 0x3C to 0x3F.
    if (n < 0x40 || image[0] != 'M' || image[1] != 'Z') {
        error = "image is not a PE executable (no MZ header)";
        return false;
    }
    uint32_t pe = Le32(image, 0x3C);
    // n is at least 0x40 by now, so n - 24 cannot wrap, and comparing this way round avoids adding
    // to an untested pe. The 24 bytes are the signature and the COFF header, which covers the
    // reads at pe + 6 and pe + 20.
    if (pe > n - 24 || memcmp(&image[pe], "PE\0\0", 4) != 0) {
        error = "image is not a PE executable (no PE signature)";
        return false;
    }
    uint32_t sections = Le16(image, pe + 6);
    uint32_t optionalSize = Le16(image, pe + 20);
    size_t optional = pe + 24, table = optional + optionalSize;
    // The checksum is the four bytes at 64 in the optional header, hence at least 68. Each section
    // header takes 40 bytes, and the whole table must fit before the loop reads it.
    if (optionalSize < 68 || table + 40 * (size_t)sections > n) {
        error = "image has a truncated PE header";
        return false;
    }
    // end becomes the furthest end of raw data in the table, whatever order the sections are
    // listed in. Data at 81920 with a size of 512 ends at 82432.
    uint32_t end = 0, padding = 0;
    char last[9] = "";
    for (uint32_t i = 0; i < sections; i++) {
        size_t s = table + 40 * i;
        uint32_t size = Le32(image, s + 16), at = Le32(image, s + 20);
        // Sections without raw data take no room in the file, so their offset is ignored.
        if (size && at + (uint64_t)size > end) {
            end = at + size;
            // A section name of eight characters has no terminator in the header, so one is added
            // here.
            memcpy(last, &image[s], 8);
            last[8] = 0;
        }
        // Six bytes take in the terminating zero, so a longer name that merely begins with .zpad
        // does not match.
        if (memcmp(&image[s], ".zpad", 6) == 0) padding = size;
    }
    // Neither test is enough alone: extra bytes behind the last section can give the right file
    // size with the wrong end.
    if (end != LICENCE_OFFSET || n != LICENCE_OFFSET) {
        error = Format("image is %zu bytes and its last section (%s) ends at %u: both must be "
                       "exactly %d (pad the image when linking)",
                       n, last[0] ? last : "none", end, LICENCE_OFFSET);
        return false;
    }
    uint32_t checksum = Le32(image, optional + 64);
    // A signed image gets past this only when delivered is true, as the first test refused it
    // otherwise. An unsigned delivered image must still have 0 here.
    if (checksum != 0 && !security) {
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

// Begins with a semicolon because it is joined to the end of the licence messages.
static const char kMakeLicence[] = "; scrivlet-assemble --make-licence TEXT -o LICENCE makes one from a plain text";

std::string LicenceSizeFault(uint64_t size, bool lfLineEnds)
{
    return Format("licence is %llu bytes%s; it must be exactly %d bytes with CR LF line ends%s",
                  (unsigned long long)size, lfLineEnds ? " with LF line ends" : "", LICENCE_LENGTH, kMakeLicence);
}

// Line ends are counted before the size is judged, since a text saved with LF alone is one byte
// short for each line, and the size message can then name that cause.
bool CheckLicence(const Bytes &licence, std::string &info, std::string &error)
{
    size_t lf = 0, crlf = 0;
    for (size_t i = 0; i < licence.size(); i++)
        if (licence[i] == '\n') (i > 0 && licence[i - 1] == '\r' ? crlf : lf)++;
    // Past this point the licence has its fixed length, which the look at its last byte further
    // down relies on.
    if (licence.size() != LICENCE_LENGTH) {
        error = LicenceSizeFault(licence.size(), lf && !crlf);
        return false;
    }
    // Catches a text that has LF throughout with one plain message. A mix of both kinds goes on to
    // the loop, which gives the offset of the first bad one.
    if (lf && !crlf) {
        error = Format("licence has LF line ends; the licence page needs CR LF%s", kMakeLicence);
        return false;
    }
    int lines = 0;
    for (size_t i = 0; i < licence.size(); i++) {
        uint8_t c = licence[i];
        if (c == 0 || c >= 0x80) {
            error = Format("licence has the byte 0x%02X at offset %zu; only 7-bit ASCII without "
                           "zero bytes is allowed%s",
                           c, i, kMakeLicence);
            return false;
        }
        bool crBefore = i > 0 && licence[i - 1] == '\r';
        bool lfAfter = i + 1 < licence.size() && licence[i + 1] == '\n';
        // Each half of a pair looks for the other, so a lone CR is found as well as a lone LF. The
        // bounds tests above make a CR in the last place count as lone.
        if ((c == '\n' && !crBefore) || (c == '\r' && !lfAfter)) {
            error = Format("licence has a line end at offset %zu that is not CR LF%s", i, kMakeLicence);
            return false;
        }
        if (c == '\n') lines++;
    }
    // The loop has shown that each LF follows a CR, so testing the last byte alone proves a full
    // CR LF.
    if (licence[licence.size() - 1] != '\n') {
        error = Format("licence's last line is not ended by CR LF%s", kMakeLicence);
        return false;
    }
    info = Format("licence %d bytes, %d lines", LICENCE_LENGTH, lines);
    return true;
}

bool CheckCabinet(const CabDirSource &source, std::string &info, std::vector<std::string> &problems)
{
    uint64_t n = source.size;
    CabDirectory dir;
    // A failed read is not refused at once: what dir holds up to the fault lets the tests below
    // give a more exact message.
    bool read = CabDirRead(source, false, dir);
    problems.clear();
    if (dir.fault == CABDIR_NO_SIGNATURE) {
        problems.push_back("cabinet does not start with the MS-CAB signature \"MSCF\"");
        return false;
    }
    // A wrong length or a cabinet set returns early, before any entry is looked at.
    if (dir.length != n) {
        problems.push_back(Format("cabinet says it is %u bytes long (cbCabinet) but the file has %llu bytes; "
                                  "the cabinet must run exactly to the end of the setup file",
                                  dir.length, (unsigned long long)n));
        return false;
    }
    bool prev = dir.flags & CABDIR_FLAG_PREV_CABINET, next = dir.flags & CABDIR_FLAG_NEXT_CABINET;
    if (prev || next) {
        problems.push_back(Format("cabinet is part of a set (%s%s%s); the setup carries one cabinet of its own",
                                  prev ? "has a previous cabinet" : "", prev && next ? ", " : "",
                                  next ? "has a next cabinet" : ""));
        return false;
    }
    // Every entry, each refused for the first thing wrong with it; the read
    // stops at the first entry cut short or without an end to its name,
    // which is then the last one here (or the one after it).
    bool nameCut = dir.fault == CABDIR_NAME_UNTERMINATED;
    for (size_t i = 0; i < dir.entries.size(); i++) {
        const CabDirEntry &e = dir.entries[i];
        bool last = i + 1 == dir.entries.size();
        // The fixed part of an entry is 16 bytes and its name follows. In a cabinet of 1000 bytes,
        // an entry at 984 would have its name start at 1000, past the end; one at 983 still has a
        // byte for it.
        if (nameCut && last && e.at + 16 >= n)
            problems.push_back(Format("cabinet's file entry %zu lies beyond its end", i));
        else if (e.folder >= CABDIR_CONTINUED_FROM_PREV)
            problems.push_back(Format("cabinet's file entry %zu continues from or into another cabinet", i));
        else if (nameCut && last)
            problems.push_back(Format("cabinet's file entry %zu has no terminated name", i));
        else if (!EntryNameFault(e.name).empty())
            problems.push_back(Format("cabinet's file entry %zu \"%s\" ", i, e.name.c_str()) + EntryNameFault(e.name));
    }
    // The entry cut short is not in entries, so their count is its zero-based number: after
    // entries 0 to 2 it is entry 3. The general message is left for faults not already named.
    if (dir.fault == CABDIR_FILES_SHORT)
        problems.push_back(Format("cabinet's file entry %zu lies beyond its end", dir.entries.size()));
    else if (!read && !nameCut)
        problems.push_back("cabinet's directory cannot be read: " + CabDirFaultText(dir));
    if (!problems.empty()) return false;
    info = Format("cabinet %llu bytes, %u folder%s, %u files", (unsigned long long)n, (unsigned)dir.folderCount,
                  dir.folderCount == 1 ? "" : "s", (unsigned)dir.fileCount);
    return true;
}

// The certificate table: WIN_CERTIFICATE entries (a 32-bit length that
// counts its 8-byte header, revision 0x0200, type 2 for PKCS#7 signed
// data), each starting at a multiple of 8, filling the table exactly.
static bool CertificateTable(const Bytes &t, size_t at, std::string &error)
{
    int count = 0;
    while (at < t.size()) {
        // The comma sets error and then yields false as the result.
        if (t.size() - at < 8) return error = "the certificate table ends inside an entry's header", false;
        uint32_t length = Le32(t, at), revision = Le16(t, at + 4), type = Le16(t, at + 6);
        // A length of at least 8 also guarantees that the loop moves forward.
        if (length < 8 || length > t.size() - at || revision != 0x0200 || type != 2)
            return error = Format("the certificate table's entry %d is no Authenticode signature (length %u, "
                                  "revision 0x%04X, type %u)",
                                  count, length, revision, type),
                   false;
        // Steps in multiples of 8 keep the alignment the table started with: a length of 1001
        // moves on by 1008.
        at += (length + 7) & ~7u;
        count++;
    }
    return true;
}

bool CheckDeliveredEnd(const Bytes &image, uint32_t fileLength, uint32_t cabinetLength, const Bytes &table,
                       std::string &info, std::string &error)
{
    uint32_t tableAt = 0, tableLength = 0;
    ReadSecurityDirectory(image.data(), (uint32_t)image.size(), &tableAt, &tableLength);
    uint32_t end = CABINET_OFFSET + cabinetLength;
    // CabinetEndsTheFile decides; the branches only choose the message. The short file comes first
    // because fileLength - end would wrap for it.
    if (!CabinetEndsTheFile(fileLength, cabinetLength, tableAt, tableLength)) {
        if (fileLength < end)
            error = Format("the file ends %u bytes before the cabinet does (cbCabinet %u)", end - fileLength,
                           cabinetLength);
        else if (!tableAt && !tableLength)
            error = Format("%u bytes follow the cabinet (cbCabinet %u), and the image names no certificate "
                           "table; the cabinet must end the file",
                           fileLength - end, cabinetLength);
        else
            error = Format("the security directory names a certificate table of %u bytes at %u; it must start "
                           "at %u, where the cabinet ends rounded up to 8, and end the file of %u bytes",
                           tableLength, tableAt, (end + 7) & ~7u, fileLength);
        return false;
    }
    // table starts at the cabinet's end, so gap is also the index of the first certificate. A
    // cabinet ending at 1001 has its table at 1008 and a gap of 7.
    size_t gap = tableLength ? tableAt - end : 0;
    for (size_t i = 0; i < gap; i++)
        if (table[i] != 0)
            return error = Format("the alignment byte at %zu before the certificate table is not 0", end + i), false;
    if (tableLength && !CertificateTable(table, gap, error)) return false;
    info = tableLength
               ? Format("signed: a certificate table of %u bytes at %u behind the cabinet", tableLength, tableAt)
               : "not signed: the cabinet ends the file";
    return true;
}
