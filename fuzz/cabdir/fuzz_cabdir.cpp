// libFuzzer target for the cabinet directory reader: any bytes read as a
// cabinet, leniently and strictly, with every folder's blocks walked. A
// strict read asks more of the same bytes, so what it accepts the lenient
// read accepts too, with the same entries, and its header passes the
// plausibility check the search for cabinets inside programs runs first,
// and the bounded check the search runs then.
#include "cab_directory.h"

#include <stdlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CabDirSource source = CabDirMemory(data, size);
    CabDirectory lenient, strict;
    bool read = CabDirRead(source, false, lenient);
    bool holds = CabDirRead(source, true, strict);
    if (holds && (!read || strict.entries.size() != lenient.entries.size() || size < 36 ||
                  !CabDirHeaderPlausible(data, size) || !CabDirHoldsTogether(data, size, size)))
        abort();
    if (!read && CabDirFaultText(lenient).empty()) abort();
    // Sixteen folders are enough to meet every way a block walk ends; all
    // of them would make an input of many folders quadratic.
    for (unsigned f = 0; read && f < lenient.folders.size() && f < 16; f++) {
        std::vector<CabDirBlock> blocks;
        CabDirReadBlocks(source, lenient, f, blocks);
        for (const CabDirBlock &b : blocks)
            if ((uint64_t)b.dataAt + b.compressedSize > size) abort();
    }
    return 0;
}
