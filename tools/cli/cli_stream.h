// The files of a streamed cabinet build (CabWriteStream) read from
// descriptors, as both builders read them.
#ifndef TOOLS_CLI_STREAM_H
#define TOOLS_CLI_STREAM_H

#include <functional>
#include <string>

#include "cabwrite.h"

// Fills io's open, read and close: open(i, why) gives file i's descriptor
// (or -1 with the reason), name(i) names it in messages. A file that ends
// before its size or grows past it while being read is refused.
void CliStreamFiles(CabWriteStreamIo &io, std::function<int(size_t, std::string &)> open,
                    std::function<std::string(size_t)> name);

#endif
