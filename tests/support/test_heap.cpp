/*
 * Wraps malloc and free with a map from each live block to its size. Alloc goes through the
 * refusal rules first and only then allocates, poisons and records the block; Free looks the block
 * up there to undo the counts, so a pointer the map does not know stops the run.
 */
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
int TestHeap::refuseNumber = 0;
uint32_t TestHeap::refuseFrom = 0;
uint64_t TestHeap::budget = 0;
uint64_t TestHeap::inUse = 0;

namespace {
// Every live block and its size.
std::map<const void *, uint32_t> &Blocks()
{
    static std::map<const void *, uint32_t> blocks;
    return blocks;
}
}  // namespace

// live and inUse are kept, since they describe blocks still in the map.
void TestHeap::Reset()
{
    allocations = 0;
    failAfter = -1;
    refuseSize = 0;
    quotaSize = 0;
    quotaLeft = -1;
    refuseNumber = 0;
    refuseFrom = 0;
    budget = 0;
}

void *TestHeap::Alloc(uint32_t size)
{
    allocations++;
    if (failAfter == 0) return nullptr;
    if (refuseSize && size == refuseSize) return nullptr;
    if (refuseNumber && allocations == refuseNumber) return nullptr;
    if (refuseFrom && size >= refuseFrom) return nullptr;
    if (budget && inUse + size > budget) return nullptr;
    if (quotaSize && size == quotaSize && quotaLeft >= 0) {
        if (quotaLeft == 0) return nullptr;
        quotaLeft--;
    }
    // Reached only by requests no rule refused: from 2, two are granted, and then it stays at 0
    // and refuses the rest.
    if (failAfter > 0) failAfter--;
    // malloc(0) may return null, which would look like a refusal.
    void *block = malloc(size ? size : 1);
    if (!block) return nullptr;
    memset(block, kPoison, size);
    Blocks()[block] = size;
    live++;
    inUse += size;
    return block;
}

void TestHeap::Free(void *block)
{
    if (!block) return;
    auto it = Blocks().find(block);
    if (it == Blocks().end()) abort();  // not ours, or freed twice
    inUse -= it->second;
    Blocks().erase(it);
    live--;
    free(block);
}

uint32_t TestHeap::SizeOf(const void *block)
{
    auto it = Blocks().find(block);
    return it == Blocks().end() ? 0 : it->second;
}
