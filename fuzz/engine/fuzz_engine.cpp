// libFuzzer target: the engine on whole arbitrary cabinets and sets.
//
// The input holds up to eight cabinets one after another: each "MSCF"
// begins the next (bytes before the first one are ignored). The first is
// opened as "in.cab"; any other name asked for gets the next cabinet not
// yet given out, and the same one when asked for again, so that sets,
// switches, split blocks and cabinets naming themselves are reached. A set
// is walked as a user's tool does: one CabCopy per cabinet, each next one
// named by the cabinet before, then a second pass over the first cabinet
// on the same context.
//
// The decoders' temporary file (the name "*", flags 0x8102) is served from
// memory. The input's last byte chooses the handler's answers (among them
// 32: the whole directory a second time, so that folders start again); the byte
// before it chooses allocations that fail: 0 none; 1 to 63 the allocation
// of that number (from 1); 64 + k a budget of 2^(k mod 32) bytes in use at
// once (64 + 17 leaves the engine its buffers, refuses a Quantum window of
// 2^17 bytes and gives its pages out until the budget is spent, so that
// pages go to the temporary file and back); 128 + k every allocation of
// 2^(k mod 32) bytes or more.
#include "cab.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum { MAX_CABINETS = 8, MAX_STREAMS = 64, FIRST_HANDLE = 10, TEMP_LIMIT = 4 << 20 };

struct Piece {
    const uint8_t *data;
    size_t size;
};
Piece g_pieces[MAX_CABINETS];
int g_pieceCount;
std::string g_names[MAX_CABINETS]; // the name each piece was given out under

enum Kind { CABINET, SINK, TEMP };
struct Stream {
    bool open;
    Kind kind;
    int piece;
    size_t position;
};
Stream g_streams[MAX_STREAMS];
std::vector<uint8_t> g_temp[MAX_STREAMS];

unsigned g_live, g_allocations;
uint64_t g_inUse;
uint8_t g_failure;

enum { SIZE_HEADER = 16 }; // each block's size, ahead of it

void *Alloc(uint32_t size)
{
    g_allocations++;
    if (g_failure != 0 && g_failure < 64 && g_allocations == g_failure) return nullptr;
    if (g_failure >= 64 && g_failure < 128 && g_inUse + size > (uint64_t)1 << (g_failure & 31)) return nullptr;
    if (g_failure >= 128 && (uint64_t)size >= (uint64_t)1 << (g_failure & 31)) return nullptr;
    uint8_t *block = (uint8_t *)malloc((size_t)size + SIZE_HEADER);
    if (!block) return nullptr;
    memcpy(block, &size, sizeof size);
    g_live++;
    g_inUse += size;
    return block + SIZE_HEADER;
}
void Free(void *p)
{
    uint8_t *block = (uint8_t *)p - SIZE_HEADER;
    uint32_t size;
    memcpy(&size, block, sizeof size);
    g_live--;
    g_inUse -= size;
    free(block);
}

int NewStream(Kind kind, int piece)
{
    for (int i = 0; i < MAX_STREAMS; i++)
        if (!g_streams[i].open) {
            g_streams[i] = {true, kind, piece, 0};
            g_temp[i].clear();
            return i + FIRST_HANDLE;
        }
    return -1;
}

Stream *Find(int h)
{
    if (h < FIRST_HANDLE || h >= FIRST_HANDLE + MAX_STREAMS || !g_streams[h - FIRST_HANDLE].open) return nullptr;
    return &g_streams[h - FIRST_HANDLE];
}

int PieceNamed(const char *name)
{
    if (strcmp(name, "in.cab") == 0) return 0;
    for (int i = 1; i < g_pieceCount; i++) {
        if (g_names[i] == name) return i;
        if (g_names[i].empty()) {
            g_names[i] = name;
            return i;
        }
    }
    return -1;
}

int Open(const char *name, int flags, int mode)
{
    (void)mode;
    if (strcmp(name, "*") == 0) return flags == 0x8102 ? NewStream(TEMP, -1) : -1;
    int piece = PieceNamed(name);
    return piece < 0 ? -1 : NewStream(CABINET, piece);
}

int32_t Read(int h, void *buffer, uint32_t count)
{
    Stream *s = Find(h);
    if (!s || s->kind == SINK) return -1;
    const uint8_t *bytes = s->kind == TEMP ? g_temp[h - FIRST_HANDLE].data() : g_pieces[s->piece].data;
    size_t size = s->kind == TEMP ? g_temp[h - FIRST_HANDLE].size() : g_pieces[s->piece].size;
    size_t left = s->position < size ? size - s->position : 0;
    size_t n = left < count ? left : count;
    if (n) memcpy(buffer, bytes + s->position, n);
    s->position += n;
    return (int32_t)n;
}

int32_t Write(int h, const void *buffer, uint32_t count)
{
    Stream *s = Find(h);
    if (!s || s->kind == CABINET) return -1;
    if (s->kind == SINK) return (int32_t)count;
    std::vector<uint8_t> &temp = g_temp[h - FIRST_HANDLE];
    if (s->position + count > TEMP_LIMIT) return -1;
    if (temp.size() < s->position + count) temp.resize(s->position + count);
    memcpy(temp.data() + s->position, buffer, count);
    s->position += count;
    return (int32_t)count;
}

int Close(int h)
{
    Stream *s = Find(h);
    if (!s) return -1;
    s->open = false;
    return 0;
}

int32_t Seek(int h, int32_t offset, int origin)
{
    Stream *s = Find(h);
    if (!s || s->kind == SINK) return -1;
    size_t size = s->kind == TEMP ? g_temp[h - FIRST_HANDLE].size() : g_pieces[s->piece].size;
    int64_t base = origin == CAB_SEEK_SET ? 0 : origin == CAB_SEEK_CUR ? (int64_t)s->position : (int64_t)size;
    int64_t to = base + offset;
    if (to < 0 || to > 0x7FFFFFFF) return -1;
    s->position = (size_t)to;
    return (int32_t)to;
}

const CabIo kIo = {Alloc, Free, Open, Read, Write, Close, Seek};

// The bytes of files a run accepts: entries that overlap can ask for the
// same data without end, which only the handler can refuse.
enum { ACCEPTED_LIMIT = 16 << 20 };

struct Run {
    int calls;
    int needed;
    uint64_t accepted;
    uint8_t style;
    int directories;       // CAB_NOTIFY_DIRECTORY calls in this pass
    int32_t firstPosition; // the directory as the first of them showed it
    uint16_t firstCount;
    bool firstOpened;
    char next[257]; // next cabinet named by the first cabinet of the pass
};

int Notify(int kind, CabNotification *n)
{
    Run *run = (Run *)n->userData;
    // Bounded: a handler that goes on for ever is its own fault.
    if (++run->calls > 100000) return -1;
    switch (kind) {
    case CAB_NOTIFY_CABINET_OPENED:
        if (!run->firstOpened) {
            run->firstOpened = true;
            strncpy(run->next, n->text1, sizeof run->next - 1);
            run->next[sizeof run->next - 1] = 0;
        }
        return 0;
    case CAB_NOTIFY_FILE_BEGIN:
        if ((run->style & 1) && (run->calls & 3) == 0) return 0; // skip some
        if (run->accepted + (uint32_t)n->size > ACCEPTED_LIMIT) return 0;
        run->accepted += (uint32_t)n->size;
        return NewStream(SINK, -1);
    case CAB_NOTIFY_FILE_END:
        Close(n->output);
        return (run->style & 2) && (run->calls & 7) == 0 ? 0 : 1;
    case CAB_NOTIFY_CABINET_NEEDED:
        if (++run->needed > 3) return -1;
        if (run->style & 4) strcpy(n->text1, "in.cab");
        return 0;
    case CAB_NOTIFY_DIRECTORY:
        if (run->directories++ == 0) {
            run->firstPosition = n->size;
            run->firstCount = n->folderIndex;
        } else if ((run->style & 32) && run->directories == 2) {
            // The whole directory once more: every folder starts again
            // behind the data in hand.
            n->size = run->firstPosition;
            n->folderIndex = run->firstCount;
            return 0;
        }
        if ((run->style & 8) && n->folderIndex > 1) n->folderIndex = (uint16_t)(n->folderIndex - 1);
        return 0;
    default: return 0;
    }
}

int Hook(CabHookInfo *info)
{
    // Rewriting block bytes is allowed: the decoders must cope.
    if (info->kind == CAB_HOOK_BLOCK && info->dataSize - info->carried > 2)
        info->data[(info->dataSize - info->carried) / 2] ^= 0x5A;
    return 0;
}

void Split(const uint8_t *data, size_t size)
{
    g_pieceCount = 0;
    const uint8_t *end = data + size;
    const uint8_t *at = (const uint8_t *)memmem(data, size, "MSCF", 4);
    while (at && g_pieceCount < MAX_CABINETS) {
        const uint8_t *next = (const uint8_t *)memmem(at + 4, (size_t)(end - at - 4), "MSCF", 4);
        const uint8_t *stop = next && g_pieceCount + 1 < MAX_CABINETS ? next : end;
        g_pieces[g_pieceCount++] = {at, (size_t)(stop - at)};
        at = next;
    }
    for (std::string &name : g_names) name.clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Split(data, size);
    if (g_pieceCount == 0) return 0;
    memset(g_streams, 0, sizeof g_streams);
    g_live = 0;
    g_inUse = 0;
    g_allocations = 0;
    g_failure = size >= 2 ? data[size - 2] : 0;
    CabError err = {0, 0, 0};
    CabExtractor *ex = CabCreate(&kIo, 1, &err);
    if (!ex) return 0;
    Run run = {};
    run.style = data[size - 1];
    std::string name = "in.cab";
    for (int copies = 0; copies < MAX_CABINETS; copies++) {
        run.calls = run.needed = run.directories = 0;
        run.firstOpened = false;
        run.next[0] = 0;
        int ok = CabCopy(ex, name.c_str(), "", 0, Notify, (run.style & 16) ? Hook : nullptr, &run);
        if (!ok || run.next[0] == 0 || PieceNamed(run.next) < 0) break;
        name = run.next;
    }
    // A second pass on the same context reuses its decoder and reserve sizes.
    run.calls = run.needed = run.directories = 0;
    CabCopy(ex, "in.cab", "", 0, Notify, nullptr, &run);
    CabDestroy(ex);
    for (const Stream &s : g_streams)
        if (s.open && s.kind != SINK) abort(); // a cabinet or the temporary file left open
    if (g_live != 0) abort();                  // a block not given back
    return 0;
}
