// The writer's four methods: method names as the tools take them, and
// cabinets made by the cabwrite command extracted again by cabx.
#include "cabwrite.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

TEST(CabWriteMethod, NamesAndWindows)
{
    struct Case {
        const char *text;
        int type; // -1: refused
    } cases[] = {
        {"none", 0}, {"stored", 0}, {"mszip", 1},
        {"lzx", 3 | 21 << 8}, {"lzx:15", 3 | 15 << 8}, {"lzx:21", 3 | 21 << 8},
        {"quantum", 2 | 21 << 8}, {"quantum:10", 2 | 10 << 8}, {"quantum:17", 2 | 17 << 8},
        {"lzx:14", -1}, {"lzx:22", -1}, {"quantum:9", -1}, {"quantum:22", -1},
        {"lzx:", -1}, {"lzx:1x", -1}, {"lzx:021", -1}, {"zip", -1}, {"MSZIP", -1}, {"", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        uint16_t type = 0xFFFF;
        std::string error;
        EXPECT_EQ(CabWriteParseMethod(c.text, &type, &error), c.type >= 0);
        if (c.type >= 0) EXPECT_EQ(type, c.type);
        else EXPECT_FALSE(error.empty());
    }
}

TEST(CabWriteMethod, RefusesWindowsOutsideTheMethod)
{
    for (uint16_t type : {(uint16_t)(3 | 14 << 8), (uint16_t)(3 | 22 << 8), (uint16_t)(2 | 9 << 8)}) {
        CabWriteSpec spec;
        spec.folders.resize(1);
        spec.folders[0].typeCompress = type;
        spec.files.push_back({"a.txt", {1, 2, 3}});
        std::vector<std::vector<uint8_t>> cabs;
        std::string error;
        EXPECT_FALSE(CabWriteBuild(spec, cabs, &error));
        EXPECT_NE(error.find("window bits"), std::string::npos) << error;
    }
}

std::string Slurp(const std::string &path)
{
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

// The command packs real files under their lower-case base names; cabx
// extracts them with the engine and restores the given time.
TEST(CabWriteMethod, CommandMakesEveryMethodForCabx)
{
    std::string dir = std::string(TEST_TMP) + "/methods";
    ASSERT_EQ(system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/in'").c_str()), 0);
    std::string sources[] = {std::string(SOURCE_DIR) + "/cab/cab_copy.cpp",
                             std::string(SOURCE_DIR) + "/cab/lzx/lzx_frame.cpp", CABX_TOOL};
    std::string inputs;
    for (const std::string &s : sources) inputs += " '" + s + "'";
    std::string upper = dir + "/in/ReadMe.TXT";
    FILE *f = fopen(upper.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("read me\r\n", f);
    fclose(f);
    inputs += " '" + upper + "'";
    for (const char *method : {"stored", "mszip", "lzx:15", "lzx:21", "quantum:10", "quantum:21"}) {
        SCOPED_TRACE(method);
        std::string cab = dir + "/" + method + ".cab", out = dir + "/out-" + method;
        std::string cmd = std::string(CABWRITE_TOOL) + " --method " + method +
                          " --date 2024-02-29 --time 23:59:58 -o '" + cab + "'" + inputs;
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
        cmd = std::string(CABX_TOOL) + " extract -q -d '" + out + "' '" + cab + "'";
        ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
        for (const std::string &s : sources) {
            std::string base = s.substr(s.rfind('/') + 1);
            EXPECT_EQ(Slurp(out + "/" + base), Slurp(s)) << base;
        }
        EXPECT_EQ(Slurp(out + "/readme.txt"), "read me\r\n");
        std::string list = dir + "/list.txt";
        cmd = std::string(CABX_TOOL) + " list '" + cab + "' > '" + list + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        std::string listing = Slurp(list);
        EXPECT_NE(listing.find("2024-02-29 23:59:58"), std::string::npos) << listing;
        std::string shown = method == std::string("stored") ? "none" : method;
        EXPECT_NE(listing.find(shown), std::string::npos) << listing;
    }
    EXPECT_NE(system((std::string(CABWRITE_TOOL) + " --method lzx:22 -o '" + dir + "/x.cab' '" + upper +
                      "' 2>/dev/null").c_str()),
              0);
    EXPECT_NE(access((dir + "/x.cab").c_str(), F_OK), 0);
}

} // namespace
