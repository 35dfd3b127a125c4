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
// Files and memory are the test kit's: MemFs serves the cabinets, the
// accepted files (written, never read back) and the decoders' temporary
// file (the name "*", flags 0x8102; at most 4 MiB), and TestHeap gives the
// blocks, refuses the ones the input picks and finds those never freed. The input's last byte chooses the handler's answers (among them
// 32: the whole directory a second time, so that folders start again; 64:
// CAB_COPY_HANDLER_ORDER, the handler asked before every entry); the byte
// before it chooses allocations that fail: 0 none; 1 to 63 the allocation
// of that number (from 1); 64 + k a budget of 2^(k mod 32) bytes in use at
// once (64 + 17 leaves the engine its buffers, refuses a Quantum window of
// 2^17 bytes and gives its pages out until the budget is spent, so that
// pages go to the temporary file and back); 128 + k every allocation of
// 2^(k mod 32) bytes or more.
#include "cab.h"
#include "mem_io.h"
#include "test_heap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum { MAX_CABINETS = 8, TEMP_LIMIT = 4 << 20 };

struct Piece {
    const uint8_t *data;
    size_t size;
};
Piece g_pieces[MAX_CABINETS];
int g_pieceCount;
std::string g_names[MAX_CABINETS]; // the name each piece was given out under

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

// The kit's in-memory files, with each cabinet put under the name it is
// first asked for, and the temporary file only as the decoders open it.
int Open(const char *name, int flags, int mode)
{
    if (strcmp(name, "*") == 0) {
        if (flags != 0x8102) return -1;
    } else {
        int piece = PieceNamed(name);
        if (piece < 0) return -1;
        if (!g_fs->files.count(name))
            g_fs->files[name].assign(g_pieces[piece].data, g_pieces[piece].data + g_pieces[piece].size);
    }
    return kMemIo.open(name, flags, mode);
}

// Handles of files the handler accepts: written to and never read.
int NewSink() { return g_fs->OpenOutput("out"); }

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
        return NewSink();
    case CAB_NOTIFY_FILE_END:
        kMemIo.close(n->output);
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
    MemFs fs;
    fs.tempLimit = TEMP_LIMIT;
    g_fs = &fs;
    TestHeap::Reset();
    uint8_t failure = size >= 2 ? data[size - 2] : 0;
    if (failure != 0 && failure < 64) TestHeap::refuseNumber = failure;
    else if (failure >= 64 && failure < 128) TestHeap::budget = (uint64_t)1 << (failure & 31);
    else if (failure >= 128) TestHeap::refuseFrom = (uint32_t)1 << (failure & 31);
    int liveBefore = TestHeap::live;
    CabIo io = kMemIo;
    io.alloc = TestHeap::Alloc;
    io.free = TestHeap::Free;
    io.open = Open;
    CabError err = {0, 0, 0};
    CabExtractor *ex = CabCreate(&io, 1, &err);
    if (!ex) return 0;
    Run run = {};
    run.style = data[size - 1];
    std::string name = "in.cab";
    for (int copies = 0; copies < MAX_CABINETS; copies++) {
        run.calls = run.needed = run.directories = 0;
        run.firstOpened = false;
        run.next[0] = 0;
        int flags = (run.style & 64) ? CAB_COPY_HANDLER_ORDER : 0;
        int ok = CabCopy(ex, name.c_str(), "", flags, Notify, (run.style & 16) ? Hook : nullptr, &run);
        if (!ok || run.next[0] == 0 || PieceNamed(run.next) < 0) break;
        name = run.next;
    }
    // A second pass on the same context reuses its decoder and reserve sizes.
    run.calls = run.needed = run.directories = 0;
    CabCopy(ex, "in.cab", "", 0, Notify, nullptr, &run);
    CabDestroy(ex);
    for (const MemHandle &h : fs.handles)
        if (h.open && h.input) abort();        // a cabinet or the temporary file left open
    if (TestHeap::live != liveBefore) abort(); // a block not given back
    g_fs = nullptr;
    return 0;
}
