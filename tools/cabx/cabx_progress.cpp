// The one-line progress display: bytes and files done of the total, on
// stderr, redrawn in place. Only for a person watching a terminal: never
// in a pipe or a log, and only when the work lasts long enough to need it.
#include "cabx.h"

#include <cstdio>
#include <ctime>

namespace {

struct Progress {
    bool enabled = false, shown = false;
    uint64_t total = 0, startBytes = 0;
    unsigned files = 0, filesDone = 0;
    double start = 0, last = 0;
} gProgress;

double Now()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

const uint64_t kLongWork = 8u << 20;

void Draw()
{
    Progress &p = gProgress;
    uint64_t done = HostBytesWritten() - p.startBytes;
    if (done > p.total) done = p.total;
    fprintf(stderr, "\rcabx: %.1f of %.1f MiB, %u of %u files", done / 1048576.0, p.total / 1048576.0, p.filesDone,
            p.files);
    fflush(stderr);
    p.shown = true;
}

} // namespace

void ProgressStart(bool enabled, uint64_t totalBytes, unsigned totalFiles)
{
    gProgress = Progress();
    gProgress.enabled = enabled;
    gProgress.total = totalBytes;
    gProgress.files = totalFiles;
    gProgress.startBytes = HostBytesWritten();
    gProgress.start = gProgress.last = Now();
}

void ProgressUpdate()
{
    Progress &p = gProgress;
    if (!p.enabled) return;
    double now = Now();
    if (now - p.last < 0.1 && p.shown) return;
    if (!p.shown && p.total < kLongWork && now - p.start < 1.0) return;
    p.last = now;
    Draw();
}

void ProgressFileDone()
{
    gProgress.filesDone++;
    ProgressUpdate();
}

void ProgressClear()
{
    if (!gProgress.shown) return;
    fprintf(stderr, "\r\033[K");
    fflush(stderr);
    gProgress.shown = false;
}

void ProgressEnd()
{
    if (gProgress.shown) {
        Draw();
        fprintf(stderr, "\n");
    }
    gProgress = Progress();
}
