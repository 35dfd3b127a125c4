// The one-line progress display of a long build: on standard error, redrawn
// in place, only when that is a terminal, only for work of 8 MiB or more or
// once the work has lasted a second, and cleared before anything else is
// printed.
#ifndef TOOLS_CLI_PROGRESS_H
#define TOOLS_CLI_PROGRESS_H

#include <stdint.h>

// Starts a display for tool ("scrivlet-assemble"); off when quiet or when
// standard error is no terminal.
void CliProgressStart(const char *tool, bool quiet);
// What is being done (a short phrase: "packing with lzx:21") and how far:
// done of total bytes.
void CliProgressShow(const char *what, uint64_t done, uint64_t total);
// Removes the line, so that the next message starts on a clean one.
void CliProgressClear();

#endif
