// libFuzzer target: the engine on whole arbitrary cabinets.
//
// The input is the cabinet "in.cab". A next cabinet it names is served
// from the same bytes when its name is "in.cab" again (so sets, switches
// and mismatches get exercised) and is missing otherwise. Every file the
// engine offers is accepted and written to a sink; every answer the
// engine can act on is given at least once by the input's last byte.
#include "cab.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const uint8_t *g_data;
size_t g_size;
struct Stream {
    bool open;
    bool sink;
    size_t position;
};
Stream g_streams[64];
unsigned g_live;

void *Alloc(uint32_t size)
{
    g_live++;
    return malloc(size ? size : 1);
}
void Free(void *p)
{
    g_live--;
    free(p);
}

int NewStream(bool sink)
{
    for (int i = 0; i < 64; i++)
        if (!g_streams[i].open) {
            g_streams[i] = {true, sink, 0};
            return i + 10;
        }
    return -1;
}

Stream *Find(int h)
{
    if (h < 10 || h >= 74 || !g_streams[h - 10].open) return nullptr;
    return &g_streams[h - 10];
}

int Open(const char *name, int flags, int mode)
{
    if (strcmp(name, "in.cab") != 0) return -1; // also the decoders' "*"
    return NewStream(false);
}

int32_t Read(int h, void *buffer, uint32_t count)
{
    Stream *s = Find(h);
    if (!s || s->sink) return -1;
    size_t left = s->position < g_size ? g_size - s->position : 0;
    size_t n = left < count ? left : count;
    memcpy(buffer, g_data + s->position, n);
    s->position += n;
    return (int32_t)n;
}

int32_t Write(int h, const void *, uint32_t count)
{
    Stream *s = Find(h);
    return s && s->sink ? (int32_t)count : -1;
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
    if (!s || s->sink) return -1;
    int64_t base = origin == CAB_SEEK_SET ? 0 : origin == CAB_SEEK_CUR ? (int64_t)s->position : (int64_t)g_size;
    int64_t to = base + offset;
    if (to < 0 || to > 0x7FFFFFFF) return -1;
    s->position = (size_t)to;
    return (int32_t)to;
}

const CabIo kIo = {Alloc, Free, Open, Read, Write, Close, Seek};

struct Run {
    int calls;
    int needed;
    uint8_t style;
};

int Notify(int kind, CabNotification *n)
{
    Run *run = (Run *)n->userData;
    // Bounded: a damaged set must not keep the fuzzer asking for ever.
    if (++run->calls > 100000) return -1;
    switch (kind) {
    case CAB_NOTIFY_FILE_BEGIN:
        if ((run->style & 1) && (run->calls & 3) == 0) return 0; // skip some
        return NewStream(true);
    case CAB_NOTIFY_FILE_END:
        Close(n->output);
        return (run->style & 2) && (run->calls & 7) == 0 ? 0 : 1;
    case CAB_NOTIFY_CABINET_NEEDED:
        if (++run->needed > 3) return -1;
        if (run->style & 4) strcpy(n->text1, "in.cab");
        return 0;
    case CAB_NOTIFY_DIRECTORY:
        if ((run->style & 8) && n->folderIndex > 1) n->folderIndex = (uint16_t)(n->folderIndex - 1);
        return 0;
    default: return 0;
    }
}

int Hook(CabHookInfo *info)
{
    // Rewriting block bytes is allowed: the decoders must cope.
    if (info->kind == CAB_HOOK_BLOCK && info->dataSize > 2) info->data[info->dataSize / 2] ^= 0x5A;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    g_data = data;
    g_size = size;
    memset(g_streams, 0, sizeof g_streams);
    g_live = 0;
    CabError err = {0, 0, 0};
    CabExtractor *ex = CabCreate(&kIo, 1, &err);
    if (!ex) return 0;
    Run run = {0, 0, size ? data[size - 1] : (uint8_t)0};
    CabCopy(ex, "in.cab", "", 0, Notify, (run.style & 16) ? Hook : nullptr, &run);
    // A second pass on the same context reuses its decoder and reserve sizes.
    run.calls = run.needed = 0;
    CabCopy(ex, "in.cab", "", 0, Notify, nullptr, &run);
    CabDestroy(ex);
    for (const Stream &s : g_streams)
        if (s.open && !s.sink) abort(); // a cabinet handle left open
    if (g_live != 0) abort();           // a block not given back
    return 0;
}
