/*
 * Backs the engine tests with an in-memory fixture, a notification handler and data hook that log
 * what they receive, and a decoder that only copies bytes. A test builds cabinets into fs and runs
 * Copy, which passes rec to both callbacks as user data. InstallFake swaps rows of the global
 * CabDecoders table, and the fake then takes its orders from g_fake and counts its calls there.
 * Since g_fake, g_fs and that table outlive a test, SetUp and TearDown must put them back.
 */
#include "engine_support.h"

#include "cab_directory.h"

#include <cstdlib>
#include <cstring>

FakeDecoder g_fake;

static const char *KindName(int kind)
{
    static const char *const names[] = {"opened", "continued", "begin", "end", "needed", "directory"};
    // The names are indexed by the notification value, so their order has to follow the CAB_NOTIFY
    // constants.
    return kind >= 0 && kind <= 5 ? names[kind] : "?";
}

int DefaultAnswer(int kind, CabNotification *n)
{
    switch (kind) {
    case CAB_NOTIFY_FILE_BEGIN: return g_fs->OpenOutput(n->text1);
    // The handle closed here is the one FILE_BEGIN returned from OpenOutput; a replacement answer
    // that doesn't delegate must close it itself.
    case CAB_NOTIFY_FILE_END: kMemIo.close(n->output); return 1;
    // A zero error marks the first request, answered with 0 to go on; a request that carries an
    // error gets -1, which ends the copy instead of looping.
    case CAB_NOTIFY_CABINET_NEEDED: return n->error == 0 ? 0 : -1;
    default: return 0;
    }
}

int RecordingNotify(int kind, CabNotification *n)
{
    Recorder *r = (Recorder *)n->userData;
    std::string line = KindName(kind);
    switch (kind) {
    case CAB_NOTIFY_CABINET_OPENED:
        line += " next=" + std::string(n->text1) + " disk=" + n->text2 + " index=" + std::to_string(n->cabinetIndex);
        break;
    case CAB_NOTIFY_FILE_CONTINUED:
    case CAB_NOTIFY_FILE_BEGIN:
        line += " " + std::string(n->text1) + " size=" + std::to_string(n->size) + " folder=" +
                std::to_string(n->folderIndex);
        break;
    case CAB_NOTIFY_FILE_END:
        line += " " + std::string(n->text1) + " run=" + std::to_string(n->size) + " attribs=" +
                std::to_string(n->attributes);
        break;
    case CAB_NOTIFY_CABINET_NEEDED:
        r->neededCalls++;
        line += " " + std::string(n->text1) + " index=" + std::to_string(n->cabinetIndex) + " error=" +
                std::to_string(n->error);
        break;
    case CAB_NOTIFY_DIRECTORY:
        line += " left=" + std::to_string(n->folderIndex);
        break;
    }
    // Logged before the answer is worked out, so a notification that the test's answer aborts
    // still shows in the log.
    r->log.push_back(line);
    return r->answer ? r->answer(kind, n) : DefaultAnswer(kind, n);
}

int RecordingHook(CabHookInfo *h)
{
    Recorder *r = (Recorder *)h->userData;
    // hookCalls has three slots, so kind must lie between 0 and 2.
    r->hookCalls[h->kind]++;
    r->hooks.push_back(*h);
    // The record copied above holds just the reserve pointer, so the bytes are saved separately; a
    // null reserve adds an empty entry, keeping hooks and reserves at matching indexes.
    r->reserves.push_back(h->reserve ? std::vector<uint8_t>(h->reserve, h->reserve + h->reserveSize)
                                     : std::vector<uint8_t>());
    if (r->logHooks) {
        std::string line = "hook" + std::to_string(h->kind);
        if (h->kind == CAB_HOOK_BLOCK)
            line += " size=" + std::to_string(h->dataSize) + " carried=" + std::to_string(h->carried) +
                    " split=" + std::to_string(h->split);
        r->log.push_back(line);
    }
    return r->hookAnswer ? r->hookAnswer(h) : 0;
}

// ---- Test double decoder ------------------------------------------------------
struct FakeHandle {
    uint32_t tag;
    CabFreeFn free;
};

// Serves both steps of creation: a null handle asks for sizes, any other creates the decoder. With
// 32768 bytes of output and MSZIP's extra of 12, the query answers an input size of 32780.
static int FakeCreateCommon(uint32_t *maxOutput, const DecoderConfig *config, CabAllocFn alloc,
                            CabFreeFn free, uint32_t *inputSize, void **handle, bool files,
                            uint32_t extra)
{
    if (config) g_fake.lastConfig = *config;
    if (!handle) {
        g_fake.queries++;
        g_fake.calls.push_back("query");
        // Overrides the output size before the input size is derived from it, so 32769 with LZX's
        // extra of 6144 gives an input size of 38913.
        if (g_fake.queryOutput) *maxOutput = g_fake.queryOutput;
        *inputSize = *maxOutput + (g_fake.extraInput ? g_fake.extraInput : extra);
        return g_fake.queryStatus;
    }
    g_fake.creates++;
    g_fake.calls.push_back("create");
    g_fake.lastCreateHadFileFunctions = files;
    *handle = nullptr;
    // The attempt is already counted and the handle nulled, so a refused creation shows in
    // g_fake.creates and hands back no decoder.
    if (g_fake.createStatus != DEC_OK) return g_fake.createStatus;
    FakeHandle *h = (FakeHandle *)alloc(sizeof(FakeHandle));
    if (!h) return DEC_NO_MEMORY;
    h->tag = DEC_TAG('F', 'A', 'K', 'E');
    // FakeDestroy receives nothing but the handle, so the matching free function has to travel
    // inside it.
    h->free = free;
    *handle = h;
    return DEC_OK;
}

static int FakeMszipCreate(uint32_t *maxOutput, CabAllocFn alloc, CabFreeFn free, uint32_t *inputSize,
                           void **handle)
{
    return FakeCreateCommon(maxOutput, nullptr, alloc, free, inputSize, handle, false, 12);
}

static int FakeQuantumCreate(uint32_t *maxOutput, const DecoderConfig *config, CabAllocFn alloc,
                             CabFreeFn free, uint32_t *inputSize, void **handle, CabOpenFn open,
                             CabReadFn read, CabWriteFn write, CabCloseFn close, CabSeekFn seek)
{
    // The flag is true only when all five file functions are non-null.
    return FakeCreateCommon(maxOutput, config, alloc, free, inputSize, handle,
                            open && read && write && close && seek, 10240);
}

static int FakeLzxCreate(uint32_t *maxOutput, const DecoderConfig *config, CabAllocFn alloc,
                         CabFreeFn free, uint32_t *inputSize, void **handle, CabOpenFn open,
                         CabReadFn read, CabWriteFn write, CabCloseFn close, CabSeekFn seek)
{
    return FakeCreateCommon(maxOutput, config, alloc, free, inputSize, handle,
                            open && read && write && close && seek, 6144);
}

static int FakeDecompress(void *handle, const uint8_t *input, uint32_t inputLength, uint8_t *output,
                          uint32_t *outputLength)
{
    g_fake.decompresses++;
    g_fake.calls.push_back("decompress");
    g_fake.inputLengths.push_back(inputLength);
    // Recorded on entry because outputLength is both the room offered and, after the copy, the
    // length reported.
    g_fake.outputRooms.push_back(*outputLength);
    if (!handle || ((FakeHandle *)handle)->tag != DEC_TAG('F', 'A', 'K', 'E')) return DEC_BAD_HANDLE;
    if (g_fake.decompressStatus != DEC_OK) return g_fake.decompressStatus;
    // Stops at zero instead of wrapping: 100 input bytes with shortBy 150 produce nothing.
    uint32_t n = inputLength > (uint32_t)g_fake.shortBy ? inputLength - g_fake.shortBy : 0;
    // Limits the real copy to one block, whatever reportLength claims; a reported 40000 never
    // means 40000 bytes were written.
    if (n > 32768) n = 32768;
    memcpy(output, input, n);
    *outputLength = g_fake.reportLength ? g_fake.reportLength : n;
    return DEC_OK;
}

static int FakeReset(void *handle)
{
    g_fake.resets++;
    g_fake.calls.push_back("reset");
    return g_fake.resetStatus;
}

static int FakeDestroy(void *handle)
{
    g_fake.destroys++;
    g_fake.calls.push_back("destroy");
    // A refused destroy leaves the record allocated and its tag intact, so the caller still owns a
    // working handle.
    if (g_fake.destroyStatus != DEC_OK) return g_fake.destroyStatus;
    FakeHandle *h = (FakeHandle *)handle;
    h->tag = 0;
    h->free(h);
    return DEC_OK;
}

// The real rows, as the table holds them before any test changes it.
static CabMethod kRealDecoders[METHOD_COUNT];
// The comma expression makes the copy run as part of static initialisation, ahead of any
// InstallFake call.
static const bool kRealDecodersSaved = (memcpy(kRealDecoders, CabDecoders, sizeof CabDecoders), true);

// Method 0 replaces all three rows. Calls add up, since rows not chosen keep whatever they held,
// real or fake.
void InstallFake(int method)
{
    for (int m = METHOD_MSZIP; m <= METHOD_LZX; m++) {
        if (method != m && method != 0) continue;
        CabMethod &row = CabDecoders[m];
        // MSZIP's creation takes no configuration and no file functions, hence its separate
        // createPlain slot.
        if (m == METHOD_MSZIP) row.createPlain = FakeMszipCreate;
        else row.create = m == METHOD_QUANTUM ? FakeQuantumCreate : FakeLzxCreate;
        row.decompress = FakeDecompress;
        row.reset = FakeReset;
        row.destroy = FakeDestroy;
    }
}

void RestoreDecoders()
{
    (void)kRealDecodersSaved;
    memcpy(CabDecoders, kRealDecoders, sizeof CabDecoders);
}

// ---- Fixture ----------------------------------------------------------------------
void EngineTest::SetUp()
{
    g_fs = &fs;
    // Clears the counters, call log and forced statuses left by the previous test.
    g_fake = FakeDecoder();
    Create();
}

void EngineTest::Create()
{
    // Overwrites ex without freeing it, so a test that wants a fresh extractor calls CabDestroy
    // first; otherwise the old one's blocks turn up in TearDown's leak check. The engine reports
    // into err, which tests zero themselves between copies.
    ex = CabCreate(&kMemIo, 1, &err);
    ASSERT_NE(ex, nullptr);
}

void EngineTest::TearDown()
{
    // A test that destroys the extractor itself must set ex to null, or it would be destroyed
    // twice.
    if (ex) CabDestroy(ex);
    ex = nullptr;
    RestoreDecoders();
    // Whatever the test did, the engine must have given back every block
    // and closed every cabinet it opened.
    EXPECT_TRUE(fs.live.empty()) << fs.live.size() << " blocks not freed";
    for (const MemHandle &h : fs.handles)
        if (!h.output) {
            // Outputs are exempt because the notification handler closes them, and an aborted copy
            // may never reach FILE_END.
            EXPECT_FALSE(h.open) << h.name << " left open";
        }
    g_fs = nullptr;
}

std::vector<std::string> EngineTest::Build(const CabWritePlan &plan)
{
    std::vector<std::vector<uint8_t>> cabinets;
    std::string error;
    EXPECT_TRUE(CabWriteBuild(plan, cabinets, &error)) << error;
    std::vector<std::string> names;
    for (size_t i = 0; i < cabinets.size(); i++) {
        // Names fall back one by one: two cabinets with one entry in cabinetNames get that name
        // and cab2.cab. A file already stored under the name is replaced.
        std::string name = i < plan.cabinetNames.size() ? plan.cabinetNames[i] : "cab" + std::to_string(i + 1) + ".cab";
        fs.files[name] = cabinets[i];
        names.push_back(name);
    }
    return names;
}

int EngineTest::Copy(const std::string &name, const std::string &path, bool withHook)
{
    // rec is not cleared here, so logs and counts run on across several copies in one test.
    return CabCopy(ex, name.c_str(), path.c_str(), copyFlags, RecordingNotify, withHook ? RecordingHook : nullptr, &rec);
}

std::vector<uint8_t> TextBytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

CabWriteFile MakeFile(const std::string &name, std::vector<uint8_t> data, int folder)
{
    CabWriteFile f;
    f.name = name;
    f.data = std::move(data);
    f.folder = folder;
    return f;
}

// Little-endian: bytes 34 12 (hex) read as 0x1234. Both at and at + 1 must lie inside the vector.
uint16_t Get16(const std::vector<uint8_t> &b, size_t at) { return (uint16_t)(b[at] | (b[at + 1] << 8)); }
// The upper half is widened before the shift, as a promoted int could overflow into its sign bit.
uint32_t Get32(const std::vector<uint8_t> &b, size_t at) { return Get16(b, at) | ((uint32_t)Get16(b, at + 2) << 16); }
void Set16(std::vector<uint8_t> &b, size_t at, uint16_t v)
{
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}
void Set32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    Set16(b, at, (uint16_t)v);
    Set16(b, at + 2, (uint16_t)(v >> 16));
}

// Both read the cabinet with the directory reader, as far as it goes.
static CabDirectory Directory(const std::vector<uint8_t> &cab)
{
    CabDirectory dir;
    CabDirRead(CabDirMemory(cab.data(), cab.size()), false, dir);
    return dir;
}

size_t FileEntryOffset(const std::vector<uint8_t> &cab, int n)
{
    CabDirectory dir = Directory(cab);
    // The cast turns a negative n into a huge index, which therefore lands on the end of the table
    // like any n past the last entry.
    if ((size_t)n < dir.entries.size()) return dir.entries[n].at;
    if (dir.entries.empty()) return dir.filesOffset;
    const CabDirEntry &last = dir.entries.back();  // n is one past it: the end of the file table
    // An entry is 16 fixed bytes, the name and its terminating zero, so one named f0 ends 19 bytes
    // after its start.
    return last.at + 16 + last.name.size() + 1;
}

size_t FolderTableOffset(const std::vector<uint8_t> &cab)
{
    CabDirectory dir = Directory(cab);
    // Zero can stand for no folders, since the cabinet header occupies that offset.
    return dir.folders.empty() ? 0 : dir.folders[0].at;
}
