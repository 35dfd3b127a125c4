// cabwrite: packs files into one cabinet with one folder, each file under
// its base name in lower case.
//
//   cabwrite [--method stored|mszip|lzx[:N]|quantum[:N]] [--level N] [--attribs HEX]
//            [--time-from-files | --date YYYY-MM-DD --time HH:MM:SS]
//            -o OUT.cab FILE...
#include "cabwrite.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

static int Usage()
{
    fprintf(stderr,
            "usage: cabwrite [--method stored|mszip|lzx[:15..21]|quantum[:10..21]] [--level N]\n"
            "                [--attribs HEX]\n"
            "                [--time-from-files | --date YYYY-MM-DD --time HH:MM:SS]\n"
            "                -o OUT.cab FILE...\n");
    return 2;
}

// A value the command line gives that cabwrite does not take: why, then the usage.
static int Refused(const std::string &why)
{
    fprintf(stderr, "cabwrite: %s\n", why.c_str());
    return Usage();
}

static uint16_t DosDate(int year, int month, int day)
{
    return (uint16_t)(((year - 1980) << 9) | (month << 5) | day);
}
static uint16_t DosTime(int hour, int minute, int second)
{
    return (uint16_t)((hour << 11) | (minute << 5) | (second / 2));
}

static std::string BaseNameLower(const std::string &path)
{
    size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char &ch : name) ch = (char)std::tolower((unsigned char)ch);
    return name;
}

int main(int argc, char **argv)
{
    CabWritePlan plan;
    plan.folders.resize(1);
    std::string output;
    std::vector<std::string> inputs;
    long attribs = 0x20;
    bool fixedDate = false, fixedTime = false;
    uint16_t date = 0, time = 0;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--method") {
            const char *v = value();
            std::string error;
            if (!v) return Usage();
            if (!CabWriteParseMethod(v, &plan.folders[0].typeCompress, &error)) return Refused(error);
        } else if (arg == "--level") {
            const char *v = value();
            if (!v) return Usage();
            plan.folders[0].mszipLevel = atoi(v);
            if (plan.folders[0].mszipLevel < 0 || plan.folders[0].mszipLevel > 9) return Usage();
        } else if (arg == "--attribs") {
            const char *v = value();
            if (!v) return Usage();
            char *end = nullptr;
            attribs = strtol(v, &end, 16);
            if (*end || attribs < 0 || attribs > 0xFFFF) return Usage();
        } else if (arg == "--time-from-files") {
            fixedDate = fixedTime = false;
        } else if (arg == "--date") {
            const char *v = value();
            std::string error;
            if (!v) return Usage();
            if (!CabWriteParseDate(v, &date, &error)) return Refused(error);
            fixedDate = true;
        } else if (arg == "--time") {
            const char *v = value();
            std::string error;
            if (!v) return Usage();
            // An odd second goes down to the even one, as for the files' own times.
            if (!CabWriteParseTime(v, false, &time, &error)) return Refused(error);
            fixedTime = true;
        } else if (arg == "-o") {
            const char *v = value();
            if (!v) return Usage();
            output = v;
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else {
            inputs.push_back(arg);
        }
    }
    if (output.empty() || inputs.empty() || fixedDate != fixedTime) return Usage();

    for (const std::string &path : inputs) {
        std::ifstream in(path, std::ios::binary);
        struct stat st;
        if (!in || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) { // a folder opens, but cannot be read
            fprintf(stderr, "cabwrite: cannot read %s\n", path.c_str());
            return 1;
        }
        CabWriteFile file;
        file.name = BaseNameLower(path);
        file.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        file.attribs = (uint16_t)attribs;
        if (fixedDate) {
            file.date = date;
            file.time = time;
        } else {
            struct tm local;
            time_t when = st.st_mtime;
            localtime_r(&when, &local);
            int year = local.tm_year + 1900;
            if (year < 1980) year = 1980, local.tm_mon = 0, local.tm_mday = 1;
            file.date = DosDate(year, local.tm_mon + 1, local.tm_mday);
            file.time = DosTime(local.tm_hour, local.tm_min, local.tm_sec);
        }
        plan.files.push_back(std::move(file));
    }

    std::vector<std::vector<uint8_t>> cabinets;
    std::string error;
    if (!CabWriteBuild(plan, cabinets, &error)) {
        fprintf(stderr, "cabwrite: %s\n", error.c_str());
        return 1;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write((const char *)cabinets[0].data(), (std::streamsize)cabinets[0].size());
    out.close();
    if (!out) {
        fprintf(stderr, "cabwrite: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
