/*
 * Implements the CabIo callbacks on maps and vectors in memory. The callbacks take no context, so
 * they work on whatever g_fs points to, which must be set before the first call. An open adds a
 * MemHandle whose data points into one of the maps; reads, writes and seeks then go through Find
 * to that entry. Most calls are logged before they can fail, so refused attempts show in the
 * counts as well.
 */
#include "mem_io.h"

#include <cstdlib>
#include <cstring>

MemFs *g_fs = nullptr;

int MemFs::OpenOutput(const std::string &name)
{
    MemHandle h;
    h.name = name;
    outputs[name].clear();
    // Entries of a std::map do not move when others are added, so this pointer stays valid.
    h.data = &outputs[name];
    h.open = true;
    h.output = true;
    h.input = false;
    handles.push_back(h);
    // The handle is already in the list, so the first one has size 1 and gets number 3.
    return (int)handles.size() + 2; // handles are indexes + 3
}

int MemFs::OpenHandles() const
{
    int n = 0;
    for (const MemHandle &h : handles) n += h.open ? 1 : 0;
    return n;
}

int MemFs::Opens(const std::string &name) const
{
    int n = 0;
    for (const std::string &opened : openNames) n += opened == name ? 1 : 0;
    return n;
}

int MemFs::Closes(const std::string &name) const
{
    int n = 0;
    for (int handle : closed) {
        // A handle below 3 wraps to a huge index here; the test on the next line rules it out
        // before the list is accessed.
        size_t index = (size_t)(handle - 3);
        n += handle >= 3 && index < handles.size() && handles[index].name == name ? 1 : 0;
    }
    return n;
}

// A closed handle counts as unknown. The pointer is good only until the next open, which may move
// the list.
static MemHandle *Find(int handle)
{
    int index = handle - 3;
    if (index < 0 || (size_t)index >= g_fs->handles.size()) return nullptr;
    MemHandle *h = &g_fs->handles[index];
    return h->open ? h : nullptr;
}

static void *MemAlloc(uint32_t size)
{
    int n = g_fs->allocCalls++;
    if (n == g_fs->failAllocAt || (g_fs->failAllocOfSize && size == g_fs->failAllocOfSize)) return nullptr;
    // A request for 0 bytes still gets a block of its own, so null keeps meaning failure.
    void *p = malloc(size ? size : 1);
    if (g_fs->allocFill >= 0) memset(p, g_fs->allocFill, size);
    g_fs->allocSizes.push_back(size);
    g_fs->live[p] = size;
    return p;
}

static void MemFree(void *p)
{
    g_fs->freeCalls++;
    g_fs->live.erase(p);
    free(p);
}

// Handles, inputs and outputs alike, are their index + 3.
static int MemOpen(const char *name, int flags, int mode)
{
    int n = g_fs->openCalls++;
    g_fs->openNames.push_back(name);
    g_fs->openFlags = flags;
    g_fs->openMode = mode;
    // Six bytes are the star, its zero and the four after it, so the caller's name buffer must be
    // that long.
    if (flags == 0x8102 && strcmp(name, "*") == 0)
        g_fs->temporaryRequest.assign((const uint8_t *)name, (const uint8_t *)name + 6);
    if (n == g_fs->failOpenAt) return -1;
    if (strcmp(name, "*") == 0) {
        int handle = (int)g_fs->handles.size() + 3;
        MemHandle h;
        h.name = name;
        // Keyed by the new handle number, which is not handed out twice, so each open starts with
        // an empty file.
        h.data = &g_fs->temporaries[handle];
        h.open = true;
        h.output = true;
        g_fs->handles.push_back(h);
        return handle;
    }
    auto it = g_fs->files.find(name);
    if (it == g_fs->files.end()) return -1;
    MemHandle h;
    h.name = name;
    h.data = &it->second;
    h.open = true;
    g_fs->handles.push_back(h);
    return (int)g_fs->handles.size() + 2;
}

static int32_t MemRead(int handle, void *buffer, uint32_t count)
{
    MemHandle *h = Find(handle);
    if (!h || !h->input) return -1;
    g_fs->reads.push_back({handle, h->position, count});
    int64_t left = (int64_t)h->data->size() - h->position;
    // A seek may have gone past the end; such a read returns 0 bytes.
    if (left < 0) left = 0;
    uint32_t n = (uint32_t)(left < count ? left : count);
    if (n) memcpy(buffer, h->data->data() + h->position, n);
    h->position += n;
    return (int32_t)n;
}

static int32_t MemWrite(int handle, const void *buffer, uint32_t count)
{
    MemHandle *h = Find(handle);
    if (!h || !h->output) return -1;
    int n = g_fs->writeCalls++;
    // The dropped byte is not stored either, so the data agrees with the returned count.
    if (n == g_fs->shortWriteAt && count > 0) count--;
    const uint8_t *p = (const uint8_t *)buffer;
    if (!h->input) {  // an output: every write goes to its end
        h->data->insert(h->data->end(), p, p + count);
        return (int32_t)count;
    }
    // Checked before anything changes: a refused write leaves the file and position as they were.
    if (g_fs->tempLimit && (uint64_t)h->position + count > g_fs->tempLimit) return -1;
    // After a seek past the end, the gap is filled with zeros.
    if (h->data->size() < (size_t)h->position + count) h->data->resize((size_t)h->position + count);
    if (count) memcpy(h->data->data() + h->position, p, count);
    h->position += count;
    return (int32_t)count;
}

static int MemClose(int handle)
{
    g_fs->closeCalls++;
    g_fs->closed.push_back(handle);
    MemHandle *h = Find(handle);
    if (!h) return -1;
    // The handle is closed even when closeResult reports a failure.
    h->open = false;
    return g_fs->closeResult;
}

static int32_t MemSeek(int handle, int32_t offset, int origin)
{
    g_fs->seeks.push_back({handle, offset, origin});
    MemHandle *h = Find(handle);
    if (!h) return -1;
    int64_t base = origin == CAB_SEEK_SET ? 0 : origin == CAB_SEEK_CUR ? h->position : (int64_t)h->data->size();
    int64_t to = base + offset;
    if (to < 0 || to > 0x7FFFFFFF) return -1;  // beyond what the answer can hold
    h->position = to;
    return (int32_t)to;
}

const CabIo kMemIo = {MemAlloc, MemFree, MemOpen, MemRead, MemWrite, MemClose, MemSeek};
