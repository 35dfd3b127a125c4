// cabx_manual PAGE: rewrites the OPTIONS section of the manual page PAGE
// (tools/cabx/cabx.1) from the option table, between its two marker lines,
// so that the page says what the parser and --help say. The tests check
// that the page in the tree is current.
#include "cabx.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: cabx_manual PAGE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t begin = page.find(kManualOptionsBegin), end = page.find(kManualOptionsEnd);
    if (!in || begin == std::string::npos || end == std::string::npos || end < begin) {
        fprintf(stderr, "cabx_manual: %s has no OPTIONS markers\n", argv[1]);
        return 1;
    }
    begin += sizeof kManualOptionsBegin - 1;
    page.replace(begin, end - begin, ManualOptions());
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << page;
    return out ? 0 : 1;
}
