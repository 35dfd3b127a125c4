// The writer's four methods: method names as the tools take them, and the
// window sizes each method allows. The cabwrite command makes a cabinet of
// every method in cabwrite_command_test.cpp.
#include "cabwrite.h"

#include <gtest/gtest.h>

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
        CabWritePlan plan;
        plan.folders.resize(1);
        plan.folders[0].typeCompress = type;
        plan.files.push_back({"a.txt", {1, 2, 3}});
        std::vector<std::vector<uint8_t>> cabs;
        std::string error;
        EXPECT_FALSE(CabWriteBuild(plan, cabs, &error));
        EXPECT_NE(error.find("window bits"), std::string::npos) << error;
    }
}

} // namespace
