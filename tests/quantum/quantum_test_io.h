// Caller functions for driving the Quantum decoder directly in tests: the
// kit's counting allocator (TestHeap, with its refusal rules) and the
// temporary file of the disk-backed window from kMemIo over quantumFs, with
// its faults. The decoder's callbacks carry no context, so both are global.
#ifndef TESTS_QUANTUM_TEST_IO_H
#define TESTS_QUANTUM_TEST_IO_H

#include <stdint.h>

#include "decoder.h"
#include "mem_io.h"
#include "test_heap.h"

extern MemFs quantumFs;

// Forgets the allocator's counts and rules and the files of the last case.
void ResetTestIo();

// Creates a decoder over the test functions.
inline int TestCreate(uint32_t windowBits, void **handle, uint32_t maxOutput = 32768,
                      bool withFiles = true)
{
    uint32_t inputSize = 0;
    g_fs = &quantumFs;
    DecoderConfig config = {windowBits, 0};
    if (withFiles)
        return QuantumCreate(&maxOutput, &config, TestHeap::Alloc, TestHeap::Free, &inputSize, handle,
                             kMemIo.open, kMemIo.read, kMemIo.write, kMemIo.close, kMemIo.seek);
    return QuantumCreate(&maxOutput, &config, TestHeap::Alloc, TestHeap::Free, &inputSize, handle,
                         nullptr, nullptr, nullptr, nullptr, nullptr);
}

#endif
