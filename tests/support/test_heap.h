// The allocator the tests hand to decoders and the engine: an alloc/free
// pair in the CabAllocFn/CabFreeFn shape. It counts live blocks, so that a
// test can prove nothing was left allocated; fills every block it hands out
// with kPoison, so that bytes the code never wrote stand out; and can refuse
// the n-th allocation, every one of a size, or those of a size beyond a
// quota, one allocation by its number, every one from a size up, or any that
// would take the bytes in use past a budget; and keeps the first word of the
// last block freed (a handle's tag, say). A block it did not hand out, or
// one freed twice, aborts the run.
// Plain C++ without GoogleTest, so that the fuzz targets can use it too.
#ifndef TESTS_SUPPORT_TEST_HEAP_H
#define TESTS_SUPPORT_TEST_HEAP_H

#include <stdint.h>

struct TestHeap {
    static const uint8_t kPoison = 0xA5;
    static int live;             // blocks handed out and not yet freed
    static int allocations;      // calls to Alloc since Reset, refused ones included
    static int failAfter;        // allocations left before one is refused; -1 never
    static uint32_t refuseSize;  // every allocation of exactly this size is refused (0: none)
    static uint32_t quotaSize;   // allocations of exactly this size (0: none) are granted
    static int quotaLeft;        //   this many more times, then refused; -1 always
    static int refuseNumber;     // the allocation of this number (from 1) alone is refused; 0 none
    static uint32_t refuseFrom;  // every allocation of this size or more is refused (0: none)
    static uint64_t budget;      // bytes in use at once; one that would pass it is refused (0: none)
    static uint64_t inUse;       // bytes in the live blocks
    // Forgets the counts and the refusal rules (the live blocks stay known).
    static void Reset();
    static void *Alloc(uint32_t size);
    static void Free(void *block);
    // The size a live block was asked with; 0 for anything else.
    static uint32_t SizeOf(const void *block);
};

#endif
