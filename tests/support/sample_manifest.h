// The manifest of the independent sample cabinets (manifest.json in the
// samples folder): for each case the cabinets in set order, the one to open,
// the expected outcome and every file the extraction produces, in order.
#ifndef TESTS_SUPPORT_SAMPLE_MANIFEST_H
#define TESTS_SUPPORT_SAMPLE_MANIFEST_H

#include <stdint.h>

#include <string>
#include <vector>

struct SampleFileEntry {
    std::string name, sha256;
    uint32_t size = 0;
    uint16_t attribs = 0, date = 0, time = 0;
};

struct SampleCase {
    std::string id, open, expect;  // expect: "ok" or an error name
    std::vector<std::string> cabinets;
    std::vector<SampleFileEntry> files;
    const SampleFileEntry *File(const std::string &name) const;
};

struct SampleManifest {
    std::string dir;  // the samples folder
    std::vector<SampleCase> cases;
    const SampleCase *Case(const std::string &id) const;
    // The case that opens `cabinet`.
    const SampleCase *Opening(const std::string &cabinet) const;
};

// Reads dir/manifest.json; false when it is missing or cannot be read.
bool LoadSampleManifest(const std::string &dir, SampleManifest *manifest);

// The whole of a file, empty when it cannot be read.
std::vector<uint8_t> ReadWholeFile(const std::string &path);

#endif
