// The engine's passes over a set: one CabCopy per part, whose handler asks
// for the files of the plan one by one (CAB_COPY_HANDLER_ORDER), in the
// order their data lies. The engine is the judge of the data: what it
// extracts is extracted, and where it fails the failure is reported with
// its cause, the rest of that file's folder is given up, and a new pass
// over the part goes on with the other folders.
#include "cabx.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const char *Reason(int code)
{
    switch (code) {
    case CAB_ERROR_OPEN_FAILED: return "cannot open the cabinet";
    case CAB_ERROR_NOT_CABINET: return "not a cabinet";
    case CAB_ERROR_VERSION: return "unsupported cabinet format version";
    case CAB_ERROR_CORRUPT: return "the cabinet is damaged (a data block, its checksum or an entry is wrong)";
    case CAB_ERROR_NO_MEMORY: return "out of memory";
    case CAB_ERROR_METHOD: return "unknown compression method";
    case CAB_ERROR_DECODER: return "the compressed data cannot be decoded";
    case CAB_ERROR_OUTPUT: return "the file cannot be written";
    case CAB_ERROR_RESERVE_SIZE: return "the reserve sizes differ from the first cabinet of the set";
    case CAB_ERROR_SET_MISMATCH: return "the next cabinet is not the next part of this set";
    case CAB_ERROR_ABORTED: return "stopped";
    default: return "failed";
    }
}

// The handler's state over the passes of one set.
struct Run {
    CabxCall *call;
    const CabxSet *set;
    CabxPlan *plan;
    CabError error = {0, 0, 0};
    size_t part = 0;        // the part a pass begins with
    size_t open = 0;        // the part open now
    bool opened = false;    // the pass has opened its first part
    size_t next = 0;        // the next action of the part's schedule
    long current = -1;      // the plan file asked for last
    bool begun = false;     // and its FILE_BEGIN came
    bool inTail = false;    // the engine walks the entries behind a fault
    std::string tailName;   // the entry the tail began last
    std::vector<bool> done; // per plan file: written, or given up and reported
    // The file being written.
    OutputFile out;
    int fd = -1;
    bool toWrite = false;   // a file of its own (not a discarding descriptor)
    bool wanted = false;    // a file the user asked for (not one decoded to go on)
    std::vector<std::string> components; // its name below the destination
    uint16_t date = 0, time = 0, attributes = 0;
    // cabx's own reason for an abort, and a failed attempt at a next part.
    std::string message;
    int messageCode = 0;
    int attemptError = 0;
    bool stopReported = false; // the part where the set's walk stopped
    unsigned good = 0, failed = 0;
    int status = 0;
};

const CabDirEntry &EntryOf(const Run &run, size_t file)
{
    const CabxPlanFile &f = run.plan->files[file];
    return run.set->parts[f.part].dir.entries[f.index];
}

void Fail(Run &run, const std::string &cabinet, const std::string &file, const std::string &reason, int code)
{
    ReportError(cabinet, file, reason, code);
    run.status = 1;
    run.failed++;
}

// An entry continued into a later part: declining it would have the engine
// skip one entry too many where it follows the folder, so it is decoded.
bool Spans(const CabNotification *n)
{
    return n->folderIndex == CABDIR_CONTINUED_TO_NEXT || n->folderIndex == CABDIR_CONTINUED_PREV_AND_NEXT;
}

// The descriptor for a file the engine begins; 0 to skip it.
int BeginFile(Run &run, CabNotification *n, const CabxPlanFile *f)
{
    const CabxOptions &o = *run.call->options;
    const std::string &cabinet = run.set->parts[run.open].shown;
    run.toWrite = false;
    run.date = n->date, run.time = n->time, run.attributes = n->attributes;
    bool wanted = run.wanted = f ? f->wanted : Selected(*run.call, n->text1);
    bool goOn = (f && f->needed) || Spans(n); // decoded even when not written
    int discard = HostDiscardHandle();
    if (!wanted || o.mode == CABX_TEST) {
        if (!wanted && !goOn) return 0;
        HostCountWrites(discard);
        return discard == -1 ? 0 : discard;
    }
    if (o.pipe) {
        int fd = dup(1);
        HostCountWrites(fd);
        return fd == -1 ? 0 : fd;
    }
    std::vector<std::string> &components = run.components;
    std::string refusal;
    if (f) {
        components = f->components;
        refusal = f->refusal;
    } else {
        refusal = NameBelowDestination(*run.call, n->text1, n->attributes, components);
    }
    int fd = -1;
    if (refusal.empty() && o.neverOverwrite && OutputExists(run.call->destination, components)) {
        run.good++;
    } else if (refusal.empty()) {
        fd = OpenOutput(run.call->destination, components, run.out, refusal);
    }
    if (!refusal.empty()) Fail(run, cabinet, ShownName(n->text1, n->attributes), refusal, 0);
    if (fd == -1) {
        if (!goOn || discard == -1) return 0;
        HostCountWrites(discard);
        return discard;
    }
    run.toWrite = true;
    HostCountWrites(fd);
    return fd;
}

int FinishFile(Run &run, CabNotification *n)
{
    const CabxOptions &o = *run.call->options;
    HostCountWrites(-1);
    if (!run.toWrite) {
        if (n->output != HostDiscardHandle()) close(n->output); // standard output's copy
        if (run.wanted && (o.mode == CABX_TEST || o.pipe)) run.good++;
        return 1;
    }
    std::string reason, shown;
    for (const std::string &part : run.components) shown += (shown.empty() ? "" : "/") + part;
    bool kept = false;
    run.toWrite = false;
    if (!FinishOutput(run.out, n->output, run.date, run.time, run.attributes, o.neverOverwrite, &kept, reason)) {
        Fail(run, run.set->parts[run.open].shown, ShownName(n->text1, run.attributes), reason, 0);
        return 1;
    }
    run.good++;
    if (!kept && !o.quiet) {
        ProgressClear();
        printf("%s\n", Printable(shown).c_str());
        fflush(stdout);
    }
    return 1;
}

// The handler takes every output handle back, whatever became of its file.
int EndFile(Run &run, CabNotification *n)
{
    int answer = FinishFile(run, n);
    if (run.wanted) ProgressFileDone();
    return answer;
}

// CAB_NOTIFY_DIRECTORY: the next action of the part's schedule.
int Direct(Run &run, CabNotification *n)
{
    std::vector<CabxAction> &schedule = run.plan->schedule[run.part];
    if (run.inTail) {
        if (n->folderIndex > 0) return 0; // the engine reads on in its own order
        run.inTail = false;
    }
    while (run.next < schedule.size()) {
        const CabxAction &a = schedule[run.next++];
        if (a.tail) {
            if (run.open != run.part) continue;
            if (a.position != UINT32_MAX) {
                n->size = (int32_t)a.position;
                n->folderIndex = a.count;
            }
            run.inTail = true;
            run.current = -1;
            return 0;
        }
        const CabxPlanFile &f = run.plan->files[a.file];
        if (run.done[a.file]) continue; // given up with its folder
        for (const auto &entry : f.entries)
            if (entry.first == run.open) {
                n->size = (int32_t)entry.second;
                n->folderIndex = 1;
                run.current = (long)a.file;
                run.begun = false;
                return 0;
            }
        // Its data lies in a later part, and no file before it has led the
        // engine there.
        if (f.wanted)
            Fail(run, run.set->parts[f.entries.back().first].shown, ShownName(EntryOf(run, a.file)),
                 "not extracted: the files before it do not carry its folder into this part", 0);
        run.done[a.file] = true;
    }
    n->folderIndex = 0;
    return 0;
}

int Notify(int kind, CabNotification *n)
{
    Run &run = *(Run *)n->userData;
    switch (kind) {
    case CAB_NOTIFY_CABINET_OPENED:
        run.open = run.opened ? run.open + 1 : run.part;
        run.opened = true;
        return 0;
    case CAB_NOTIFY_DIRECTORY: return Direct(run, n);
    case CAB_NOTIFY_FILE_BEGIN: {
        if (run.inTail) {
            run.tailName = ShownName(n->text1, n->attributes);
            return BeginFile(run, n, nullptr);
        }
        run.begun = true;
        run.done[run.current] = true;
        return BeginFile(run, n, &run.plan->files[run.current]);
    }
    case CAB_NOTIFY_FILE_END: return EndFile(run, n);
    case CAB_NOTIFY_FILE_CONTINUED:
        // A file asked for whose folder the pass has not followed into this
        // part: it cannot be had from here.
        if (!run.inTail && run.current >= 0 && run.plan->files[run.current].wanted)
            Fail(run, run.set->parts[run.open].shown, ShownName(n->text1, n->attributes),
                 "not extracted: its folder begins in an earlier part, which no file before it leads from", 0);
        return 0;
    case CAB_NOTIFY_CABINET_NEEDED:
        if (n->error != 0) {
            run.attemptError = n->error;
            return -1;
        }
        if (!PlainCabinetName(n->text1)) {
            run.message = std::string("next cabinet name refused: ") + n->text1;
            return -1;
        }
        if (run.open + 1 >= run.set->parts.size() && run.set->refusedNext) {
            run.message = run.set->stopReason;
            run.messageCode = CAB_ERROR_SET_MISMATCH;
            return -1;
        }
        return 0;
    default: return 0;
    }
}

// After a failure in the data of a file's folder (or in the part it
// continues into): the files of that folder still to come are given up.
void GiveUpFolder(Run &run)
{
    size_t chain = run.plan->files[run.current].chain;
    unsigned given = 0;
    std::vector<CabxAction> &schedule = run.plan->schedule[run.part];
    for (size_t k = run.next; k < schedule.size(); k++)
        if (!schedule[k].tail && run.plan->files[schedule[k].file].chain == chain && !run.done[schedule[k].file]) {
            run.done[schedule[k].file] = true;
            if (run.plan->files[schedule[k].file].wanted) given++;
        }
    if (!given) return;
    run.failed += given;
    fprintf(stderr, "cabx: %s: %u more %s of that folder not extracted\n", Printable(run.set->parts[run.open].shown).c_str(),
            given, given == 1 ? "file" : "files");
}

// After a failed pass: the failure reported with its cause, and the rest
// of the failed file's folder given up, unless only the file's own output
// or its entry failed.
void AfterFailure(Run &run)
{
    DropOutput(run.out);
    HostCountWrites(-1);
    run.toWrite = false;
    const CabError &err = run.error;
    const CabxPart &open = run.set->parts[run.open];
    bool atNext = run.attemptError || !run.message.empty(); // the next part, refused or not opened
    int code = run.attemptError ? run.attemptError : !run.message.empty() ? run.messageCode : err.code;
    std::string file, reason = run.message;
    if (atNext && run.open + 1 == run.set->parts.size()) {
        // The part where the set's walk stopped: what the walk found there.
        if (reason.empty()) reason = run.set->stopReason;
        run.stopReported = true;
    }
    if (reason.empty()) {
        reason = Reason(code);
        if (code == CAB_ERROR_VERSION) reason += " " + std::to_string(err.detail >> 8) + "." + std::to_string(err.detail & 255);
        if ((code == CAB_ERROR_OPEN_FAILED || code == CAB_ERROR_OUTPUT) && HostLastErrno())
            reason += std::string(": ") + strerror(HostLastErrno());
    }
    // Where the reader stopped too (a part the engine could not open, or
    // the entries behind the last one read whole), its words for the fault,
    // which name the engine's cause.
    bool readerToo = !atNext && !open.whole && CabDirFaultError(open.dir) == code && (run.inTail || !run.opened);
    if (readerToo) reason = CabDirFaultText(open.dir);
    else if (run.inTail) file = run.tailName;
    else if (run.current >= 0) file = ShownName(EntryOf(run, (size_t)run.current));
    Fail(run, open.shown, file, reason, code);
    if (run.inTail || run.current < 0) {
        run.inTail = false;
        return;
    }
    if (code == CAB_ERROR_OUTPUT || !run.begun) return;
    GiveUpFolder(run);
}

// The passes over part p until its schedule is done.
void RunPart(Run &run, CabExtractor *ex, size_t p)
{
    run.part = p;
    run.next = 0;
    while (run.next < run.plan->schedule[p].size()) {
        size_t before = run.next;
        run.opened = false;
        run.open = p;
        run.current = -1;
        run.begun = false;
        run.inTail = false;
        run.message.clear();
        run.messageCode = 0;
        run.attemptError = 0;
        if (CabCopy(ex, run.set->parts[p].name.c_str(), "", CAB_COPY_HANDLER_ORDER, Notify, nullptr, &run)) return;
        bool openedPart = run.opened;
        AfterFailure(run);
        // A pass that could not open its part, or asked for nothing, ends it.
        if (!openedPart || run.next == before) return;
    }
}

// The files that begin in a part before the first one given.
void ReportEarlier(Run &run)
{
    if (!run.plan->earlier) return;
    const CabxPart &first = run.set->parts[0];
    std::string name;
    for (const CabxPlanFile &f : run.plan->files)
        if (f.earlier && f.wanted && name.empty()) name = ShownName(EntryOf(run, &f - run.plan->files.data()));
    std::string count = std::to_string(run.plan->earlier) + (run.plan->earlier == 1 ? " file" : " files");
    Fail(run, run.set->path, "", "this cabinet is a later part of a set: " + count + " (the first \"" + name +
                                     "\") continue from " + first.dir.prevCabinet + ": start from " +
                                     FirstPartName(*run.set),
         0);
    run.failed += (unsigned)run.plan->earlier - 1;
}

int TotalFiles(const CabxPlan &plan, uint64_t *bytes, const CabxSet &set)
{
    int files = 0;
    *bytes = 0;
    for (const CabxPlanFile &f : plan.files)
        if (f.wanted) {
            files++;
            *bytes += set.parts[f.part].dir.entries[f.index].size;
        }
    return files;
}

int RunSet(CabxCall &call, CabxSet &set, CabxPlan &plan)
{
    const CabxOptions &o = *call.options;
    Run run;
    run.call = &call;
    run.set = &set;
    run.plan = &plan;
    run.done.assign(plan.files.size(), false);
    uint64_t totalBytes;
    unsigned totalFiles = (unsigned)TotalFiles(plan, &totalBytes, set);
    HostSetWriteHook(ProgressUpdate);
    ProgressStart(!o.quiet && !o.pipe && isatty(1) && isatty(2), totalBytes, totalFiles);
    ReportEarlier(run);
    CabExtractor *ex = CabCreate(&kHostIo, 1, &run.error);
    if (!ex) {
        Fail(run, set.path, "", Reason(run.error.code), run.error.code);
    } else {
        for (size_t p = 0; p < set.parts.size(); p++) RunPart(run, ex, p);
        CabDestroy(ex);
    }
    // The part where the set's walk stopped, when no pass met it.
    if (!set.stopReason.empty() && !run.stopReported) Fail(run, set.stopShown, "", set.stopReason, set.stopCode);
    ProgressEnd();
    if (o.mode == CABX_TEST && !o.quiet) {
        if (run.status == 0)
            printf("%s: %u files, %llu bytes: all good\n", Printable(set.path).c_str(), totalFiles,
                   (unsigned long long)totalBytes);
        else
            printf("%s: %u of %u files good, %u failed\n", Printable(set.path).c_str(), run.good, totalFiles,
                   totalFiles > run.good ? totalFiles - run.good : run.failed);
    }
    return run.status;
}

// list: the files of each part, then the engine's own verdict on each
// part's directory (a pass that declines every file reads no data).
int ListSet(CabxCall &call, CabxSet &set, CabxPlan &plan)
{
    for (size_t p = 0; p < set.parts.size(); p++) ListPart(call, set, plan, p);
    int status = 0;
    CabError error = {0, 0, 0};
    CabExtractor *ex = CabCreate(&kHostIo, 1, &error);
    for (size_t p = 0; ex && p < set.parts.size(); p++) {
        const CabxPart &part = set.parts[p];
        if (CabCopy(ex, part.name.c_str(), "", 0, [](int, CabNotification *) { return 0; }, nullptr, nullptr)) continue;
        std::string reason = !part.whole && CabDirFaultError(part.dir) == error.code ? CabDirFaultText(part.dir)
                                                                                     : Reason(error.code);
        status = ReportError(part.shown, "", reason, error.code);
    }
    if (ex) CabDestroy(ex);
    if (!set.stopReason.empty()) status = ReportError(set.stopShown, "", set.stopReason, set.stopCode);
    return status;
}

} // namespace

int ReportError(const std::string &cabinet, const std::string &file, const std::string &reason, int code)
{
    ProgressClear();
    std::string line = "cabx: " + cabinet + (file.empty() ? "" : ", file " + file) + ": " + reason;
    if (code) line += std::string(" (") + CabErrorName(code) + " " + std::to_string(code) + ")";
    fprintf(stderr, "%s\n", Printable(line).c_str());
    return 1;
}

int RunCabinet(CabxCall &call, const std::string &path)
{
    CabxSet set;
    if (!OpenSet(path, set)) return 1;
    // A later part of a set whose first part the call names, or a part an
    // earlier cabinet of the call has dealt with: nothing more to do.
    bool covered = false;
    for (const CabxPart &part : set.parts) covered = covered || call.covered.count(part.id);
    FileId first = FirstPartId(set);
    if (covered || (first != FileId(0, 0) && call.operands.count(first) && set.parts[0].id != first)) return 0;
    for (const CabxPart &part : set.parts) call.covered.insert(part.id);

    int status = 0;
    bool checked = CheckSet(call, set, status);
    CabxPlan plan;
    MakePlan(call, set, plan);
    if (set.parts.size() > 1) call.headings = call.headings || !call.options->json;
    if (call.options->mode == CABX_LIST) return ListSet(call, set, plan) || status;
    if (!checked) return 1;
    return RunSet(call, set, plan) || status;
}
