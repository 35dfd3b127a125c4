// The independent sample cabinets through cabx as a user runs it, each case
// copied into a folder of its own and extracted with "-q -d", then checked
// against the samples' manifest: the set of files, every file's bytes
// (sha256) and size, its time stamp (the MS-DOS date and time taken as local
// time) and its read-only bit.
#include "require.h"
#include "sample_manifest.h"
#include "sha256.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

int Shell(const std::string &command)
{
    int rc = system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::vector<std::string> Listing(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

time_t LocalStamp(uint16_t date, uint16_t time)
{
    struct tm t = {};
    t.tm_year = 80 + (date >> 9);
    t.tm_mon = ((date >> 5) & 15) - 1;
    t.tm_mday = date & 31;
    t.tm_hour = time >> 11;
    t.tm_min = (time >> 5) & 63;
    t.tm_sec = (time & 31) * 2;
    t.tm_isdst = -1;
    return mktime(&t);
}

TEST(CabxSamples, EveryCaseAsTheManifestSays)
{
    SampleManifest manifest;
    SCRIVLET_REQUIRE_INPUT(LoadSampleManifest(SCRIVLET_SAMPLES, &manifest),
                           "the sample cabinets at " << SCRIVLET_SAMPLES);
    ASSERT_FALSE(manifest.cases.empty());
    std::string work = std::string(CABX_TEST_TMP) + "/samples";
    ASSERT_EQ(Shell("rm -rf '" + work + "'"), 0);
    for (const SampleCase &c : manifest.cases) {
        SCOPED_TRACE(c.id);
        std::string cabs = work + "/" + c.id + "/cabs", dest = work + "/" + c.id + "/out";
        ASSERT_EQ(Shell("mkdir -p '" + cabs + "'"), 0);
        for (const std::string &name : c.cabinets)
            ASSERT_EQ(Shell("cp '" + manifest.dir + "/" + name + "' '" + cabs + "/'"), 0) << name;
        int status = Shell(std::string(CABX_PATH) + " -q -d '" + dest + "' '" + cabs + "/" + c.open + "' 2>'" +
                           work + "/" + c.id + "/stderr'");
        if (c.expect != "ok") {
            EXPECT_NE(status, 0) << "expected " << c.expect;
            continue;
        }
        ASSERT_EQ(status, 0) << "cabx failed";

        std::vector<std::string> want;
        for (const SampleFileEntry &f : c.files) want.push_back(f.name);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(Listing(dest), want);
        for (const SampleFileEntry &f : c.files) {
            std::string path = dest + "/" + f.name;
            struct stat st;
            if (stat(path.c_str(), &st) != 0) continue;  // the listing has said so
            std::vector<uint8_t> data = ReadWholeFile(path);
            EXPECT_EQ(data.size(), f.size) << f.name;
            EXPECT_EQ(Sha256Hex(data.data(), data.size()), f.sha256) << f.name;
            EXPECT_EQ(st.st_mtime, LocalStamp(f.date, f.time)) << f.name;
            EXPECT_EQ((st.st_mode & 0222) == 0, (f.attribs & 1) != 0) << f.name << ": read-only bit";
        }
    }
}

}  // namespace
