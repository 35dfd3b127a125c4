#include "cab_set.h"

#include "cab_walk.h"
#include "sample_manifest.h"

bool ReadCabinetSet(const std::vector<std::string> &paths, std::vector<CabSetFolder> *folders,
                    std::vector<CabSetFile> *files, std::string *error)
{
    folders->clear();
    files->clear();
    bool continued = false;  // the last folder goes on in this cabinet
    for (const std::string &path : paths) {
        std::vector<uint8_t> bytes = ReadWholeFile(path);
        CabWalk walk;
        std::string why;
        if (!WalkCabinet(bytes.data(), bytes.size(), &walk, &why)) {
            if (error) *error = path + ": " + why;
            return false;
        }
        // This cabinet's folder 0 is the set's folder `first`.
        size_t first = continued ? folders->size() - 1 : folders->size();
        for (size_t i = 0; i < walk.folders.size(); i++) {
            const CabWalkFolder &w = walk.folders[i];
            bool joined = i == 0 && continued;
            if (!joined) folders->push_back({w.typeCompress, {}});
            CabSetFolder &f = (*folders)[first + i];
            for (size_t k = 0; k < w.blocks.size(); k++) {
                const CabWalkBlock &b = w.blocks[k];
                const uint8_t *d = bytes.data() + b.dataAt;
                if (k == 0 && joined && !f.blocks.empty() && f.blocks.back().uncompressedSize == 0) {
                    f.blocks.back().data.insert(f.blocks.back().data.end(), d, d + b.compressedSize);
                    f.blocks.back().uncompressedSize = b.uncompressedSize;
                } else {
                    f.blocks.push_back({std::vector<uint8_t>(d, d + b.compressedSize), b.uncompressedSize});
                }
            }
        }
        for (const CabWalkFile &w : walk.files) {
            // 0xFFFD and 0xFFFF: continued from the previous cabinet, in this
            // one's first folder; 0xFFFE: continued into the next, its last.
            size_t index = w.folder == 0xFFFD || w.folder == 0xFFFF ? 0
                           : w.folder == 0xFFFE                     ? walk.folders.size() - 1
                                                                    : w.folder;
            bool known = false;
            for (const CabSetFile &g : *files) known |= g.name == w.name;
            if (!known) files->push_back({w.name, w.size, w.offset, first + index});
        }
        continued = (walk.flags & 2) != 0;
    }
    return true;
}
