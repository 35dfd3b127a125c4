// The progress line: redrawn at most ten times a second.
#include "cli_progress.h"

#include <stdio.h>
#include <time.h>
#include <unistd.h>

namespace {

// Draws one progress line on standard error from the state in gProgress: CliProgressStart resets
// it, CliProgressShow redraws the line when enough time has passed, and CliProgressClear erases
// it.
struct Progress {
    const char *tool = "";
    bool enabled = false, shown = false;
    double start = 0, last = 0;
} gProgress;

// Work of this many bytes is long enough to show from its start.
const uint64_t kLongWork = 8u << 20;

double Now()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

} // namespace

void CliProgressStart(const char *tool, bool quiet)
{
    gProgress = Progress();
    gProgress.tool = tool;
    gProgress.enabled = !quiet && isatty(2);
    gProgress.start = Now();
}

void CliProgressShow(const char *what, uint64_t done, uint64_t total)
{
    Progress &p = gProgress;
    double now = Now();
    if (!p.enabled || (p.shown && now - p.last < 0.1)) return;
    // Short work stays hidden for its first second, but a line once shown keeps being redrawn.
    if (!p.shown && total < kLongWork && now - p.start < 1.0) return;
    p.last = now;
    p.shown = true;
    // Erasing to the line's end leaves no rest of a longer text; a total of 0 prints 100% instead
    // of dividing by it.
    fprintf(stderr, "\r\033[K%s: %s: %.1f of %.1f MiB (%d%%), %.0f s", p.tool, what, done / 1048576.0,
            total / 1048576.0, total ? (int)(100 * done / total) : 100, now - p.start);
    fflush(stderr);
}

void CliProgressClear()
{
    if (!gProgress.shown) return;
    fprintf(stderr, "\r\033[K");
    fflush(stderr);
    gProgress.shown = false;
}
