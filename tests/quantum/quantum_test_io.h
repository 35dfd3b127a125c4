// Caller functions for driving the Quantum decoder directly in tests: a
// counting allocator with refusal rules, and the temporary file of the
// disk-backed window kept in memory, with faults to inject. The decoder's
// callbacks carry no context, so the state is one global record.
#ifndef TESTS_QUANTUM_TEST_IO_H
#define TESTS_QUANTUM_TEST_IO_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "decoder.h"

struct TestIo {
    // Allocator.
    std::map<void *, uint32_t> live; // block -> size
    std::vector<uint32_t> refuseSizes; // refuse blocks of exactly these sizes
    uint32_t refuseAtLeast = 0;       // refuse blocks of this size or more (0: none)
    uint32_t pageSize = 0;            // size of a page buffer, to limit them
    int pagesLeft = -1;               // page buffers still granted (-1: any)
    int failAfter = -1;               // allocations granted before every one fails
    uint32_t freedTag = 1;            // first word of the last block freed

    // Temporary file.
    bool openFails = false;
    int opens = 0, closes = 0, reads = 0, writes = 0;
    std::vector<uint8_t> openName; // the 6-byte record
    int openFlags = 0, openMode = 0;
    std::vector<uint8_t> file;
    int32_t filePos = 0;
    bool fileOpen = false;
    int shortWriteAt = -1; // the write with this index (0 first) returns 4095
    std::vector<int32_t> seeks;
};

extern TestIo testIo;

inline void *TestAlloc(uint32_t size)
{
    TestIo &t = testIo;
    if (t.failAfter == 0) return nullptr;
    for (uint32_t r : t.refuseSizes)
        if (size == r) return nullptr;
    if (t.refuseAtLeast && size >= t.refuseAtLeast) return nullptr;
    if (t.pageSize && size == t.pageSize && t.pagesLeft >= 0) {
        if (t.pagesLeft == 0) return nullptr;
        t.pagesLeft--;
    }
    if (t.failAfter > 0) t.failAfter--;
    void *p = malloc(size ? size : 1);
    t.live[p] = size;
    return p;
}

inline void TestFree(void *p)
{
    if (!p) return;
    testIo.freedTag = *(uint32_t *)p;
    testIo.live.erase(p);
    free(p);
}

inline int TestOpen(const char *name, int flags, int mode)
{
    TestIo &t = testIo;
    t.opens++;
    t.openName.assign((const uint8_t *)name, (const uint8_t *)name + 6);
    t.openFlags = flags;
    t.openMode = mode;
    if (t.openFails) return -1;
    t.fileOpen = true;
    return 7;
}

inline int32_t TestRead(int h, void *buffer, uint32_t count)
{
    TestIo &t = testIo;
    t.reads++;
    if (h != 7 || !t.fileOpen) return -1;
    uint32_t n = 0;
    while (n < count && (size_t)t.filePos + n < t.file.size()) {
        ((uint8_t *)buffer)[n] = t.file[t.filePos + n];
        n++;
    }
    t.filePos += n;
    return (int32_t)n;
}

inline int32_t TestWrite(int h, const void *buffer, uint32_t count)
{
    TestIo &t = testIo;
    int index = t.writes++;
    if (h != 7 || !t.fileOpen) return -1;
    if (index == t.shortWriteAt) count = 4095;
    if (t.file.size() < (size_t)t.filePos + count) t.file.resize(t.filePos + count);
    memcpy(&t.file[t.filePos], buffer, count);
    t.filePos += count;
    return (int32_t)count;
}

inline int TestClose(int h)
{
    testIo.closes++;
    testIo.fileOpen = false;
    return h == 7 ? 0 : -1;
}

inline int32_t TestSeek(int h, int32_t offset, int origin)
{
    TestIo &t = testIo;
    if (h != 7 || origin != 0) return -1;
    t.seeks.push_back(offset);
    t.filePos = offset;
    return offset;
}

// Creates a decoder over the test functions.
inline int TestCreate(uint32_t windowBits, void **handle, uint32_t maxOutput = 32768,
                      bool withFiles = true)
{
    uint32_t inputSize = 0;
    DecoderConfig config = {windowBits, 0};
    if (withFiles)
        return QuantumCreate(&maxOutput, &config, TestAlloc, TestFree, &inputSize, handle, TestOpen,
                             TestRead, TestWrite, TestClose, TestSeek);
    return QuantumCreate(&maxOutput, &config, TestAlloc, TestFree, &inputSize, handle, nullptr,
                         nullptr, nullptr, nullptr, nullptr);
}

#endif
