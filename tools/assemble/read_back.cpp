// Reading the setup file back. The cabinet descriptors go through the
// setup's own adapter (PayloadOpen, PayloadRead, PayloadSeek), so the
// engine finds the cabinet at the offset the setup will look for it; the
// extracted files go to memory and are compared as they arrive.
#include "read_back.h"

#include <stdio.h>
#include <string.h>

#include "cab.h"
#include "cabio.h"

namespace {

// Output handles handed to the engine: far above any real descriptor.
const int kOutput = 1 << 24;

struct ReadBack {
    const char *path;
    const std::vector<ExpectedFile> *expected;
    size_t entries;   // entries begun
    size_t at;        // bytes of the current entry seen
    uint64_t bytes;   // bytes of every entry
    std::string problem;
} state;

int OpenSetup(const char *, int flags, int mode) { return PayloadOpen(state.path, flags, mode); }

const ExpectedFile *Current()
{
    const std::vector<ExpectedFile> &e = *state.expected;
    return state.entries && state.entries <= e.size() ? &e[state.entries - 1] : nullptr;
}

int32_t WriteOutput(int handle, const void *buffer, uint32_t count)
{
    if (handle != kOutput) return -1;
    if (count == 0) return 0;
    const ExpectedFile *f = Current();
    if (f && state.problem.empty() &&
        (state.at + count > f->data->size() || memcmp(f->data->data() + state.at, buffer, count) != 0))
        state.problem = "the bytes of \"" + f->name + "\" differ from the file's";
    state.at += count;
    state.bytes += count;
    return (int32_t)count;
}

int CloseAny(int handle) { return handle == kOutput ? 0 : PayloadClose(handle); }

int Notify(int kind, CabNotification *n)
{
    if (kind == CAB_NOTIFY_FILE_BEGIN) {
        state.entries++;
        state.at = 0;
        const ExpectedFile *f = Current();
        if (!state.expected->empty() && state.problem.empty()) {
            if (!f)
                state.problem = "the cabinet has more entries than files";
            else if (f->name != n->text1)
                state.problem = "entry " + std::to_string(state.entries) + " is \"" + n->text1 +
                                "\" instead of \"" + f->name + "\"";
            else if ((uint32_t)n->size != f->data->size() || n->date != f->date || n->time != f->time ||
                     n->attributes != f->attributes)
                state.problem = "the size, time or attributes of \"" + f->name + "\" differ";
        }
        return kOutput;
    }
    if (kind == CAB_NOTIFY_FILE_END) {
        const ExpectedFile *f = Current();
        if (f && state.problem.empty() && state.at != f->data->size())
            state.problem = "\"" + f->name + "\" came out shorter than the file";
        return 1;
    }
    return 0;
}

} // namespace

bool ReadBackSetup(const std::string &path, const std::vector<ExpectedFile> &expected,
                   std::string &info, std::string &error)
{
    state = ReadBack{path.c_str(), &expected, 0, 0, 0, {}};
    CabIo io = PayloadIo;
    io.open = OpenSetup;
    io.write = WriteOutput;
    io.close = CloseAny;
    CabError cabError = {0, 0, 0};
    CabExtractor *ex = CabCreate(&io, 1, &cabError);
    int ok = ex ? CabCopy(ex, "setup.exe", "", 0, Notify, nullptr, nullptr) : 0;
    if (ex) CabDestroy(ex);
    if (!ok) {
        error = std::string("the engine cannot extract the written file (") + CabErrorName(cabError.code) +
                ", entry " + std::to_string(state.entries) + ")";
        return false;
    }
    if (state.problem.empty() && !expected.empty() && state.entries != expected.size())
        state.problem = "the cabinet has " + std::to_string(state.entries) + " entries for " +
                        std::to_string(expected.size()) + " files";
    if (!state.problem.empty()) {
        error = "read back: " + state.problem;
        return false;
    }
    info = "read back with the engine: " + std::to_string(state.entries) + " files, " +
           std::to_string(state.bytes) + " bytes" + (expected.empty() ? "" : ", all as packed");
    return true;
}
