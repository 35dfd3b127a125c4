/*
 * Reads cabinets one after another and merges their folders, blocks and files into a single view.
 * The continued flag and the index `first` tie the cabinets together: they map a cabinet's folder
 * numbers to those of the set, so the paths must come in set order. On failure the lists keep what
 * was read up to then.
 */
#include "cab_set.h"

#include "cab_directory.h"
#include "sample_manifest.h"

bool ReadCabinetSet(const std::vector<std::string> &paths, std::vector<CabSetFolder> *folders,
                    std::vector<CabSetFile> *files, std::string *error)
{
    folders->clear();
    files->clear();
    bool continued = false;  // the last folder goes on in this cabinet
    for (const std::string &path : paths) {
        std::vector<uint8_t> bytes = ReadWholeFile(path);
        CabDirSource source = CabDirMemory(bytes.data(), bytes.size());
        CabDirectory dir;
        bool read = CabDirRead(source, false, dir);
        // This cabinet's folder 0 is the set's folder `first`.
        size_t first = continued ? folders->size() - 1 : folders->size();
        for (size_t i = 0; read && i < dir.folders.size(); i++) {
            std::vector<CabDirBlock> blocks;
            read = CabDirReadBlocks(source, dir, (unsigned)i, blocks);
            bool joined = i == 0 && continued;
            // A joined folder adds no entry; first already points at the last one, so first + i
            // fits both cases.
            if (!joined) folders->push_back({dir.folders[i].typeCompress, {}});
            CabSetFolder &f = (*folders)[first + i];
            for (size_t k = 0; k < blocks.size(); k++) {
                const CabDirBlock &b = blocks[k];
                const uint8_t *d = bytes.data() + b.dataAt;
                // An uncompressed size of 0 marks the first part of a split block; the second part
                // adds its payload and supplies the real size.
                if (k == 0 && joined && !f.blocks.empty() && f.blocks.back().uncompressedSize == 0) {
                    f.blocks.back().data.insert(f.blocks.back().data.end(), d, d + b.compressedSize);
                    f.blocks.back().uncompressedSize = b.uncompressedSize;
                } else {
                    f.blocks.push_back({std::vector<uint8_t>(d, d + b.compressedSize), b.uncompressedSize});
                }
            }
        }
        if (!read) {
            if (error) *error = path + ": " + CabDirFaultText(dir);
            return false;
        }
        for (const CabDirEntry &e : dir.entries) {
            bool known = false;
            // Files are matched by name alone, and the first entry found keeps its offset and
            // folder.
            for (const CabSetFile &g : *files) known |= g.name == e.name;
            if (!known) files->push_back({e.name, e.size, e.offset, first + CabDirEntryFolder(dir, e)});
        }
        continued = (dir.flags & CABDIR_FLAG_NEXT_CABINET) != 0;
    }
    return true;
}
