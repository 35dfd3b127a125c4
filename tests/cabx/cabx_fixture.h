// The fixture of the cabx tests: cabx run as a user types it (a shell
// command line, its status and both outputs), cabinets from the writer in
// a folder of the test's own, and the checks on what was extracted.
#ifndef TESTS_CABX_FIXTURE_H
#define TESTS_CABX_FIXTURE_H

#include "cabwrite.h"
#include "test_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline CabWriteFile File(const std::string &name, std::vector<uint8_t> data, int folder = 0)
{
    CabWriteFile f;
    f.name = name;
    f.data = std::move(data);
    f.folder = folder;
    return f;
}

// The whole file, read at once (empty when it cannot be read).
inline std::vector<uint8_t> ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(in ? (size_t)in.tellg() : 0);
    in.seekg(0);
    in.read((char *)bytes.data(), (std::streamsize)bytes.size());
    return bytes;
}

inline bool Exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

inline std::string Text(const std::vector<uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

inline void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary).write((const char *)bytes.data(), bytes.size());
}

struct Result {
    int status;
    std::string out, err;
};

class CabxTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
        dir = std::string(CABX_TEST_TMP) + "/" + info->name();
        Shell("rm -rf '" + dir + "' && mkdir -p '" + dir + "/cabs'");
    }

    static int Shell(const std::string &command) { return system(command.c_str()); }

    Result Cabx(const std::string &args)
    {
        std::string out = dir + "/stdout", err = dir + "/stderr";
        int rc = Shell(std::string(CABX_PATH) + " " + args + " >'" + out + "' 2>'" + err + "'");
        std::vector<uint8_t> o = ReadAll(out), e = ReadAll(err);
        return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, std::string(o.begin(), o.end()), std::string(e.begin(), e.end())};
    }

    std::vector<std::string> Write(const CabWritePlan &plan)
    {
        std::vector<std::string> paths;
        std::string error;
        EXPECT_TRUE(CabWriteFiles(plan, dir + "/cabs", paths, &error)) << error;
        return paths;
    }

    // Every file of plan is in dest with its bytes; names use '\' as the
    // cabinet does.
    void ExpectExtracted(const CabWritePlan &plan, const std::string &dest)
    {
        for (const CabWriteFile &f : plan.files) {
            std::string name = f.name;
            for (char &c : name)
                if (c == '\\') c = '/';
            EXPECT_EQ(ReadAll(dest + "/" + name), f.data) << f.name;
        }
    }
};

// Three files in two folders, one of them in a subfolder.
inline CabWritePlan ThreeFiles()
{
    CabWritePlan plan;
    plan.folders.resize(2);
    plan.files.push_back(File("Readme.TXT", MakeData(DataKind::Lettered, 300, 1)));
    plan.files.push_back(File("bin\\Tool.dll", MakeData(DataKind::Lettered, 5000, 2), 1));
    plan.files.push_back(File("bin\\data7.bin", MakeData(DataKind::Lettered, 700, 3), 1));
    return plan;
}

// Entry i of a cabinet written by the writer gets another folder offset.
inline void SetEntryOffset(std::vector<uint8_t> &cab, int entry, uint32_t offset)
{
    size_t at = cab[16] | (cab[17] << 8) | (cab[18] << 16) | ((size_t)cab[19] << 24);
    for (int i = 0; i < entry; i++) {
        at += 16;
        while (cab[at]) at++;
        at++;
    }
    for (int k = 0; k < 4; k++) cab[at + 4 + k] = (uint8_t)(offset >> (8 * k));
}

#endif
