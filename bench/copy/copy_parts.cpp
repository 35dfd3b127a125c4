// Splits the copy step's time under Wine into decoding and I/O (a
// measurement, not a test):
//
//   bench_copy_parts ARCHIVE DESTDIR [RUNS]
//
// ARCHIVE is a setup file (the cabinet at its payload offset). One CabCopy
// over it for each pairing of input and output, each the best of RUNS
// (default 5) runs:
//   memory->null  the cabinet read beforehand, the output discarded: the
//                 engine and the decoder alone, no runtime call;
//   file->null    the cabinet read through the adapter, the output discarded;
//   memory->file  the output written through the adapter into DESTDIR;
//   file->file    both through the adapter: ExtractPayload without the
//                 copy page's updates and the time stamps;
//   memory->flush memory->file with each file flushed before it is closed,
//                 as the extraction makes its staged files durable.
// Prints "PAIRING ms=T MB/s=R" per pairing, R over the uncompressed bytes.
// The files land in DESTDIR\runN, a new folder for every run.
#include <windows.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include "../../payload/cabio.h"
#include "../../payload/layout.h"

// The engine holds the cabinet open twice (file table and data), so each
// memory handle has its own cursor.
enum { MEMORY_CABINET = 800, MEMORY_HANDLES = 4, NULL_OUTPUT = 900 };
#define OUTPUT_FLAGS (CAB_OPEN_BINARY | CAB_OPEN_CREATE | CAB_OPEN_SEQUENTIAL | CAB_OPEN_WRITE_ONLY)

static uint8_t *cabinet;        // the cabinet's bytes, for memory input
static uint32_t cabinetSize, cursors[MEMORY_HANDLES];
static int memoryOpen[MEMORY_HANDLES];
static int memoryInput, nullOutput, flushOutput;
static char destRoot[MAX_PATH], destDir[MAX_PATH];
static unsigned long long produced;

static int BenchOpen(const char *name, int flags, int mode)
{
    if (flags & CAB_OPEN_WRITE_ONLY) return nullOutput ? NULL_OUTPUT : PayloadOpen(name, flags, mode);
    if (!memoryInput) return PayloadOpen(name, flags, mode);
    for (int i = 0; i < MEMORY_HANDLES; i++) {
        if (!memoryOpen[i]) {
            memoryOpen[i] = 1;
            cursors[i] = 0;
            return MEMORY_CABINET + i;
        }
    }
    return -1;
}

static int IsMemory(int handle)
{
    return handle >= MEMORY_CABINET && handle < MEMORY_CABINET + MEMORY_HANDLES;
}

static int32_t BenchRead(int handle, void *buffer, uint32_t count)
{
    if (!IsMemory(handle)) return PayloadRead(handle, buffer, count);
    uint32_t &cursor = cursors[handle - MEMORY_CABINET];
    if (count > cabinetSize - cursor) count = cabinetSize - cursor;
    memcpy(buffer, cabinet + cursor, count);
    cursor += count;
    return (int32_t)count;
}

static int32_t BenchWrite(int handle, const void *buffer, uint32_t count)
{
    produced += count;
    return handle == NULL_OUTPUT ? (int32_t)count : PayloadWrite(handle, buffer, count);
}

static int BenchClose(int handle)
{
    if (IsMemory(handle)) {
        memoryOpen[handle - MEMORY_CABINET] = 0;
        return 0;
    }
    return handle == NULL_OUTPUT ? 0 : PayloadClose(handle);
}

static int32_t BenchSeek(int handle, int32_t offset, int origin)
{
    if (!IsMemory(handle)) return PayloadSeek(handle, offset, origin);
    uint32_t &cursor = cursors[handle - MEMORY_CABINET];
    long long target = origin == CAB_SEEK_SET ? offset
                     : origin == CAB_SEEK_CUR ? (long long)cursor + offset
                                              : (long long)cabinetSize + offset;
    if (target < 0 || target > cabinetSize) return -1;
    cursor = (uint32_t)target;
    return (int32_t)cursor;
}

static const CabIo BenchIo = {PayloadAlloc, PayloadFree, BenchOpen, BenchRead,
                              BenchWrite,   BenchClose,  BenchSeek};

static int Notify(int kind, CabNotification *n)
{
    if (kind == CAB_NOTIFY_FILE_BEGIN) {
        char path[MAX_PATH];
        wsprintfA(path, "%s\\%s", destDir, n->text1);
        return BenchOpen(path, OUTPUT_FLAGS, CAB_MODE_READ_WRITE);
    }
    if (kind == CAB_NOTIFY_FILE_END) {
        if (flushOutput) FlushFileBuffers((HANDLE)_get_osfhandle(n->output));
        BenchClose(n->output);
        return 1;
    }
    return 0;
}

// Every run writes into a folder of its own: files written over would
// measure the file system's truncation, not the copy.
static double Run(const char *folder, const char *name, int run)
{
    wsprintfA(destDir, "%s\\run%d", destRoot, run);
    CreateDirectoryA(destDir, 0);
    CabError error = {};
    CabExtractor *ex = CabCreate(&BenchIo, 1, &error);
    if (!ex) return -1;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    produced = 0;
    CurrentOutputFile = -1; // the adapter's note of the last run's output file
    QueryPerformanceCounter(&start);
    int ok = CabCopy(ex, name, folder, 0, Notify, 0, 0);
    QueryPerformanceCounter(&end);
    CabDestroy(ex);
    if (ok != 1) return -1;
    return (double)(end.QuadPart - start.QuadPart) * 1000.0 / (double)frequency.QuadPart;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: bench_copy_parts ARCHIVE DESTDIR [RUNS]\n");
        return 2;
    }
    int runs = argc > 3 ? atoi(argv[3]) : 5;
    lstrcpynA(destRoot, argv[2], sizeof destRoot);
    // The engine opens cabinetPath + cabinetName: split at the last backslash.
    char folder[MAX_PATH], name[MAX_PATH];
    lstrcpynA(folder, argv[1], sizeof folder);
    char *slash = strrchr(folder, '\\');
    if (!slash) return 2;
    lstrcpynA(name, slash + 1, sizeof name);
    slash[1] = 0;

    HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD size = GetFileSize(file, 0), got = 0;
    if (size <= CABINET_OFFSET) return 1;
    cabinetSize = size - CABINET_OFFSET;
    cabinet = (uint8_t *)malloc(cabinetSize);
    SetFilePointer(file, CABINET_OFFSET, 0, FILE_BEGIN);
    if (!ReadFile(file, cabinet, cabinetSize, &got, 0) || got != cabinetSize) return 1;
    CloseHandle(file);

    static const char *const pairings[] = {"memory->null", "file->null", "memory->file", "file->file",
                                           "memory->flush"};
    for (int p = 0; p < 5; p++) {
        memoryInput = !(p & 1);
        nullOutput = p < 2;
        flushOutput = p == 4;
        double best = -1;
        for (int i = 0; i < runs; i++) {
            double ms = Run(folder, name, p * 100 + i);
            if (ms < 0) {
                printf("%s failed\n", pairings[p]);
                return 1;
            }
            if (best < 0 || ms < best) best = ms;
        }
        printf("%-13s ms=%.1f MB/s=%.0f\n", pairings[p], best, (double)produced / 1e6 / (best / 1000.0));
    }
    return 0;
}
