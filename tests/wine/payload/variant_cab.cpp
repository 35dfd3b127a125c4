// variant_cab OUT.cab [--attribs HEX] [--split BYTES] NAME=FILE...: a stored
// cabinet whose entries carry the names exactly as given (folder parts,
// drives and dots included) and the attributes given for the entries after
// --attribs (default 0x20), for the tests that feed the extraction what the
// payload build never makes. With --split the files are laid out as a set of
// cabinets of at most BYTES each and only the first is written: a payload
// that asks for a next cabinet which is not there.
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>

#include "cabwrite.h"

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: variant_cab OUT.cab [--attribs HEX] [--split BYTES] NAME=FILE...\n");
        return 2;
    }
    CabWritePlan plan;
    plan.folders.resize(1);
    uint16_t attribs = 0x20;
    for (int i = 2; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--attribs" && i + 1 < argc) {
            attribs = (uint16_t)strtoul(argv[++i], nullptr, 16);
            continue;
        }
        if (arg == "--split" && i + 1 < argc) {
            plan.maxCabinetSize = (uint32_t)strtoul(argv[++i], nullptr, 10);
            continue;
        }
        size_t eq = arg.find('=');
        if (eq == std::string::npos) return 2;
        std::ifstream in(arg.substr(eq + 1), std::ios::binary);
        if (!in) {
            fprintf(stderr, "variant_cab: cannot read %s\n", arg.substr(eq + 1).c_str());
            return 1;
        }
        CabWriteFile file;
        file.name = arg.substr(0, eq);
        file.attribs = attribs;
        file.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        plan.files.push_back(file);
    }
    std::vector<std::vector<uint8_t>> cabinets;
    std::string error;
    if (!CabWriteBuild(plan, cabinets, &error) || cabinets.size() != (plan.maxCabinetSize ? cabinets.size() : 1)) {
        fprintf(stderr, "variant_cab: %s\n", error.c_str());
        return 1;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out.write((const char *)cabinets[0].data(), (std::streamsize)cabinets[0].size());
    return out ? 0 : 1;
}
