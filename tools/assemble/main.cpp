// scrivlet-assemble: builds the delivered setup file.
//
//   scrivlet-assemble --image IMAGE --licence LICENCE --payload DIR
//                     [--compress none|mszip|lzx[:15..21]|quantum[:10..21]]
//                     [--date YYYY-MM-DD --time HH:MM:SS] -o OUT
//   scrivlet-assemble IMAGE LICENCE CABINET -o OUT    (a cabinet made before)
//
// The first form packs every file of DIR into one cabinet folder of the
// chosen method (default mszip), each entry under its lower-case name with
// the archive attribute and one time stamp. Every input is checked first;
// the file is built beside its final name, read back with the engine as
// the setup reads it, and renamed only when all of it matches. On any
// refusal nothing is written.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "cabwrite.h"
#include "checks.h"
#include "layout.h"
#include "payload_folder.h"
#include "read_back.h"

namespace {

// The time stamp of every entry unless --date and --time say otherwise.
const char kDefaultDate[] = "2000-01-01", kDefaultTime[] = "12:00:00";
const uint16_t kArchive = 0x20;

bool ReadWhole(const char *path, Bytes &bytes, std::string &error)
{
    FILE *f = fopen(path, "rb");
    if (!f) {
        error = std::string("cannot open ") + path + ": " + strerror(errno);
        return false;
    }
    uint8_t buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + got);
    bool ok = !ferror(f);
    fclose(f);
    if (!ok) error = std::string("cannot read ") + path;
    return ok;
}

int Usage()
{
    fprintf(stderr,
            "usage: scrivlet-assemble --image IMAGE --licence LICENCE --payload DIR\n"
            "                         [--compress none|mszip|lzx[:15..21]|quantum[:10..21]]\n"
            "                         [--date YYYY-MM-DD --time HH:MM:SS] -o OUT\n"
            "       scrivlet-assemble IMAGE LICENCE CABINET -o OUT\n");
    return 2;
}

int Refuse(const std::string &what, const std::string &why)
{
    fprintf(stderr, "scrivlet-assemble: %s%s%s; nothing written\n", what.c_str(), what.empty() ? "" : ": ",
            why.c_str());
    return 1;
}

const char *MethodText(uint16_t type)
{
    static char text[16];
    static const char *names[] = {"none", "mszip", "quantum", "lzx"};
    if ((type & 15) < 2) return names[type & 15];
    snprintf(text, sizeof text, "%s:%d", names[type & 3], (type >> 8) & 31);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    const char *image = nullptr, *licence = nullptr, *payload = nullptr, *cabinet = nullptr;
    const char *out = nullptr, *compress = "mszip", *date = nullptr, *time = nullptr;
    const char *positional[3];
    int count = 0;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const char **slot = !strcmp(a, "--image") ? &image : !strcmp(a, "--licence") ? &licence
                          : !strcmp(a, "--payload") ? &payload : !strcmp(a, "--compress") ? &compress
                          : !strcmp(a, "--date") ? &date : !strcmp(a, "--time") ? &time
                          : !strcmp(a, "-o") ? &out : nullptr;
        if (slot) {
            if (i + 1 >= argc) return Usage();
            *slot = argv[++i];
        } else if (a[0] == '-' || count == 3) {
            return Usage();
        } else {
            positional[count++] = a;
        }
    }
    if (count == 3 && !image && !licence && !payload) {
        image = positional[0], licence = positional[1], cabinet = positional[2];
    } else if (count != 0) {
        return Usage();
    }
    if (!image || !licence || !out || !(payload || cabinet) || (!date != !time) ||
        (cabinet && (date || strcmp(compress, "mszip") != 0)))
        return Usage();

    Bytes parts[3];
    std::string info[3], error;
    if (!ReadWhole(image, parts[0], error) || !CheckImage(parts[0], info[0], error)) return Refuse(image, error);
    if (!ReadWhole(licence, parts[1], error) || !CheckLicence(parts[1], info[1], error))
        return Refuse(licence, error);

    std::vector<PayloadFile> files;
    std::vector<ExpectedFile> expected;
    std::string packed;
    if (payload) {
        uint16_t type, dosDate, dosTime;
        if (!CabWriteParseMethod(compress, &type, &error)) return Refuse("--compress", error);
        // Times of odd seconds are refused: the delivered payload keeps exactly the time it is given.
        if (!CabWriteParseDate(date ? date : kDefaultDate, &dosDate, &error) ||
            !CabWriteParseTime(time ? time : kDefaultTime, true, &dosTime, &error))
            return Refuse("", error);
        if (!ReadPayloadFolder(payload, files, error)) return Refuse(payload, error);
        CabWritePlan plan;
        plan.folders.resize(1);
        plan.folders[0].typeCompress = type;
        plan.folders[0].mszipLevel = 9;
        uint64_t total = 0;
        for (const PayloadFile &f : files) {
            CabWriteFile file;
            file.name = f.name;
            file.data = f.data;
            file.date = dosDate;
            file.time = dosTime;
            file.attribs = kArchive;
            plan.files.push_back(std::move(file));
            total += f.data.size();
        }
        std::vector<Bytes> cabinets;
        if (!CabWriteBuild(plan, cabinets, &error)) return Refuse(payload, error);
        parts[2] = cabinets[0];
        for (const PayloadFile &f : files) expected.push_back({f.name, &f.data, dosDate, dosTime, kArchive});
        char line[256];
        snprintf(line, sizeof line, "payload %zu files, %llu bytes, %s: cabinet %zu bytes (%.3f of the files)",
                 files.size(), (unsigned long long)total, MethodText(type), parts[2].size(),
                 total ? (double)parts[2].size() / (double)total : 0.0);
        packed = line;
    } else if (!ReadWhole(cabinet, parts[2], error)) {
        return Refuse(cabinet, error);
    }
    if (!CheckCabinet(parts[2], info[2], error)) return Refuse(cabinet ? cabinet : payload, error);
    uint64_t size = parts[0].size() + parts[1].size() + (uint64_t)parts[2].size();
    if (size > 0x7FFFFFFF)
        return Refuse(out, "the setup file would be " + std::to_string(size) +
                               " bytes; the setup reads it with 32-bit signed positions");

    std::string temp = std::string(out) + ".part";
    FILE *f = fopen(temp.c_str(), "wb");
    bool ok = f != nullptr;
    for (int i = 0; ok && i < 3; i++) ok = fwrite(parts[i].data(), 1, parts[i].size(), f) == parts[i].size();
    if (f && fclose(f) != 0) ok = false;
    if (!ok) {
        remove(temp.c_str());
        return Refuse(out, std::string("cannot write: ") + strerror(errno));
    }
    std::string readBack;
    if (!ReadBackSetup(temp, expected, readBack, error)) {
        remove(temp.c_str());
        return Refuse(out, error);
    }
    if (rename(temp.c_str(), out) != 0) {
        int e = errno;
        remove(temp.c_str());
        return Refuse(out, std::string("cannot write: ") + strerror(e));
    }
    for (int i = 0; i < 3; i++) printf("scrivlet-assemble: %s\n", info[i].c_str());
    if (!packed.empty()) printf("scrivlet-assemble: %s\n", packed.c_str());
    printf("scrivlet-assemble: %s\n", readBack.c_str());
    printf("scrivlet-assemble: %s: %llu bytes (cabinet at offset %d)\n", out, (unsigned long long)size,
           CABINET_OFFSET);
    return 0;
}
