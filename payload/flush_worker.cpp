// The flush worker: a ring of FLUSH_QUEUE descriptors between two
// semaphores, the free places and the files handed over. -1 in the ring
// ends the worker. The semaphores order the ring's writes and reads between
// the threads, and the join orders `failed`.
#include "flush_worker.h"

#include <io.h>
#include <windows.h>

#include "cabio.h"

static struct {
    HANDLE thread, free, handed;
    int ring[FLUSH_QUEUE];
    unsigned put, taken; // written by the extraction's thread and by the worker alone
    bool failed;
} flush __attribute__((section(".bss"))); // else mingw gives it room in the file

static void FlushFile(int descriptor)
{
    if (!FlushFileBuffers((HANDLE)_get_osfhandle(descriptor))) flush.failed = true;
    PayloadClose(descriptor);
}

static DWORD WINAPI Worker(void *)
{
    for (;;) {
        WaitForSingleObject(flush.handed, INFINITE);
        int descriptor = flush.ring[flush.taken++ % FLUSH_QUEUE];
        if (descriptor == -1) return 0;
        FlushFile(descriptor);
        ReleaseSemaphore(flush.free, 1, 0);
    }
}

void StartFlushing(void)
{
    flush.put = flush.taken = 0;
    flush.failed = false;
    flush.free = CreateSemaphoreA(0, FLUSH_QUEUE, FLUSH_QUEUE, 0);
    flush.handed = CreateSemaphoreA(0, 0, FLUSH_QUEUE, 0);
    flush.thread = flush.free && flush.handed ? CreateThread(0, 0, Worker, 0, 0, 0) : 0;
}

void FlushAndClose(int descriptor)
{
    if (!flush.thread) {
        if (descriptor != -1) FlushFile(descriptor);
        return;
    }
    WaitForSingleObject(flush.free, INFINITE);
    flush.ring[flush.put++ % FLUSH_QUEUE] = descriptor;
    ReleaseSemaphore(flush.handed, 1, 0);
}

bool FinishFlushing(void)
{
    if (flush.thread) {
        FlushAndClose(-1);
        WaitForSingleObject(flush.thread, INFINITE);
        CloseHandle(flush.thread);
    }
    CloseHandle(flush.free);
    CloseHandle(flush.handed);
    return !flush.failed;
}
