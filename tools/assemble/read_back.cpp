// Reading the setup file back. The cabinet descriptors go through the
// setup's own adapter (PayloadOpen, PayloadRead, PayloadSeek), so the
// engine finds the cabinet at the offset the setup will look for it; the
// extracted files go to memory piece by piece and are compared with their
// sources as they arrive.
#include "read_back.h"

#include <string.h>
#include <unistd.h>

#include "cab.h"
#include "cabio.h"
#include "cli_files.h"

namespace {

// Output handles handed to the engine: far above any real descriptor.
const int kOutput = 1 << 24;

// One instance at file scope, because the CabIo functions take no context argument; two read-backs
// therefore cannot run at once. `problem` keeps the first difference found: once it is set, the
// later checks are skipped.
struct ReadBack {
    const char *path;
    const ReadBackPlan *plan;
    size_t entries;    // entries begun
    std::string name;  // of the entry begun last
    uint64_t at;       // bytes of the current entry seen
    uint64_t bytes;    // bytes of every entry
    int source;        // the current entry's source, or -1
    std::vector<uint8_t> compare;
    std::string problem;
} state;

// The name the engine passes is ignored, so the "setup.exe" given to CabCopy never has to exist.
int OpenSetup(const char *, int flags, int mode) { return PayloadOpen(state.path, flags, mode); }

// `entries` counts from 1, so entry 3 is expected[2]. Null before the first entry, past the end of
// the plan, or when the plan expects nothing.
const ExpectedFile *Current()
{
    const std::vector<ExpectedFile> &e = state.plan->expected;
    return state.entries && state.entries <= e.size() ? &e[state.entries - 1] : nullptr;
}

std::string Entry() { return "entry " + std::to_string(state.entries) + " \"" + state.name + "\""; }

// Resetting to -1 makes a second call harmless: it runs at each entry's end and again after the
// copy, for an extraction that stopped inside an entry.
void CloseSource()
{
    if (state.source >= 0) close(state.source);
    state.source = -1;
}

// A difference is noted in state.problem while the full count is still returned, so the engine
// carries on and a wrong byte is not reported as an engine failure.
int32_t WriteOutput(int handle, const void *buffer, uint32_t count)
{
    if (handle != kOutput) return -1;
    if (count == 0) return 0;
    const ExpectedFile *f = Current();
    if (f && state.problem.empty()) {
        std::string why;
        state.compare.resize(count);
        // Tested before the source is read. With a size of 100 and 60 bytes seen, a piece of 50
        // makes 110 and is refused here.
        if (state.at + count > f->size)
            state.problem = Entry() + " came out longer than its file";
        else if (!CliReadExactly(state.source, state.compare.data(), count, why))
            state.problem = Entry() + ": its file " + why;
        else if (memcmp(state.compare.data(), buffer, count) != 0)
            state.problem = "the bytes of " + Entry() + " differ from its file's";
    }
    state.at += count;
    state.bytes += count;
    if (state.plan->progress) state.plan->progress(state.bytes);
    return (int32_t)count;
}

int CloseAny(int handle) { return handle == kOutput ? 0 : PayloadClose(handle); }

int Notify(int kind, CabNotification *n)
{
    if (kind == CAB_NOTIFY_FILE_BEGIN) {
        state.entries++;
        state.name = n->text1;
        state.at = 0;
        const ExpectedFile *f = Current();
        // The source is opened last, once name, size, times and attributes agree, so WriteOutput
        // has an open descriptor whenever it compares.
        if (!state.plan->expected.empty() && state.problem.empty()) {
            std::string why;
            if (!f)
                state.problem = "the cabinet has more entries than files";
            else if (f->name != n->text1)
                state.problem = Entry() + " should be \"" + f->name + "\"";
            else if ((uint32_t)n->size != f->size || n->date != f->date || n->time != f->time ||
                     n->attributes != f->attributes)
                state.problem = "the size, time or attributes of " + Entry() + " differ from its file's";
            else if ((state.source = state.plan->openSource(state.entries - 1, why)) < 0)
                state.problem = why;
        }
        // Given even after a problem, so that the remaining entries are still extracted and
        // counted.
        return kOutput;
    }
    if (kind == CAB_NOTIFY_FILE_END) {
        const ExpectedFile *f = Current();
        // Too few bytes show only at the entry's end; too many are caught in WriteOutput.
        if (f && state.problem.empty() && state.at != f->size)
            state.problem = Entry() + " came out shorter than its file";
        CloseSource();
        return 1;
    }
    return 0;
}

} // namespace

bool ReadBackSetup(const std::string &path, const ReadBackPlan &plan, std::string &info, std::string &error)
{
    // Path and plan are borrowed, so the pointers in state hold only during this call.
    state = ReadBack{path.c_str(), &plan, 0, {}, 0, 0, -1, {}, {}};
    // A copy, so that PayloadIo itself keeps its functions; read and seek stay the setup's own.
    CabIo io = PayloadIo;
    io.open = OpenSetup;
    io.write = WriteOutput;
    io.close = CloseAny;
    CabError cabError = {0, 0, 0};
    CabExtractor *ex = CabCreate(&io, 1, &cabError);
    int ok = ex ? CabCopy(ex, "setup.exe", "", 0, Notify, nullptr, nullptr) : 0;
    if (ex) CabDestroy(ex);
    CloseSource();
    // An engine failure takes precedence over a difference noted earlier.
    if (!ok) {
        error = std::string("the engine cannot extract ") + (state.entries ? Entry() : "the cabinet") + " (" +
                CabErrorName(cabError.code) + ")";
        return false;
    }
    const std::vector<ExpectedFile> &expected = plan.expected;
    // Catches missing entries, such as 2 for 3 files; Notify has already noted surplus ones.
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
