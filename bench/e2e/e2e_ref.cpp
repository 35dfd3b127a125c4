// The reference decoders of the end-to-end benchmark, each a whole process
// like `cabx test`: it reads its input file and decodes it into one
// 32768-byte buffer, writing nothing.
//
//   e2e_ref libdeflate FRAMES [DATA]  libdeflate's decompressor, frame by frame
//   e2e_ref zlib FRAMES [DATA]        zlib's inflate, each frame with the
//                                     previous one as its dictionary
//   e2e_ref zlib-stream FILE [DATA]   zlib's inflate of one raw DEFLATE stream
//   e2e_ref read FILE                 reads the file in 32768-byte pieces
//
// FRAMES as e2e_make writes them. With DATA, the output is compared with it
// (for the check before timing; the timed runs leave it out). Prints the
// number of bytes produced.
#include <fcntl.h>
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

namespace {

const uint32_t kFrame = 32768;

bool ReadAll(const char *path, Bytes *out)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    off_t size = lseek(fd, 0, SEEK_END);
    lseek(fd, 0, SEEK_SET);
    out->resize((size_t)size);
    size_t got = 0;
    while (got < out->size()) {
        ssize_t n = read(fd, out->data() + got, out->size() - got);
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    return got == out->size();
}

uint32_t Get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// Compares each piece of output with the expected data, when there is any.
struct Check {
    const Bytes *expect = 0;
    size_t at = 0;
    bool ok = true;
    void Piece(const uint8_t *p, size_t n)
    {
        if (expect && (at + n > expect->size() || memcmp(p, expect->data() + at, n) != 0)) ok = false;
        at += n;
    }
};

bool Libdeflate(const Bytes &in, uint8_t *window, Check &check)
{
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    bool ok = true;
    for (size_t at = 0; ok && at + 8 <= in.size();) {
        uint32_t size = Get32(&in[at]), expected = Get32(&in[at + 4]);
        at += 8;
        size_t produced = 0;
        ok = at + size <= in.size() &&
             libdeflate_deflate_decompress(d, &in[at], size, window, kFrame, &produced) == LIBDEFLATE_SUCCESS &&
             produced == expected;
        check.Piece(window, produced);
        at += size;
    }
    libdeflate_free_decompressor(d);
    return ok;
}

bool ZlibFrames(const Bytes &in, uint8_t *window, Check &check)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK) return false;
    bool ok = true;
    uint32_t previous = 0;
    for (size_t at = 0; ok && at + 8 <= in.size();) {
        uint32_t size = Get32(&in[at]), expected = Get32(&in[at + 4]);
        at += 8;
        if (at + size > in.size()) return false;
        inflateReset(&z);
        // zlib copies the dictionary into its own window, so the frame may
        // be decoded over it.
        if (previous) inflateSetDictionary(&z, window, previous);
        z.next_in = const_cast<uint8_t *>(&in[at]);
        z.avail_in = size;
        z.next_out = window;
        z.avail_out = kFrame;
        int rc = inflate(&z, Z_SYNC_FLUSH);
        previous = kFrame - z.avail_out;
        ok = (rc == Z_OK || rc == Z_STREAM_END) && previous == expected;
        check.Piece(window, previous);
        at += size;
    }
    inflateEnd(&z);
    return ok;
}

bool ZlibStream(const Bytes &in, uint8_t *window, Check &check)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK) return false;
    z.next_in = const_cast<uint8_t *>(in.data());
    z.avail_in = (uInt)in.size();
    int rc;
    do {
        z.next_out = window;
        z.avail_out = kFrame;
        rc = inflate(&z, Z_NO_FLUSH);
        check.Piece(window, kFrame - z.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

bool PlainRead(const char *path, uint8_t *window, Check &check)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    ssize_t n;
    while ((n = read(fd, window, kFrame)) > 0) check.Piece(window, (size_t)n);
    close(fd);
    return n == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: e2e_ref libdeflate|zlib|zlib-stream|read FILE [DATA]\n");
        return 2;
    }
    std::string mode = argv[1];
    Bytes in, expect;
    Check check;
    if (argc == 4) {
        if (!ReadAll(argv[3], &expect)) return 1;
        check.expect = &expect;
    }
    static uint8_t window[kFrame];
    bool ok;
    if (mode == "read") {
        ok = PlainRead(argv[2], window, check);
    } else {
        if (!ReadAll(argv[2], &in)) {
            fprintf(stderr, "e2e_ref: cannot read %s\n", argv[2]);
            return 1;
        }
        if (mode == "libdeflate") ok = Libdeflate(in, window, check);
        else if (mode == "zlib") ok = ZlibFrames(in, window, check);
        else if (mode == "zlib-stream") ok = ZlibStream(in, window, check);
        else return 2;
    }
    if (!ok || !check.ok || (check.expect && check.at != expect.size())) {
        fprintf(stderr, "e2e_ref: %s: %s\n", argv[2], ok ? "output differs from the data" : "decoding failed");
        return 1;
    }
    printf("%zu\n", check.at);
    return 0;
}
