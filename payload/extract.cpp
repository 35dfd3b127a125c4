// The extraction driver. A run that died is recovered first (paths.h).
// Before anything else in the destination folder is touched, the
// pre-flight proves that the copy can succeed: the setup file holds the
// whole cabinet with every block's checksum (preflight.cpp), and every file
// can be written and take its place with room for it on the volume
// (CheckEntry, file_plan.cpp). Then one CabCopy writes every file under its
// staged name, stamped and flushed, and only when all are written do they
// take the old files' places (staging.cpp). A failure before the last of
// them is in place puts back what was changed and removes the staged
// files: the destination stays as it was.
#include "extract.h"
#include "extract_internal.h"

#include <io.h>

#include "../shell/services.h"
#include "cabio.h"
#include "flush_worker.h"
#include "paths.h"
#include "preflight.h"
#include "staging.h"

// Output files: write only, created when missing, sequential, binary.
#define OUTPUT_FLAGS (CAB_OPEN_BINARY | CAB_OPEN_CREATE | CAB_OPEN_SEQUENTIAL | CAB_OPEN_WRITE_ONLY)

int FileCount = 0;

// What one extraction keeps. The plan is that of the file begun last: the
// engine writes and closes one file before it begins the next, so at the
// close notification of a written file it holds that file's path. (With
// -fdata-sections mingw would give each static a section of its own that
// takes room in the file.)
static struct {
    ExtractProgress progress; // the copy page's
    StagedFiles staged;
    bool shellExtInUse;   // the pre-flight found the installed one in use
    bool shellExtCopied;  // its new copy is staged under SHELL_EXTENSION_COPY
    FilePlan plan;
} run __attribute__((section(".bss")));

// The adapter's write; between the writes of a long file the page may draw
// what waits for its frame.
static int32_t WriteAndShow(int handle, const void *buffer, uint32_t count)
{
    run.progress(0, FileCount - 1);
    return PayloadWrite(handle, buffer, count);
}

// The adapter's functions with that write, made by the compiler.
static constexpr CabIo WritingThrough(CabIo io, CabWriteFn write)
{
    io.write = write;
    return io;
}
static constexpr CabIo ExtractIo = WritingThrough(PayloadIo, WriteAndShow);

// The staged file's descriptor, -1 when it cannot be written, 0 for an
// existing template, which is kept.
static int BeginFile(const char *name)
{
    FilePlan &plan = run.plan;
    PlanFile(&plan, g_setup.DestDir, name, run.shellExtInUse, &DestinationFiles);
    int result = plan.action == FILE_SKIP ? 0 : -1;
    // A staged file there already is that of an earlier entry of the same
    // name, which this one replaces (the recovery left none).
    if (plan.action == FILE_WRITE &&
        (plan.repeated ? DestinationFiles.remove(plan.path) : AddStaged(&run.staged, plan.name))) {
        run.shellExtCopied |= plan.shellExtCopy;
        result = PayloadOpen(plan.path, OUTPUT_FLAGS, CAB_MODE_READ_WRITE);
    }
    // The n-th file's position is n - 1; only a file being written shows its name.
    FileCount++;
    run.progress(result != -1 && result != 0 ? name : 0, FileCount - 1);
    return result;
}

// The written file gets the cabinet's time stamp (MS-DOS local time, stored
// as UTC) as its creation and last-write time, through the handle it was
// written with, and its attributes. A new file carries the archive
// attribute alone already, as the delivered cabinet's entries do: only
// other attributes cost a call by path (an open and a close of the file
// once more, a fifth of a millisecond under Wine). Its data is then flushed
// and the file closed by the flush worker, so that after a power loss the
// name it takes in the swap never holds a file whose bytes never reached
// the disk; a file that cannot be flushed fails the copy.
static int EndFile(CabNotification *n)
{
    if (n->output == -1) return 1;
    FILETIME local, utc;
    if (DosDateTimeToFileTime(n->date, n->time, &local) && LocalFileTimeToFileTime(&local, &utc))
        SetFileTime((HANDLE)_get_osfhandle(n->output), &utc, 0, &utc);
    DWORD attributes = n->attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                        FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    if (attributes != FILE_ATTRIBUTE_ARCHIVE) SetFileAttributesA(run.plan.path, attributes);
    FlushAndClose(n->output);
    return 1;
}

int ExtractNotify(int kind, CabNotification *notification)
{
    switch (kind) {
    case CAB_NOTIFY_FILE_BEGIN:
        return BeginFile(notification->text1);
    case CAB_NOTIFY_FILE_END:
        return EndFile(notification);
    case CAB_NOTIFY_CABINET_NEEDED:
        // The payload is one cabinet. A damaged one that names a next cabinet
        // gets one attempt; answering 0 after a failed attempt would have the
        // engine retry for ever.
        return notification->error ? -1 : 0;
    default:
        return 0; // go on; a partial file is skipped
    }
}

// The setup file and the destination, before anything is touched; the
// list of staged files sized for every entry.
bool Preflight(const char *archivePath)
{
    DestinationCheck check = {};
    check.folder = g_setup.DestDir;
    check.calls = &DestinationFiles;
    check.listRoom = 1; // also for a cabinet without files
    int handle = PayloadOpen(archivePath, CAB_OPEN_BINARY, CAB_MODE_READ_WRITE);
    bool whole = handle != -1 && CheckSetupFile(&ExtractIo, handle, CheckEntry, &check);
    if (handle != -1) PayloadClose(handle);
    if (!whole || !HasRoom(g_setup.DestDir, check.room)) return false;
    run.shellExtInUse = check.shellExtInUse;
    run.staged.names = (char *)PayloadAlloc(check.listRoom);
    run.staged.room = check.listRoom;
    return run.staged.names != 0;
}

// The files are staged, then, each closed and on the disk, swapped all
// together, or removed again.
static bool CopyStaged(CabExtractor *extractor, const char *name, const char *folder)
{
    StartFlushing();
    bool written = CabCopy(extractor, name, folder, 0, ExtractNotify, 0, 0) == 1;
    bool copied = FinishFlushing() && written && SwapStaged(&run.staged, g_setup.DestDir, &DestinationFiles);
    if (!copied) RemoveStaged(&run.staged, g_setup.DestDir, &DestinationFiles);
    else if (run.shellExtCopied) g_setup.ShellExtInUse = 1;
    return copied;
}

// What a run that died left goes before anything else: the pre-flight
// then sees the destination as it is.
int ExtractPayload(const char *archivePath, ExtractProgress show)
{
    bool recovered = RecoverLeftovers(g_setup.DestDir);
    CabError error = {};
    CabExtractor *extractor = CabCreate(&ExtractIo, 1, &error);
    if (!extractor) return 1;
    char folder[256], name[256];
    run.progress = show;
    bool copied = recovered && SplitArchivePath(archivePath, folder, name, sizeof name) &&
                  Preflight(archivePath) && CopyStaged(extractor, name, folder);
    PayloadFree(run.staged.names);
    CabDestroy(extractor);
    return copied ? 0 : 2;
}
