// The reference of the whole-process comparison (quantum_vs_zlib.sh): reads
// one zlib stream from a file and inflates it with zlib, discarding the
// output as `cabx test` does, so that the two processes do the same work
// around their decoders.
//
//   zlib_inflate FILE.zz
#include <stdio.h>
#include <zlib.h>

#include <vector>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: zlib_inflate FILE.zz\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> in(1 << 16), out(1 << 16);
    z_stream z = {};
    if (inflateInit(&z) != Z_OK) return 1;
    unsigned long long total = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        z.avail_in = (uInt)fread(in.data(), 1, in.size(), f);
        if (z.avail_in == 0) break;
        z.next_in = in.data();
        do {
            z.next_out = out.data();
            z.avail_out = (uInt)out.size();
            status = inflate(&z, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END) {
                fprintf(stderr, "zlib_inflate: inflate failed (%d)\n", status);
                return 1;
            }
            total += out.size() - z.avail_out;
        } while (z.avail_out == 0 && status != Z_STREAM_END);
    }
    inflateEnd(&z);
    fclose(f);
    if (status != Z_STREAM_END) {
        fprintf(stderr, "zlib_inflate: stream truncated\n");
        return 1;
    }
    printf("%llu bytes\n", total);
    return 0;
}
