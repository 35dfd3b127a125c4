// The few runtime calls the cabinet adapter needs, on either host.
//
// The setup image uses msvcrt's low-level file functions on integer
// descriptors; the native unit tests compile the same adapter over POSIX.
// Everything above this header sees one set of names and the flag values
// that cross the CabIo interface; only the mapping onto the host's own
// values lives here.
#ifndef PAYLOAD_HOST_IO_H
#define PAYLOAD_HOST_IO_H

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#define HOST_O_WRONLY _O_WRONLY
#define HOST_O_RDWR _O_RDWR
#define HOST_O_SEQUENTIAL _O_SEQUENTIAL
#define HOST_O_CREAT _O_CREAT
#define HOST_O_EXCL _O_EXCL
#define HOST_O_BINARY _O_BINARY
#define HOST_S_IREAD _S_IREAD
#define HOST_S_IWRITE _S_IWRITE
#define HostOpen _open
#define HostRead _read
#define HostWrite _write
#define HostSeek _lseek
#define HostClose _close
#else
#include <unistd.h>
#define HOST_O_WRONLY O_WRONLY
#define HOST_O_RDWR O_RDWR
#define HOST_O_SEQUENTIAL 0 /* no such hint on POSIX */
#define HOST_O_CREAT O_CREAT
#define HOST_O_EXCL O_EXCL
#define HOST_O_BINARY 0 /* no text translation to turn off */
#define HOST_S_IREAD (S_IRUSR | S_IRGRP | S_IROTH)
#define HOST_S_IWRITE S_IWUSR
#define HostOpen open
#define HostRead read
#define HostWrite write
#define HostSeek lseek
#define HostClose close
#endif

#endif
