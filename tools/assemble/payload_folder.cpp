// Reading the product folder. The names go into a cabinet that the setup
// extracts on Windows, where they are file names in the system's code page
// compared without regard to case.
#include "payload_folder.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>

#include "paths.h"

namespace {

bool ReadFile(const std::string &path, std::vector<uint8_t> &data, std::string &error)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path + ": " + strerror(errno);
        return false;
    }
    uint8_t buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + got);
    bool ok = !ferror(f);
    fclose(f);
    if (!ok) error = "cannot read " + path;
    return ok;
}

// A character of the name that the setup's Windows cannot put in a file
// name, or one whose meaning depends on the code page of the machine the
// setup runs on (anything beyond 7-bit ASCII); 0 when there is none.
int BadCharacter(const std::string &name)
{
    for (unsigned char c : name)
        if (c < 0x20 || c >= 0x7F || strchr("<>\"|?*", c)) return c;
    return 0;
}

// From the last dot on; empty without one.
std::string Extension(const std::string &name)
{
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string Lower(const std::string &s)
{
    std::string out = s;
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return out;
}

} // namespace

bool ReadPayloadFolder(const std::string &dir, std::vector<PayloadFile> &files, std::string &error)
{
    files.clear();
    DIR *d = opendir(dir.c_str());
    if (!d) {
        error = "cannot open the payload folder " + dir + ": " + strerror(errno);
        return false;
    }
    std::vector<std::string> entries;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) entries.push_back(e->d_name);
    closedir(d);
    std::sort(entries.begin(), entries.end());

    for (const std::string &entry : entries) {
        std::string path = dir + "/" + entry, name = Lower(entry);
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            error = "cannot read " + path + ": " + strerror(errno);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            error = "\"" + entry + "\" is a sub-folder; the setup puts every file directly into the "
                    "destination folder";
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            error = "\"" + entry + "\" is not a regular file";
            return false;
        }
        if (!IsPlainEntryName(name.c_str())) {
            error = "\"" + entry + "\" is a name the extraction refuses (a folder part, a drive or device "
                    "prefix, a reserved device name, or a name ending in a dot or a space)";
            return false;
        }
        if (int c = BadCharacter(name)) {
            char hex[8];
            snprintf(hex, sizeof hex, "0x%02X", c);
            error = "\"" + entry + "\" holds the character " + hex + ", which " +
                    (c >= 0x7F ? "has no meaning without the setup machine's code page"
                               : "Windows does not allow in file names") +
                    "; names must be printable 7-bit ASCII";
            return false;
        }
        if (files.size() == kMaxPayloadFiles) {
            error = "the folder holds more than the " + std::to_string(kMaxPayloadFiles) +
                    " files a cabinet can list";
            return false;
        }
        files.push_back({name, path, {}});
    }
    if (files.empty()) {
        error = "the payload folder " + dir + " holds no files";
        return false;
    }
    // Files of one kind side by side, where a method with a small window
    // finds what they share: by extension, then by name. Names that are
    // one when case is ignored become neighbours.
    std::stable_sort(files.begin(), files.end(), [](const PayloadFile &a, const PayloadFile &b) {
        std::string x = Extension(a.name), y = Extension(b.name);
        return x != y ? x < y : a.name < b.name;
    });
    for (size_t i = 1; i < files.size(); i++)
        if (files[i].name == files[i - 1].name) {
            error = "\"" + files[i - 1].path.substr(dir.size() + 1) + "\" and \"" +
                    files[i].path.substr(dir.size() + 1) +
                    "\" are one name on Windows, which ignores case";
            return false;
        }
    uint64_t total = 0;
    for (PayloadFile &f : files) {
        if (!ReadFile(f.path, f.data, error)) return false;
        total += f.data.size();
        if (total > kMaxPayloadBytes) {
            error = "the files hold more than the " + std::to_string(kMaxPayloadBytes) +
                    " bytes one cabinet folder holds";
            return false;
        }
    }
    return true;
}
