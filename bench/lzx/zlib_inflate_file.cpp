// The reference of cabx_vs_zlib.sh: zlib_inflate_file FILE.zz reads a zlib
// stream and inflates it whole, as a program would that tests an archive:
// the file read in 64 KiB pieces, the output through one 256 KiB buffer
// (inflate checks the stream's Adler-32), nothing written.
#include <stdio.h>
#include <zlib.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: zlib_inflate_file FILE.zz\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (!f) return 1;
    static unsigned char in[65536], out[262144];
    z_stream z = {};
    if (inflateInit(&z) != Z_OK) return 1;
    int status = Z_OK;
    unsigned long long total = 0;
    while (status == Z_OK) {
        if (z.avail_in == 0) {
            z.avail_in = (uInt)fread(in, 1, sizeof in, f);
            z.next_in = in;
            if (z.avail_in == 0) break;
        }
        z.next_out = out;
        z.avail_out = sizeof out;
        status = inflate(&z, Z_NO_FLUSH);
        total += sizeof out - z.avail_out;
    }
    inflateEnd(&z);
    fclose(f);
    if (status != Z_STREAM_END) {
        fprintf(stderr, "zlib_inflate_file: inflate failed (%d)\n", status);
        return 1;
    }
    return total ? 0 : 1;
}
