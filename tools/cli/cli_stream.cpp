// Reading the files of a streamed build, one at a time.
#include "cli_stream.h"

#include <unistd.h>

#include <memory>

#include "cli_files.h"

// Fills io with three callbacks that share one open descriptor, so each file must be opened, read
// and closed before the next is opened.
void CliStreamFiles(CabWriteStreamIo &io, std::function<int(size_t, std::string &)> open,
                    std::function<std::string(size_t)> name)
{
    struct Reading {
        int fd = -1;
        size_t file = 0;
    };
    // Shared ownership keeps the state alive in the callbacks after this function returns.
    auto r = std::make_shared<Reading>();
    io.open = [r, open, name](size_t i, std::string *why) {
        r->file = i;
        if ((r->fd = open(i, *why)) >= 0) return true;
        *why = name(i) + ": " + *why;
        return false;
    };
    io.read = [r, name](uint8_t *buffer, size_t count, std::string *why) {
        if (CliReadExactly(r->fd, buffer, count, *why)) return true;
        *why = name(r->file) + ": " + *why;
        return false;
    };
    io.close = [r, name](std::string *why) {
        uint8_t more;
        // With the expected size already read, one more read returns 0 only at the end of the
        // file.
        bool grew = read(r->fd, &more, 1) != 0;
        close(r->fd);
        r->fd = -1;
        if (grew) *why = name(r->file) + ": grew while being read";
        return !grew;
    };
}
