#include "test_heap.h"

#include <stdlib.h>
#include <string.h>

#include <map>

int TestHeap::live = 0;
int TestHeap::allocations = 0;
int TestHeap::failAfter = -1;
uint32_t TestHeap::refuseSize = 0;
uint32_t TestHeap::quotaSize = 0;
int TestHeap::quotaLeft = -1;
void *TestHeap::lastFreed = nullptr;
uint32_t TestHeap::lastFreedWord = 0;

namespace {
std::map<void *, uint32_t> &Blocks()
{
    static std::map<void *, uint32_t> blocks;
    return blocks;
}
}  // namespace

void TestHeap::Reset()
{
    allocations = 0;
    failAfter = -1;
    refuseSize = 0;
    quotaSize = 0;
    quotaLeft = -1;
    lastFreed = nullptr;
    lastFreedWord = 0;
}

void *TestHeap::Alloc(uint32_t size)
{
    allocations++;
    if (failAfter == 0) return nullptr;
    if (refuseSize && size == refuseSize) return nullptr;
    if (quotaSize && size == quotaSize && quotaLeft >= 0) {
        if (quotaLeft == 0) return nullptr;
        quotaLeft--;
    }
    if (failAfter > 0) failAfter--;
    void *block = malloc(size ? size : 1);
    if (!block) return nullptr;
    memset(block, kPoison, size);
    Blocks()[block] = size;
    live++;
    return block;
}

void TestHeap::Free(void *block)
{
    if (!block) return;
    auto it = Blocks().find(block);
    if (it == Blocks().end()) abort();  // not ours, or freed twice
    lastFreedWord = 0;
    memcpy(&lastFreedWord, block, it->second < 4 ? it->second : 4);
    Blocks().erase(it);
    lastFreed = block;
    live--;
    free(block);
}
