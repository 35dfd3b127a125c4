// The setup file built in one pass: the image and the licence checked
// whole (they are small, and their sizes are checked before they are
// read), the cabinet streamed from the payload's files, or copied from a
// cabinet made before, into a temporary file beside the output, which is
// read back with the engine and only then renamed into place.
#include "assemble.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "cabwrite.h"
#include "checks.h"
#include "cli_files.h"
#include "cli_progress.h"
#include "cli_stream.h"
#include "layout.h"
#include "licence_text.h"
#include "payload_folder.h"
#include "read_back.h"

namespace {

const char kTool[] = "scrivlet-assemble";
const uint16_t kArchive = 0x20;
// The setup seeks in its own file with signed 32-bit positions.
const uint64_t kMaxSetupFile = 0x7FFFFFFF;
const char kTooLarge[] = "the setup file would reach 2 GiB; the setup reads it with 32-bit signed positions";
// Larger images and licence texts are refused by their size alone.
const off_t kMaxWholeRead = 1 << 20;

// Every problem on a line of its own, the last line saying what the
// refusal means (closing).
int Refuse(const std::string &what, const std::vector<std::string> &problems, const char *closing = "nothing written")
{
    CliProgressClear();
    std::string prefix = std::string(kTool) + ": " + (what.empty() ? "" : what + ": ");
    if (problems.size() == 1) {
        fprintf(stderr, "%s%s; %s\n", prefix.c_str(), problems[0].c_str(), closing);
        return 1;
    }
    for (const std::string &p : problems) fprintf(stderr, "%s%s\n", prefix.c_str(), p.c_str());
    fprintf(stderr, "%s: %zu problems; %s\n", kTool, problems.size(), closing);
    return 1;
}

int Refuse(const std::string &what, const std::string &why, const char *closing = "nothing written")
{
    return Refuse(what, std::vector<std::string>{why}, closing);
}

// An input read whole when it has at most limit bytes (st tells its size
// either way). false with the reason when it cannot be read.
bool ReadSmall(const std::string &path, off_t limit, Bytes &bytes, struct stat &st, std::string &why)
{
    int fd = CliOpenRegular(AT_FDCWD, path, true, &st, why);
    if (fd < 0) return false;
    bytes.clear();
    bool ok = true;
    if (st.st_size <= limit) {
        bytes.resize((size_t)st.st_size);
        ok = CliReadExactly(fd, bytes.data(), bytes.size(), why);
    }
    close(fd);
    return ok;
}

// A cabinet inside a file: its position 0 at offset `base` of fd.
struct FileCabinet {
    int fd;
    uint64_t base;
    static size_t Read(void *context, uint64_t at, void *buffer, size_t count)
    {
        FileCabinet *c = (FileCabinet *)context;
        ssize_t n = pread(c->fd, buffer, count, (off_t)(c->base + at));
        return n < 0 ? 0 : (size_t)n;
    }
};

CabDirSource Source(FileCabinet &cabinet, uint64_t size) { return CabDirSource{FileCabinet::Read, &cabinet, size}; }

std::string MethodText(uint16_t type)
{
    static const char *names[] = {"none", "mszip", "quantum", "lzx"};
    if ((type & 15) < 2) return names[type & 15];
    return std::string(names[type & 3]) + ":" + std::to_string((type >> 8) & 31);
}

// The output must not replace an input, nor land in the payload folder
// (the next build would pack the setup into itself).
bool OutputIsNoInput(const std::string &out, const std::vector<std::pair<const char *, struct stat>> &inputs,
                     const PayloadFolder *folder, std::string &why)
{
    struct stat st;
    if (lstat(out.c_str(), &st) == 0)
        for (const auto &input : inputs)
            if (CliSameFile(st, input.second))
                return why = std::string("is the ") + input.first + "; the build would replace it", false;
    if (folder && stat(CliFolderOf(out).c_str(), &st) == 0 && CliSameFile(st, folder->st))
        return why = "lies in the payload folder " + folder->path + "; the next build would pack the setup into itself",
               false;
    return true;
}

void PrintInfo(bool quiet, const std::vector<std::string> &lines)
{
    CliProgressClear();
    if (!quiet)
        for (const std::string &line : lines) printf("%s: %s\n", kTool, line.c_str());
}

// One build's inputs and what is known of them; its files are closed with it.
struct Build {
    const AssembleRequest &r;
    Bytes image, licence;
    std::vector<std::pair<const char *, struct stat>> inputs; // for the output's check
    uint16_t type = 0, date = 0, time = 0;
    PayloadFolder folder;
    int cabinetFd = -1;
    uint64_t cabinetSize = 0;
    std::vector<std::string> info = std::vector<std::string>(3); // image, licence, cabinet; then more

    explicit Build(const AssembleRequest &request) : r(request) {}
    ~Build()
    {
        ClosePayloadFolder(folder);
        if (cabinetFd >= 0) close(cabinetFd);
    }
};

// The image and the licence, each read whole once its size allows it and
// checked. 0, or the refusal's exit status.
int ReadImageAndLicence(Build &b)
{
    struct stat st;
    std::string error;
    // Larger images are read too (up to a limit), to say what they are: a
    // signed image is the common mistake.
    if (!ReadSmall(b.r.image, kMaxWholeRead, b.image, st, error)) return Refuse(b.r.image, error);
    if (st.st_size > kMaxWholeRead) return Refuse(b.r.image, ImageSizeFault((uint64_t)st.st_size));
    if (!CheckImage(b.image, false, b.info[0], error)) return Refuse(b.r.image, error);
    b.inputs.push_back({"image", st});
    if (!ReadSmall(b.r.licence, kMaxWholeRead, b.licence, st, error)) return Refuse(b.r.licence, error);
    if (st.st_size > kMaxWholeRead) return Refuse(b.r.licence, LicenceSizeFault((uint64_t)st.st_size, false));
    if (!CheckLicence(b.licence, b.info[1], error)) return Refuse(b.r.licence, error);
    b.inputs.push_back({"licence", st});
    return 0;
}

// The payload folder listed with the method and time checked, or the
// cabinet made before opened and its directory checked. 0, or the
// refusal's exit status.
int OpenCabinetSource(Build &b)
{
    const AssembleRequest &r = b.r;
    std::string error;
    std::vector<std::string> problems;
    if (!r.payload.empty()) {
        if (!CabWriteParseMethod(r.compress, &b.type, &error)) return Refuse("--compress", error);
        // Times of odd seconds are refused: the delivered payload keeps exactly the time it is given.
        if (!CabWriteParseDate(r.date, &b.date, &error) || !CabWriteParseTime(r.time, true, &b.time, &error))
            return Refuse("", error);
        return ListPayloadFolder(r.payload, b.folder, problems) ? 0 : Refuse(r.payload, problems);
    }
    struct stat st;
    if ((b.cabinetFd = CliOpenRegular(AT_FDCWD, r.cabinet, true, &st, error)) < 0) return Refuse(r.cabinet, error);
    b.cabinetSize = (uint64_t)st.st_size;
    b.inputs.push_back({"cabinet", st});
    FileCabinet source{b.cabinetFd, 0};
    if (!CheckCabinet(Source(source, b.cabinetSize), b.info[2], problems)) return Refuse(r.cabinet, problems);
    if (CABINET_OFFSET + b.cabinetSize > kMaxSetupFile) return Refuse(r.cabinet, kTooLarge);
    return 0;
}

// Packs the payload folder into the cabinet at the output's current end.
bool PackPayload(Build &b, CliOutput &out, std::string &error)
{
    CabWritePlan plan;
    plan.folders.resize(1);
    plan.folders[0].typeCompress = b.type;
    plan.folders[0].mszipLevel = 9;
    for (const PayloadFile &f : b.folder.files) {
        CabWriteFile file;
        file.name = f.name;
        file.size = (uint32_t)f.st.st_size;
        file.date = b.date;
        file.time = b.time;
        file.attribs = kArchive;
        plan.files.push_back(file);
    }
    std::string what = "packing with " + MethodText(b.type);
    CabWriteStreamIo io;
    CliStreamFiles(
        io, [&](size_t i, std::string &why) { return OpenPayloadFile(b.folder, i, why); },
        [&](size_t i) { return PayloadFilePath(b.folder, i); });
    io.write = [&](int, const uint8_t *bytes, size_t count, std::string *why) {
        b.cabinetSize += count;
        if (CABINET_OFFSET + b.cabinetSize > kMaxSetupFile) return *why = kTooLarge, false;
        return CliOutputWrite(out, bytes, count, *why);
    };
    io.progress = [&](uint64_t done, uint64_t total) { CliProgressShow(what.c_str(), done, total); };
    return CabWriteStream(plan, io, &error);
}

// Copies a cabinet made before to the output's current end.
bool CopyCabinet(int fd, uint64_t size, CliOutput &out, std::string &error)
{
    std::vector<uint8_t> buffer(1 << 20);
    for (uint64_t at = 0; at < size;) {
        size_t n = (size_t)std::min<uint64_t>(buffer.size(), size - at);
        if (!CliReadExactly(fd, buffer.data(), n, error) || !CliOutputWrite(out, buffer.data(), n, error)) return false;
        at += n;
        CliProgressShow("copying the cabinet", at, size);
    }
    return true;
}

// The setup file written to out and read back. 0, or the refusal's exit
// status (out then discarded).
int WriteSetup(Build &b, CliOutput &out)
{
    const AssembleRequest &r = b.r;
    std::string error;
    std::vector<std::string> problems;
    auto fail = [&](const std::string &what, const std::vector<std::string> &why) {
        CliOutputDiscard(out);
        return Refuse(what, why);
    };
    if (!CliOutputWrite(out, b.image.data(), b.image.size(), error) ||
        !CliOutputWrite(out, b.licence.data(), b.licence.size(), error))
        return fail(r.out, {error});
    if (!r.payload.empty()) {
        if (!PackPayload(b, out, error)) return fail(r.out, {error});
        FileCabinet built{out.fd, CABINET_OFFSET};
        if (!CheckCabinet(Source(built, b.cabinetSize), b.info[2], problems)) return fail(r.out, problems);
        char line[256];
        snprintf(line, sizeof line, "payload %zu files, %llu bytes, %s: cabinet %llu bytes (%.3f of the files)",
                 b.folder.files.size(), (unsigned long long)b.folder.bytes, MethodText(b.type).c_str(),
                 (unsigned long long)b.cabinetSize,
                 b.folder.bytes ? (double)b.cabinetSize / (double)b.folder.bytes : 0.0);
        b.info.push_back(line);
    } else if (!CopyCabinet(b.cabinetFd, b.cabinetSize, out, error)) {
        return fail(r.cabinet, {error});
    }
    ReadBackPlan plan;
    for (const PayloadFile &f : b.folder.files)
        plan.expected.push_back({f.name, (uint32_t)f.st.st_size, b.date, b.time, kArchive});
    plan.openSource = [&](size_t i, std::string &why) {
        int fd = OpenPayloadFile(b.folder, i, why);
        if (fd < 0) why = PayloadFilePath(b.folder, i) + ": " + why;
        return fd;
    };
    plan.progress = [&](uint64_t done) { CliProgressShow("reading back", done, std::max(b.folder.bytes, done)); };
    std::string readBack;
    if (!ReadBackSetup(out.temporary, plan, readBack, error))
        return fail(r.payload.empty() ? r.cabinet : r.out, {error});
    b.info.push_back(readBack);
    return 0;
}

} // namespace

int AssembleSetup(const AssembleRequest &r)
{
    CliProgressStart(kTool, r.quiet);
    Build b(r);
    std::string error;
    CliOutput out;
    int status;
    if ((status = ReadImageAndLicence(b)) || (status = OpenCabinetSource(b))) return status;
    if (!OutputIsNoInput(r.out, b.inputs, r.payload.empty() ? nullptr : &b.folder, error) ||
        !CliOutputCreate(out, r.out, error))
        return Refuse(r.out, error);
    if ((status = WriteSetup(b, out))) return status;
    if (!CliOutputCommit(out, error)) return Refuse(r.out, error);
    b.info.push_back(r.out + ": " + std::to_string(CABINET_OFFSET + b.cabinetSize) + " bytes (cabinet at offset " +
                     std::to_string(CABINET_OFFSET) + ")");
    PrintInfo(r.quiet, b.info);
    return 0;
}

int CheckSetupFile(const std::string &path, bool quiet)
{
    const char *closing = "not a delivered setup file";
    struct stat st;
    std::string error;
    int fd = CliOpenRegular(AT_FDCWD, path, true, &st, error);
    if (fd < 0) return Refuse(path, error, closing);
    uint64_t size = (uint64_t)st.st_size;
    Bytes head(CABINET_OFFSET + 12), table;
    std::vector<std::string> info(5), problems;
    auto refuse = [&](const std::vector<std::string> &why) { return close(fd), Refuse(path, why, closing); };
    if (size < head.size() || size > kMaxSetupFile)
        return refuse({"is " + std::to_string(size) + " bytes; a setup file has from " + std::to_string(head.size()) +
                       " bytes (image, licence and a cabinet header) to 2 GiB"});
    if (!CliReadExactly(fd, head.data(), head.size(), error)) return refuse({error});
    Bytes image(head.begin(), head.begin() + LICENCE_OFFSET);
    Bytes licence(head.begin() + LICENCE_OFFSET, head.begin() + CABINET_OFFSET);
    if (!CheckImage(image, true, info[0], error)) return refuse({error});
    if (!CheckLicence(licence, info[1], error)) return refuse({error});
    if (memcmp(&head[CABINET_OFFSET], "MSCF", 4) != 0)
        return refuse({"has no cabinet at offset " + std::to_string(CABINET_OFFSET)});
    uint32_t cabinetLength = head[CABINET_OFFSET + 8] | head[CABINET_OFFSET + 9] << 8 |
                             head[CABINET_OFFSET + 10] << 16 | (uint32_t)head[CABINET_OFFSET + 11] << 24;
    uint64_t end = std::min<uint64_t>(size, CABINET_OFFSET + (uint64_t)cabinetLength);
    // A certificate table takes kilobytes; anything far larger is no signature.
    if (size - end > (16 << 20))
        return refuse({std::to_string(size - end) + " bytes follow the cabinet; no signature is that large"});
    table.resize(size - end);
    if (pread(fd, table.data(), table.size(), (off_t)end) != (ssize_t)table.size())
        return refuse({"cannot read its end"});
    if (!CheckDeliveredEnd(image, (uint32_t)size, cabinetLength, table, info[3], error)) return refuse({error});
    FileCabinet cabinet{fd, CABINET_OFFSET};
    if (!CheckCabinet(Source(cabinet, cabinetLength), info[2], problems)) return refuse(problems);
    ReadBackPlan plan;
    plan.progress = [&](uint64_t done) { CliProgressShow("reading back", done, done); };
    CliProgressStart(kTool, quiet);
    if (!ReadBackSetup(path, plan, info[4], error)) return refuse({error});
    close(fd);
    info.push_back(path + ": a delivered setup file");
    PrintInfo(quiet, info);
    return 0;
}

int MakeLicenceFile(const std::string &textPath, const std::string &out, bool quiet)
{
    Bytes text, licence;
    struct stat st;
    std::string info, check, error;
    if (!ReadSmall(textPath, kMaxWholeRead, text, st, error)) return Refuse(textPath, error);
    if (st.st_size > kMaxWholeRead)
        return Refuse(textPath, "is " + std::to_string(st.st_size) + " bytes; a licence holds " +
                                    std::to_string(LICENCE_LENGTH));
    if (!MakeLicence(text, licence, info, error)) return Refuse(textPath, error);
    if (!CheckLicence(licence, check, error)) return Refuse(textPath, error);
    if (!OutputIsNoInput(out, {{"text", st}}, nullptr, error)) return Refuse(out, error);
    CliOutput file;
    if (!CliOutputCreate(file, out, error)) return Refuse(out, error);
    if (!CliOutputWrite(file, licence.data(), licence.size(), error)) {
        CliOutputDiscard(file);
        return Refuse(out, error);
    }
    if (!CliOutputCommit(file, error)) return Refuse(out, error);
    PrintInfo(quiet, {out + ": " + info});
    return 0;
}
