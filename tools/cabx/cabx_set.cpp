// A cabinet named on the command line and the set it begins, read with
// the directory reader before the engine runs: the first part found (in a
// program, or on standard input), the next parts walked through their
// names, and the checks made before anything is written. None of this
// judges the data: a part that cannot be read whole is planned as far as
// it goes and left to the engine, which extracts what it can.
#include "cabx.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

CabxSet::~CabxSet()
{
    if (folderFd != -1) close(folderFd);
    if (inputFd != -1) close(inputFd);
}

namespace {

// The folder holding the cabinets, also when its path is longer than one
// open can take: then it is entered one component at a time.
int OpenFolder(const std::string &path)
{
    std::string folder = path.empty() ? "." : path;
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd != -1 || errno != ENAMETOOLONG) return fd;
    fd = open(folder[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t at = 0;
    while (fd != -1 && at < folder.size()) {
        size_t end = folder.find('/', at);
        if (end == std::string::npos) end = folder.size();
        std::string part = folder.substr(at, end - at);
        at = end + 1;
        if (part.empty()) continue;
        int sub = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = sub;
    }
    return fd;
}

// Standard input copied into a file that is gone once closed, so that the
// engine can read it from two positions.
int SpoolStandardInput()
{
    const char *dir = getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/cabx-input-XXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd == -1) return -1;
    unlink(name.data());
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = read(0, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (n == 0) return fd;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(fd, buffer.data() + done, (size_t)(n - done));
            if (w <= 0) {
                close(fd);
                return -1;
            }
            done += w;
        }
    }
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
}

// The part's directory as far as it can be read, with its size and file id.
void ReadPart(int fd, off_t base, CabxPart &part)
{
    std::string reason;
    int code;
    part.whole = ReadDirectory(fd, base, part.dir, reason, code);
    struct stat st;
    if (fstat(fd, &st) == 0) {
        part.size = st.st_size > base ? (uint64_t)(st.st_size - base) : 0;
        part.id = {st.st_dev, st.st_ino};
    }
}

bool HeaderRead(const CabDirectory &dir) { return dir.fault != CABDIR_NO_SIGNATURE && dir.fault != CABDIR_VERSION; }

bool NamesRead(const CabDirectory &dir)
{
    return HeaderRead(dir) && dir.fault != CABDIR_HEADER_SHORT && dir.fault != CABDIR_HEADER_RESERVE &&
           dir.fault != CABDIR_PREV_NAME && dir.fault != CABDIR_NEXT_NAME;
}

// The next parts, read as long as each is there, a cabinet, of the set and
// the one that follows the part before it. Where the walk stops, the reason
// is kept for the report; the engine meets the same part when a file
// continues into it, and judges it then.
void WalkSet(CabxSet &set)
{
    std::set<std::string> seen = {AsciiLower(set.parts[0].name)};
    for (;;) {
        const CabxPart &last = set.parts.back();
        if (!NamesRead(last.dir) || !(last.dir.flags & CABDIR_FLAG_NEXT_CABINET)) return;
        const std::string &next = last.dir.nextCabinet;
        set.stopShown = set.folderPath + next;
        set.stopCode = CAB_ERROR_SET_MISMATCH;
        if (!PlainCabinetName(next)) {
            set.stopReason = "next cabinet name refused: " + next;
            set.stopShown = last.shown;
            set.stopCode = 0;
            return;
        }
        if (!seen.insert(AsciiLower(next)).second) {
            set.stopReason = "the cabinet set names " + next + " twice";
            set.stopShown = last.shown;
            return;
        }
        CabxPart part;
        int fd = OpenInFolder(set.folderFd, next, &part.name);
        if (fd == -1) {
            set.stopReason = "the next part of the set (named by " + last.name + ") is missing: cannot open: " +
                             strerror(errno);
            set.stopCode = CAB_ERROR_OPEN_FAILED;
            return;
        }
        ReadPart(fd, 0, part);
        close(fd);
        part.shown = set.folderPath + part.name;
        // In the order the engine checks a next part: header, set, names.
        bool sameSet = part.dir.setId == last.dir.setId && part.dir.index == (uint16_t)(last.dir.index + 1);
        if (!HeaderRead(part.dir) || (sameSet && !NamesRead(part.dir))) {
            set.stopReason = CabDirFaultText(part.dir);
            set.stopCode = CabDirFaultError(part.dir);
            return;
        }
        if (!sameSet) {
            set.stopReason = "not the next part of the set of " + last.name + " (another set ID or position)";
            return;
        }
        // A part of another set with the same ID and position: its previous
        // part is not the one we came from (a part inside a program or on
        // standard input has no name of its own to compare).
        bool named = set.parts.size() > 1 || (set.base == 0 && set.inputFd == -1);
        if (named && (!(part.dir.flags & CABDIR_FLAG_PREV_CABINET) ||
                      AsciiLower(part.dir.prevCabinet) != AsciiLower(last.name))) {
            set.stopReason = "not the next part of the set of " + last.name + ": it follows " +
                             (part.dir.flags & CABDIR_FLAG_PREV_CABINET ? part.dir.prevCabinet : "no cabinet");
            set.refusedNext = true;
            return;
        }
        set.stopShown.clear();
        set.stopReason.clear();
        set.stopCode = 0;
        set.parts.push_back(part);
    }
}

// The first pair of file entries whose data overlap within a folder of one
// cabinet (an exact duplicate of a range counts too), and how many
// entries overlap another.
bool FindOverlap(const CabDirectory &dir, std::string &message)
{
    struct Range {
        unsigned folder;
        uint64_t start, end;
        size_t entry;
    };
    std::vector<Range> ranges;
    for (size_t i = 0; i < dir.entries.size(); i++) {
        const CabDirEntry &e = dir.entries[i];
        if (e.size) ranges.push_back({CabDirEntryFolder(dir, e), e.offset, (uint64_t)e.offset + e.size, i});
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range &a, const Range &b) {
        return a.folder != b.folder ? a.folder < b.folder : a.start != b.start ? a.start < b.start : a.entry < b.entry;
    });
    size_t overlapping = 0, reach = 0; // reach: the range that ends last so far in this folder
    const Range *firstA = nullptr, *firstB = nullptr;
    std::vector<bool> counted(ranges.size());
    for (size_t i = 1; i < ranges.size(); i++) {
        if (ranges[i].folder != ranges[i - 1].folder) {
            reach = i;
            continue;
        }
        if (ranges[i].start < ranges[reach].end) {
            if (!firstA) firstA = &ranges[reach], firstB = &ranges[i];
            if (!counted[reach]) counted[reach] = true, overlapping++;
            counted[i] = true, overlapping++;
        }
        if (ranges[i].end > ranges[reach].end) reach = i;
    }
    if (!firstA) return false;
    auto describe = [&](const Range &r) {
        return "\"" + ShownName(dir.entries[r.entry]) + "\" (bytes " + std::to_string(r.start) + "-" +
               std::to_string(r.end - 1) + ")";
    };
    message = std::to_string(overlapping) + " file entries overlap in their folders' data, first " +
              describe(*firstA) + " and " + describe(*firstB) + " in folder " + std::to_string(firstA->folder) +
              "; writers never do this and it can make a small cabinet write without bound "
              "(--allow-overlap extracts it anyway)";
    return true;
}

// Two folders of one cabinet whose data blocks lie in the same bytes: each
// folder's blocks are walked from its first, and none may reach into the
// blocks of the folder that begins next. The engine refuses such blocks
// when it meets them; found here, the cabinet is refused before anything
// is written.
bool FindSharedData(int fd, off_t base, const CabDirectory &dir, std::string &message)
{
    if (dir.folders.size() < 2) return false;
    std::vector<size_t> order(dir.folders.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return dir.folders[a].dataStart < dir.folders[b].dataStart; });
    DescriptorAt file = {fd, base};
    CabDirSource source = DescriptorSource(&file);
    CabDirectory folders; // what the block walk needs of the directory
    folders.folders = dir.folders;
    folders.dataReserve = dir.dataReserve;
    for (size_t k = 0; k + 1 < order.size(); k++) {
        const CabDirFolder &f = dir.folders[order[k]], &next = dir.folders[order[k + 1]];
        if (!f.blocks) continue;
        std::vector<CabDirBlock> blocks;
        CabDirReadBlocks(source, folders, (unsigned)order[k], blocks);
        uint64_t end = blocks.empty() ? f.dataStart + 1 : (uint64_t)blocks.back().dataAt + blocks.back().compressedSize;
        if (f.dataStart == next.dataStart || end > next.dataStart) {
            message = "folders " + std::to_string(order[k]) + " and " + std::to_string(order[k + 1]) +
                      " share data blocks (from byte " + std::to_string(next.dataStart) +
                      "); writers never do this, and the engine refuses to read them";
            return true;
        }
    }
    return false;
}

bool FromPrevious(const CabDirEntry &e)
{
    return e.folder == CABDIR_CONTINUED_FROM_PREV || e.folder == CABDIR_CONTINUED_PREV_AND_NEXT;
}

} // namespace

bool OpenSet(const std::string &path, CabxSet &set)
{
    set.path = path;
    std::string name;
    int fd;
    if (path == "-") {
        name = "-";
        set.folderFd = OpenFolder("");
        fd = set.inputFd = SpoolStandardInput();
        if (fd == -1) return ReportError(path, "", std::string("cannot read standard input: ") + strerror(errno), 0), false;
        fd = fcntl(set.inputFd, F_DUPFD_CLOEXEC, 0);
    } else {
        size_t slash = path.find_last_of('/');
        set.folderPath = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        name = slash == std::string::npos ? path : path.substr(slash + 1);
        set.folderFd = OpenFolder(set.folderPath);
        if (set.folderFd == -1)
            return ReportError(path, "", std::string("cannot open its folder: ") + strerror(errno), CAB_ERROR_OPEN_FAILED),
                   false;
        fd = OpenInFolder(set.folderFd, name, nullptr);
    }
    if (fd == -1) return ReportError(path, "", std::string("cannot open: ") + strerror(errno), CAB_ERROR_OPEN_FAILED), false;
    std::string reason;
    int code = 0;
    bool located = LocateCabinet(fd, set.base, reason, code);
    CabxPart first;
    if (located) ReadPart(fd, set.base, first);
    close(fd);
    if (!located) return ReportError(path, "", reason, code), false;
    first.name = name;
    first.shown = path;
    set.parts.push_back(first);
    HostSetCabinetFolder(set.folderFd);
    HostSetCabinetBase(name, set.base, set.inputFd);
    WalkSet(set);
    return true;
}

std::string FirstPartName(const CabxSet &set)
{
    const CabDirectory &dir = set.parts[0].dir;
    if (!(dir.flags & CABDIR_FLAG_PREV_CABINET) || !NamesRead(dir)) return "";
    std::string first = dir.prevCabinet;
    std::set<std::string> seen;
    while (PlainCabinetName(first) && seen.insert(AsciiLower(first)).second) {
        CabxPart at;
        int fd = OpenInFolder(set.folderFd, first, &at.name);
        if (fd == -1) break;
        ReadPart(fd, 0, at);
        close(fd);
        first = at.name;
        if (!(at.dir.flags & CABDIR_FLAG_PREV_CABINET) || !NamesRead(at.dir) || !PlainCabinetName(at.dir.prevCabinet))
            break;
        first = at.dir.prevCabinet;
    }
    return first;
}

FileId FirstPartId(const CabxSet &set)
{
    std::string first = FirstPartName(set);
    struct stat st;
    if (first.empty() || fstatat(set.folderFd, first.c_str(), &st, 0) != 0) return {0, 0};
    return {st.st_dev, st.st_ino};
}

bool CheckSet(CabxCall &call, CabxSet &set, int &status)
{
    const CabxOptions &o = *call.options;
    for (CabxPart &part : set.parts)
        if (HeaderRead(part.dir) && part.dir.length > part.size) {
            ReportError(part.shown, "", "cut short: " + std::to_string(part.size) + " bytes of the " +
                                            std::to_string(part.dir.length) + " its header declares", 0);
            status = 1;
        }
    const CabDirectory &first = set.parts[0].dir;
    if ((first.flags & CABDIR_FLAG_PREV_CABINET) && NamesRead(first) && !o.quiet && o.mode == CABX_LIST) {
        const CabDirEntry *earlier = nullptr;
        for (const CabDirEntry &e : first.entries)
            if (FromPrevious(e) && !earlier) earlier = &e;
        std::string start = FirstPartName(set);
        std::string text = earlier ? "this cabinet is a later part of a set (\"" + ShownName(*earlier) + "\" begins in " +
                                         first.prevCabinet + "): start from " + start
                                   : "this cabinet is a later part of a set that starts with " + start;
        fprintf(stderr, "cabx: %s: note: %s\n", Printable(set.path).c_str(), Printable(text).c_str());
    }
    if (o.mode == CABX_LIST) return true;
    for (CabxPart &part : set.parts) {
        std::string message;
        bool shared = false;
        if (part.dir.folders.size() > 1) {
            int fd = &part == &set.parts[0] && set.inputFd != -1 ? fcntl(set.inputFd, F_DUPFD_CLOEXEC, 0)
                                                                 : OpenInFolder(set.folderFd, part.name, nullptr);
            if (fd != -1) {
                shared = FindSharedData(fd, &part == &set.parts[0] ? set.base : 0, part.dir, message);
                close(fd);
            }
        }
        if (shared || (!o.allowOverlap && FindOverlap(part.dir, message))) {
            ReportError(part.shown, "", message, 0);
            return false;
        }
    }
    return true;
}
