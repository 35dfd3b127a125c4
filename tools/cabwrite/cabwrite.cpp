// The cabinet writer: encodes each folder into frames, packs the frames of
// all folders into one cabinet or a set of several (splitting blocks and
// files across cabinets), and lays out the records of every cabinet. The
// files' bytes come through a reader and the cabinets go out through a
// writer; in between only the frames are kept, in a spool.
#include "cabwrite.h"

#include <zlib.h>

#include "lzx_compress.h"
#include "quantumenc.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <unistd.h>

namespace {

const uint32_t kFrameSize = 32768;
const uint32_t kMszipLimit = kFrameSize + 12;

void Put16(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}
void Put32(std::vector<uint8_t> &out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void Set16(std::vector<uint8_t> &out, size_t at, uint32_t v)
{
    out[at] = (uint8_t)v;
    out[at + 1] = (uint8_t)(v >> 8);
}
void Set32(std::vector<uint8_t> &out, size_t at, uint32_t v)
{
    Set16(out, at, v & 0xFFFF);
    Set16(out, at + 2, v >> 16);
}

// The MS-CAB block checksum, written byte by byte on purpose: the engine
// has its own, faster one, and the two should not share a mistake.
uint32_t Checksum(const uint8_t *p, size_t n, uint32_t seed)
{
    uint32_t c = seed;
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        c ^= (uint32_t)p[i] | ((uint32_t)p[i + 1] << 8) | ((uint32_t)p[i + 2] << 16) |
             ((uint32_t)p[i + 3] << 24);
    uint32_t tail = 0;
    for (; i < n; i++) tail = (tail << 8) | p[i];
    return c ^ tail;
}

// A deflate stored block holding the frame's bytes: the fallback for data
// that zlib would expand past the frame limit.
std::vector<uint8_t> StoredDeflateFrame(const uint8_t *data, uint32_t size)
{
    std::vector<uint8_t> out = {'C', 'K', 0x01};
    Put16(out, size);
    Put16(out, ~size & 0xFFFF);
    out.insert(out.end(), data, data + size);
    return out;
}

// Encoded frames wait here until the set is laid out: in memory for a
// build in memory, in an unnamed temporary file for a streamed one.
struct Spool {
    FILE *file = nullptr;
    std::vector<uint8_t> memory;
    uint64_t size = 0;

    ~Spool()
    {
        if (file) fclose(file);
    }
    bool Append(const uint8_t *p, size_t n)
    {
        if (n == 0) return true;
        if (file && fwrite(p, 1, n, file) != n) return false;
        if (!file) memory.insert(memory.end(), p, p + n);
        size += n;
        return true;
    }
    bool Read(uint64_t at, uint8_t *p, size_t n)
    {
        if (!file) return memcpy(p, memory.data() + at, n), true;
        return fflush(file) == 0 && fseeko(file, (off_t)at, SEEK_SET) == 0 && fread(p, 1, n, file) == n;
    }
};

struct Block {
    uint64_t at = 0; // where its bytes lie in the spool
    uint32_t size = 0;
    uint32_t uncompressed = 0;
    uint32_t start = 0; // uncompressed offset in the folder
    int firstCabinet = -1, lastCabinet = -1;
};

struct FolderLayout {
    std::vector<Block> blocks;
    uint32_t total = 0;
    int cabinet = -1; // where an empty folder is placed
};

struct Part {
    int block;
    uint32_t offset, length;
    bool completes; // this part ends the block (cbUncomp is the block's)
};

struct Portion {
    int folder;
    std::vector<Part> parts;
};

struct Cabinet {
    std::vector<Portion> portions;
    std::vector<int> files; // indexes into plan.files, in directory order
};

struct FileInfo {
    uint32_t offset = 0; // uoffFolderStart
    int firstCabinet = 0, lastCabinet = 0;
};

struct Writer {
    const CabWritePlan &plan;
    const CabWriteStreamIo &io;
    std::string *error;
    std::vector<uint32_t> sizes; // of plan.files
    Spool spool;
    std::vector<FolderLayout> folders;
    std::vector<FileInfo> files;
    std::vector<Cabinet> cabinets;
    uint32_t dataHeaderSize = 8, folderEntrySize = 8;
    bool reserve = false;
    bool blockTooLarge = false; // a block would need a third cabinet
    uint64_t encoded = 0, toEncode = 0;

    Writer(const CabWritePlan &s, const CabWriteStreamIo &i, std::string *e) : plan(s), io(i), error(e) {}

    bool Fail(const std::string &message)
    {
        if (error) *error = message;
        return false;
    }

    bool Encode();
    bool EncodeFolder(size_t f, uint64_t total);
    bool ReadFolder(size_t f, const std::function<bool(const uint8_t *, size_t)> &take);
    bool AddBlock(FolderLayout &layout, const CabWriteFrame &frame);
    bool Pack();
    void AssignFileCabinets(int upToCabinet);
    uint32_t Overhead(int c, const Cabinet &cab, bool hasNext);
    void Fill(int c, Cabinet &cab, uint32_t capacity, int &f, int &b, uint32_t &o);
    bool Emit(int c, int count);
    std::string CabinetName(int c) const;
    std::string DiskName(int c) const;
    uint16_t FolderIndexIn(int c, int file) const;
};

std::string Writer::CabinetName(int c) const
{
    if ((size_t)c < plan.cabinetNames.size()) return plan.cabinetNames[c];
    return "cab" + std::to_string(c + 1) + ".cab";
}

std::string Writer::DiskName(int c) const
{
    return (size_t)c < plan.diskNames.size() ? plan.diskNames[c] : std::string();
}

bool Writer::Encode()
{
    if (plan.folders.empty() && !plan.files.empty()) return Fail("files but no folders");
    reserve = plan.forceReserveFlag || !plan.headerReserve.empty() || plan.folderReserveSize ||
              plan.dataReserveSize;
    if (plan.headerReserve.size() > 60000) return Fail("header reserve larger than 60000 bytes");
    folderEntrySize = 8 + plan.folderReserveSize;
    dataHeaderSize = 8 + plan.dataReserveSize;
    folders.resize(plan.folders.size());
    files.resize(plan.files.size());
    std::vector<uint64_t> totals(plan.folders.size(), 0);
    for (size_t i = 0; i < plan.files.size(); i++) {
        const CabWriteFile &file = plan.files[i];
        if (file.folder < 0 || (size_t)file.folder >= plan.folders.size())
            return Fail("file " + file.name + " names folder " + std::to_string(file.folder));
        if (file.name.empty() || file.name.size() > 255) return Fail("file name must have 1 to 255 characters");
        uint64_t &total = totals[file.folder];
        files[i].offset = (uint32_t)total;
        total += sizes[i];
        if (total > 0xFFFFFFFFu) return Fail("folder " + std::to_string(file.folder) + " holds 4 GiB or more");
    }
    for (size_t f = 0; f < plan.folders.size(); f++) {
        if (plan.folders[f].reserve.size() > plan.folderReserveSize)
            return Fail("folder reserve larger than folderReserveSize");
        if (plan.folders[f].frames.empty()) toEncode += totals[f];
    }
    for (size_t f = 0; f < plan.folders.size(); f++) {
        if (!plan.folders[f].frames.empty()) {
            for (const CabWriteFrame &frame : plan.folders[f].frames)
                if (!AddBlock(folders[f], frame)) return false;
        } else if (totals[f] && !EncodeFolder(f, totals[f])) {
            return false;
        }
    }
    return true;
}

// The folder's files, in order, handed to take in pieces of at most 64 KiB.
bool Writer::ReadFolder(size_t f, const std::function<bool(const uint8_t *, size_t)> &take)
{
    std::vector<uint8_t> buffer(1 << 16);
    for (size_t i = 0; i < plan.files.size(); i++) {
        if ((size_t)plan.files[i].folder != f) continue;
        if (!io.open(i, error)) return false;
        for (uint32_t left = sizes[i]; left > 0;) {
            size_t n = std::min<size_t>(left, buffer.size());
            if (!io.read(buffer.data(), n, error) || !take(buffer.data(), n)) return false;
            left -= (uint32_t)n;
        }
        if (!io.close(error)) return false;
    }
    return true;
}

// The LZX and Quantum encoders' settings for an effort from 0 (the least
// search) to 9; 6 is their defaults.
LzxCompressOptions LzxEffort(int effort)
{
    static const int nice[] = {8, 16, 24, 32, 48, 64, 96, 128, 192, 257};
    static const int depth[] = {1, 4, 8, 12, 16, 24, 40, 64, 100, 200};
    LzxCompressOptions options;
    if (effort < 0 || effort > 9) return options;
    options.niceLength = nice[effort];
    options.searchDepth = depth[effort];
    options.passes = effort < 5 ? 1 : effort < 9 ? 2 : 3;
    return options;
}

QuantumEncodeOptions QuantumEffort(int effort)
{
    static const int chain[] = {0, 4, 8, 16, 24, 32, 64, 128, 256, 512};
    QuantumEncodeOptions options;
    if (effort >= 0 && effort <= 9) options.maxChain = chain[effort];
    return options;
}

// The one place where the writer calls the encoders: a folder's frames
// from its bytes (method and window bits checked by the caller).
std::vector<CabWriteFrame> EncodeFrames(const CabWriteFolder &folder, const std::vector<uint8_t> &data)
{
    int bits = (folder.typeCompress >> 8) & 31;
    switch (folder.typeCompress & 15) {
    case 0: return CabWriteStoredFrames(data);
    case 1: return CabWriteMszipFrames(data, folder.mszipLevel, folder.mszipStrategy, folder.mszipIndependent);
    case 2: return QuantumEncodeFolder(data, bits, QuantumEffort(folder.effort));
    default: return LzxCompressFolder(data, bits, LzxEffort(folder.effort));
    }
}

// The folder's bytes, read through the caller's functions, encoded and
// spooled; progress counts the bytes handed to the encoders.
bool Writer::EncodeFolder(size_t f, uint64_t total)
{
    const CabWriteFolder &folder = plan.folders[f];
    int method = folder.typeCompress & 15, bits = (folder.typeCompress >> 8) & 31;
    if (method > 3) return Fail("no encoder for method " + std::to_string(method));
    bool lzx = method == 3;
    if (method >= 2 && (bits < (lzx ? 15 : 10) || bits > 21))
        return Fail(std::string(lzx ? "LZX" : "Quantum") + " window bits " + std::to_string(bits) +
                    (lzx ? " outside 15 to 21" : " outside 10 to 21"));
    std::vector<uint8_t> data;
    data.reserve(total);
    auto take = [&](const uint8_t *p, size_t n) {
        data.insert(data.end(), p, p + n);
        if (io.progress) io.progress(encoded + data.size(), toEncode);
        return true;
    };
    if (!ReadFolder(f, take)) return false;
    encoded += total;
    for (const CabWriteFrame &frame : EncodeFrames(folder, data))
        if (!AddBlock(folders[f], frame)) return false;
    return true;
}

// A frame into the spool as the folder's next block. The first block of
// the set takes the oversize fault's extra bytes.
bool Writer::AddBlock(FolderLayout &layout, const CabWriteFrame &frame)
{
    if (frame.data.empty()) return Fail("a frame without compressed bytes");
    uint32_t padding = spool.size == 0 ? (uint32_t)std::max(0, plan.faults.oversizeBlockBytes) : 0;
    Block block;
    block.at = spool.size;
    block.size = (uint32_t)frame.data.size() + padding;
    block.uncompressed = frame.uncompressedSize;
    block.start = layout.total;
    if (block.size > 0xFFFF) return Fail("a block larger than 65535 bytes");
    std::vector<uint8_t> zeros(padding, 0);
    if (!spool.Append(frame.data.data(), frame.data.size()) || !spool.Append(zeros.data(), padding))
        return Fail(std::string("cannot write the spool of encoded blocks: ") + strerror(errno));
    layout.total += block.uncompressed;
    layout.blocks.push_back(block);
    return true;
}

// Which cabinets list each file: from the cabinet where the block holding
// its first byte starts to the one where the block holding its last byte
// ends. A file of no bytes needs no block: it is listed once, in the
// cabinet where its folder starts, where every extraction of the folder
// meets it before any switch to a next cabinet. Unplaced blocks count as
// lying beyond upToCabinet.
void Writer::AssignFileCabinets(int upToCabinet)
{
    const int beyond = upToCabinet + 1;
    auto blockAt = [&](const FolderLayout &layout, uint32_t offset) -> const Block * {
        for (const Block &block : layout.blocks)
            if (offset < block.start + block.uncompressed) return &block;
        return &layout.blocks.back();
    };
    auto placed = [&](int cabinet) { return cabinet < 0 ? beyond : cabinet; };
    for (size_t i = 0; i < plan.files.size(); i++) {
        const FolderLayout &layout = folders[plan.files[i].folder];
        FileInfo &info = files[i];
        uint32_t size = sizes[i];
        if (layout.blocks.empty()) {
            info.firstCabinet = info.lastCabinet = placed(layout.cabinet);
        } else if (size == 0) {
            info.firstCabinet = info.lastCabinet = placed(layout.blocks[0].firstCabinet);
        } else {
            info.firstCabinet = placed(blockAt(layout, info.offset)->firstCabinet);
            info.lastCabinet = placed(blockAt(layout, info.offset + size - 1)->lastCabinet);
        }
    }
}

uint32_t Writer::Overhead(int c, const Cabinet &cab, bool hasNext)
{
    uint32_t size = 36;
    if (reserve) size += 4 + (uint32_t)plan.headerReserve.size();
    if (c > 0) size += (uint32_t)(CabinetName(c - 1).size() + DiskName(c - 1).size() + 2);
    if (hasNext) size += (uint32_t)(CabinetName(c + 1).size() + DiskName(c + 1).size() + 2);
    size += (uint32_t)cab.portions.size() * folderEntrySize;
    for (int i : cab.files) {
        bool unterminated = plan.faults.unterminatedName && (size_t)i + 1 == plan.files.size();
        size += 16 + (unterminated ? 256 : (uint32_t)plan.files[i].name.size() + 1);
    }
    return size;
}

// Places blocks into cabinet c from position (f, b, o) within capacity
// bytes of data records; capacity 0 means no limit.
void Writer::Fill(int c, Cabinet &cab, uint32_t capacity, int &f, int &b, uint32_t &o)
{
    const bool limited = plan.maxCabinetSize > 0;
    uint32_t room = capacity;
    while ((size_t)f < folders.size()) {
        FolderLayout &layout = folders[f];
        if (layout.blocks.empty()) {
            layout.cabinet = c;
            cab.portions.push_back({f, {}});
            f++;
            continue;
        }
        if (limited && room < dataHeaderSize + 1) break;
        cab.portions.push_back({f, {}});
        Portion &portion = cab.portions.back();
        bool full = false;
        while ((size_t)b < layout.blocks.size()) {
            Block &block = layout.blocks[b];
            uint32_t rest = block.size - o;
            if (!limited || dataHeaderSize + rest <= room) {
                portion.parts.push_back({b, o, rest, true});
                if (o == 0) block.firstCabinet = c;
                block.lastCabinet = c;
                if (limited) room -= dataHeaderSize + rest;
                b++;
                o = 0;
                if (limited && room < dataHeaderSize + 1 && (size_t)b < layout.blocks.size()) {
                    full = true;
                    break;
                }
                continue;
            }
            if (room >= dataHeaderSize + 1) {
                // A block has at most two parts: readers join one split.
                if (o != 0) {
                    blockTooLarge = true;
                    return;
                }
                uint32_t length = room - dataHeaderSize;
                portion.parts.push_back({b, o, length, false});
                if (o == 0) block.firstCabinet = c;
                o += length;
                room = 0;
            }
            full = true;
            break;
        }
        if (full) {
            // A folder must not break between two blocks: the file that
            // begins the next block would be listed only in the next
            // cabinet, where no extraction of this one reaches it. Give the
            // last block's final byte to the next cabinet instead.
            if (o == 0 && !portion.parts.empty()) {
                Part &last = portion.parts.back();
                if (last.length >= 2) {
                    last.length -= 1;
                    last.completes = false;
                    layout.blocks[last.block].lastCabinet = -1;
                    b = last.block;
                    o = last.offset + last.length;
                }
            }
            if (portion.parts.empty()) cab.portions.pop_back();
            return;
        }
        f++;
        b = 0;
        o = 0;
    }
}

uint16_t Writer::FolderIndexIn(int c, int file) const
{
    const FileInfo &info = files[file];
    int folder = plan.files[file].folder;
    const FolderLayout &layout = folders[folder];
    int folderFirst = layout.blocks.empty() ? layout.cabinet : layout.blocks[0].firstCabinet;
    bool prev = folderFirst < c;
    bool next = c < info.lastCabinet;
    if (prev && next) return 0xFFFF;
    if (prev) return 0xFFFD;
    if (next) return 0xFFFE;
    const Cabinet &cab = cabinets[c];
    for (size_t i = 0; i < cab.portions.size(); i++)
        if (cab.portions[i].folder == folder) return (uint16_t)i;
    return 0; // not reached for a file listed in c
}

bool Writer::Pack()
{
    int f = 0, b = 0;
    uint32_t o = 0;
    const bool limited = plan.maxCabinetSize > 0;
    for (int c = 0;; c++) {
        if (c > 0 && (size_t)f >= folders.size()) break;
        if (c >= 1000) return Fail("the set would have more than 1000 cabinets");
        // The records ahead of the data depend on what the data holds: try
        // with the overhead of the last attempt until it stops growing.
        uint32_t overhead = Overhead(c, Cabinet(), limited);
        Cabinet cab;
        int f1 = f, b1 = b;
        uint32_t o1 = o;
        std::vector<FolderLayout> saved = folders;
        for (int attempt = 0; attempt < 8; attempt++) {
            folders = saved;
            cab = Cabinet();
            f1 = f, b1 = b, o1 = o;
            if (limited && overhead + dataHeaderSize + 1 > plan.maxCabinetSize)
                return Fail("a cabinet of at most " + std::to_string(plan.maxCabinetSize) +
                            " bytes cannot hold its own records");
            Fill(c, cab, limited ? plan.maxCabinetSize - overhead : 0, f1, b1, o1);
            if (blockTooLarge)
                return Fail("cabinets of at most " + std::to_string(plan.maxCabinetSize) +
                            " bytes are too small: a block would span three cabinets");
            AssignFileCabinets(c);
            cab.files.clear();
            for (size_t i = 0; i < files.size(); i++)
                if (files[i].firstCabinet <= c && c <= files[i].lastCabinet) cab.files.push_back((int)i);
            uint32_t needed = Overhead(c, cab, limited);
            if (needed <= overhead) break;
            overhead = needed;
        }
        if (f1 == f && b1 == b && o1 == o && (size_t)f < folders.size() && cab.portions.empty())
            return Fail("a cabinet of at most " + std::to_string(plan.maxCabinetSize) + " bytes cannot hold any data");
        // Directory order, as a reader walks it: first the entries continued
        // from the previous cabinet (it skips them by count, in the order
        // that cabinet listed them), then the entries that end here, then
        // those that continue into the next cabinet (extracting one of them
        // leaves this cabinet); folder by folder within each group.
        std::vector<int> portionOf(folders.size(), 0);
        for (size_t p = 0; p < cab.portions.size(); p++) portionOf[cab.portions[p].folder] = (int)p;
        auto group = [&](int i) { return files[i].firstCabinet < c ? 0 : files[i].lastCabinet == c ? 1 : 2; };
        std::stable_sort(cab.files.begin(), cab.files.end(), [&](int x, int y) {
            if (group(x) != group(y)) return group(x) < group(y);
            if (files[x].firstCabinet != files[y].firstCabinet) return files[x].firstCabinet < files[y].firstCabinet;
            return portionOf[plan.files[x].folder] < portionOf[plan.files[y].folder];
        });
        cabinets.push_back(cab);
        f = f1, b = b1, o = o1;
        if (!limited) break;
    }
    AssignFileCabinets((int)cabinets.size());
    if (cabinets.size() > 0xFFFF) return Fail("too many cabinets");
    return true;
}

// Cabinet c of count: its records, laid out in memory, then its data
// blocks read back from the spool one at a time.
bool Writer::Emit(int c, int count)
{
    const Cabinet &cab = cabinets[c];
    const CabWriteFaults &faults = plan.faults;
    bool hasPrev = c > 0, hasNext = c + 1 < count;
    std::vector<uint8_t> out;
    out.insert(out.end(), {'M', 'S', 'C', faults.badSignature ? (uint8_t)'E' : (uint8_t)'F'});
    Put32(out, 0);
    Put32(out, 0); // cbCabinet, set below
    Put32(out, 0);
    Put32(out, 0); // coffFiles, set below
    Put32(out, 0);
    Put16(out, faults.version);
    Put16(out, (uint32_t)cab.portions.size());
    Put16(out, (uint32_t)cab.files.size());
    Put16(out, (hasPrev ? 1 : 0) | (hasNext ? 2 : 0) | (reserve ? 4 : 0));
    Put16(out, plan.setId);
    Put16(out, (uint32_t)c);
    if (reserve) {
        Put16(out, (uint32_t)plan.headerReserve.size());
        out.push_back(plan.folderReserveSize);
        out.push_back(plan.dataReserveSize);
        out.insert(out.end(), plan.headerReserve.begin(), plan.headerReserve.end());
    }
    auto putName = [&](const std::string &name) {
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
    };
    if (hasPrev) {
        putName(CabinetName(c - 1));
        putName(DiskName(c - 1));
    }
    if (hasNext) {
        putName(CabinetName(c + 1));
        putName(DiskName(c + 1));
    }
    std::vector<size_t> folderAt;
    for (const Portion &portion : cab.portions) {
        folderAt.push_back(out.size());
        Put32(out, 0); // coffCabStart, set below
        Put16(out, (uint32_t)portion.parts.size());
        const CabWriteFolder &folder = plan.folders[portion.folder];
        Put16(out, folder.typeCompress);
        std::vector<uint8_t> area = folder.reserve;
        area.resize(plan.folderReserveSize, 0);
        out.insert(out.end(), area.begin(), area.end());
    }
    Set32(out, 16, (uint32_t)out.size());
    for (int i : cab.files) {
        const CabWriteFile &file = plan.files[i];
        Put32(out, sizes[i]);
        Put32(out, files[i].offset);
        Put16(out, FolderIndexIn(c, i));
        Put16(out, file.date);
        Put16(out, file.time);
        Put16(out, file.attribs);
        if (faults.unterminatedName && (size_t)i + 1 == plan.files.size()) {
            std::string name = file.name;
            name.resize(256, 'x');
            out.insert(out.end(), name.begin(), name.end());
        } else {
            putName(file.name);
        }
    }
    uint32_t at = (uint32_t)out.size();
    for (size_t p = 0; p < cab.portions.size(); p++) {
        Set32(out, folderAt[p], at);
        for (const Part &part : cab.portions[p].parts) at += dataHeaderSize + part.length;
    }
    Set32(out, 8, at);
    // A truncated cabinet keeps the size its header gives.
    uint64_t left = faults.truncateAt >= 0 ? (uint64_t)faults.truncateAt : UINT64_MAX;
    auto put = [&](const uint8_t *bytes, size_t n) {
        n = (size_t)std::min<uint64_t>(n, left);
        left -= n;
        return n == 0 || io.write(c, bytes, n, error);
    };
    if (!put(out.data(), out.size())) return false;
    std::vector<uint8_t> header, data(0xFFFF);
    for (const Portion &portion : cab.portions) {
        for (const Part &part : portion.parts) {
            const Block &block = folders[portion.folder].blocks[part.block];
            if (!spool.Read(block.at + part.offset, data.data(), part.length))
                return Fail(std::string("cannot read the spool of encoded blocks: ") + strerror(errno));
            header.clear();
            Put32(header, 0);
            Put16(header, part.length);
            Put16(header, part.completes ? block.uncompressed : 0);
            header.resize(dataHeaderSize, plan.dataReserveByte);
            uint32_t csum = Checksum(header.data() + 4, header.size() - 4, Checksum(data.data(), part.length, 0));
            if (faults.badChecksum) csum = csum + 1 == 0 ? 2 : csum + 1;
            if (faults.zeroChecksum) csum = 0;
            Set32(header, 0, csum);
            if (!put(header.data(), header.size()) || !put(data.data(), part.length)) return false;
        }
    }
    return true;
}

} // namespace

std::vector<CabWriteFrame> CabWriteStoredFrames(const std::vector<uint8_t> &data)
{
    std::vector<CabWriteFrame> frames;
    for (size_t at = 0; at < data.size(); at += kFrameSize) {
        size_t n = std::min<size_t>(kFrameSize, data.size() - at);
        frames.push_back({std::vector<uint8_t>(data.begin() + at, data.begin() + at + n), (uint16_t)n});
    }
    return frames;
}

// "CK" and raw DEFLATE per 32768 bytes. Chained frames come from one zlib
// stream with a sync flush after each frame (the last finishes the stream),
// so later frames refer back into earlier ones; independent frames each
// finish a stream of their own.
std::vector<CabWriteFrame> CabWriteMszipFrames(const std::vector<uint8_t> &data, int level,
                                               int strategy, bool independent)
{
    std::vector<CabWriteFrame> frames;
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) return frames;
    std::vector<uint8_t> buffer(2 * kFrameSize + 1024);
    for (size_t at = 0; at < data.size(); at += kFrameSize) {
        uint32_t n = (uint32_t)std::min<size_t>(kFrameSize, data.size() - at);
        bool last = at + n == data.size();
        if (independent && at > 0) deflateReset(&z);
        z.next_in = const_cast<Bytef *>(data.data() + at);
        z.avail_in = n;
        z.next_out = buffer.data();
        z.avail_out = (uInt)buffer.size();
        deflate(&z, independent || last ? Z_FINISH : Z_SYNC_FLUSH);
        size_t produced = buffer.size() - z.avail_out;
        CabWriteFrame frame;
        if (produced + 2 > kMszipLimit) {
            // The history of later frames is the uncompressed bytes, which
            // the stored form carries just the same.
            frame.data = StoredDeflateFrame(data.data() + at, n);
        } else {
            frame.data = {'C', 'K'};
            frame.data.insert(frame.data.end(), buffer.begin(), buffer.begin() + produced);
        }
        frame.uncompressedSize = (uint16_t)n;
        frames.push_back(std::move(frame));
    }
    deflateEnd(&z);
    return frames;
}

bool CabWriteParseMethod(const std::string &text, uint16_t *typeCompress, std::string *error)
{
    if (text == "none" || text == "stored") {
        *typeCompress = 0;
        return true;
    }
    if (text == "mszip") {
        *typeCompress = 1;
        return true;
    }
    size_t colon = text.find(':');
    std::string name = text.substr(0, colon);
    int low = name == "lzx" ? 15 : name == "quantum" ? 10 : 0;
    if (!low) {
        if (error) *error = "unknown method \"" + text + "\" (none, mszip, lzx[:15..21], quantum[:10..21])";
        return false;
    }
    int bits = 21;
    if (colon != std::string::npos) {
        std::string digits = text.substr(colon + 1);
        bits = digits.size() == 2 && isdigit((unsigned char)digits[0]) && isdigit((unsigned char)digits[1])
                   ? std::stoi(digits) : -1;
        if (bits < low || bits > 21) {
            if (error)
                *error = name + " window bits \"" + digits + "\" are not " + std::to_string(low) + " to 21";
            return false;
        }
    }
    *typeCompress = (uint16_t)((name == "lzx" ? 3 : 2) | bits << 8);
    return true;
}

namespace {

// An unnamed file in TMPDIR (or /tmp): gone with its last descriptor.
FILE *SpoolFile()
{
    const char *dir = getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/cabwrite-spool-XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back(0);
    int fd = mkstemp(buffer.data());
    if (fd < 0) return nullptr;
    unlink(buffer.data());
    FILE *f = fdopen(fd, "w+b");
    if (!f) close(fd);
    return f;
}

// The build: sizes are the files' sizes; the spool is a temporary file or
// memory. *count: the number of cabinets.
bool Run(const CabWritePlan &plan, const CabWriteStreamIo &io, std::vector<uint32_t> sizes, bool spoolToFile,
         int *count, std::string *error)
{
    Writer writer(plan, io, error);
    writer.sizes = std::move(sizes);
    if (spoolToFile && !(writer.spool.file = SpoolFile()))
        return writer.Fail(std::string("cannot make a spool file for the encoded blocks: ") + strerror(errno));
    if (!writer.Encode() || !writer.Pack()) return false;
    *count = (int)writer.cabinets.size();
    for (int c = 0; c < *count; c++)
        if (!writer.Emit(c, *count)) return false;
    return true;
}

} // namespace

bool CabWriteStream(const CabWritePlan &plan, const CabWriteStreamIo &io, std::string *error)
{
    std::vector<uint32_t> sizes;
    for (const CabWriteFile &file : plan.files) sizes.push_back(file.size);
    int count;
    return Run(plan, io, sizes, true, &count, error);
}

bool CabWriteBuild(const CabWritePlan &plan, std::vector<std::vector<uint8_t>> &cabinets,
                   std::string *error)
{
    std::vector<uint32_t> sizes;
    for (const CabWriteFile &file : plan.files) sizes.push_back((uint32_t)file.data.size());
    const std::vector<uint8_t> *reading = nullptr;
    size_t at = 0;
    CabWriteStreamIo io;
    io.open = [&](size_t file, std::string *) { return reading = &plan.files[file].data, at = 0, true; };
    io.read = [&](uint8_t *buffer, size_t count, std::string *) {
        memcpy(buffer, reading->data() + at, count);
        at += count;
        return true;
    };
    io.close = [](std::string *) { return true; };
    std::vector<std::vector<uint8_t>> made(1);
    io.write = [&](int cabinet, const uint8_t *bytes, size_t count, std::string *) {
        if ((size_t)cabinet >= made.size()) made.resize(cabinet + 1);
        made[cabinet].insert(made[cabinet].end(), bytes, bytes + count);
        return true;
    };
    int count;
    if (!Run(plan, io, sizes, false, &count, error)) return false;
    made.resize(count);
    cabinets = std::move(made);
    return true;
}

bool CabWriteFiles(const CabWritePlan &plan, const std::string &dir, std::vector<std::string> &paths,
                   std::string *error)
{
    std::vector<std::vector<uint8_t>> cabinets;
    if (!CabWriteBuild(plan, cabinets, error)) return false;
    paths.clear();
    for (size_t c = 0; c < cabinets.size(); c++) {
        std::string name = c < plan.cabinetNames.size() ? plan.cabinetNames[c]
                                                        : "cab" + std::to_string(c + 1) + ".cab";
        std::string path = dir.empty() ? name : dir + "/" + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write((const char *)cabinets[c].data(), (std::streamsize)cabinets[c].size());
        if (!out) {
            if (error) *error = "cannot write " + path;
            return false;
        }
        paths.push_back(path);
    }
    return true;
}
