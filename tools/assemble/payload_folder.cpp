// Reading the product folder. The names go into a cabinet that the setup
// extracts on Windows, where they are file names in the system's code page
// compared without regard to case. Symbolic links are refused, whatever
// they point at: the folder is the payload as it stands, and a link could
// take in a file from anywhere.
#include "payload_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "cli_files.h"
#include "names.h"

namespace {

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

std::string Quoted(const std::string &entry) { return "\"" + entry + "\""; }

} // namespace

bool ListPayloadFolder(const std::string &dir, PayloadFolder &folder, std::vector<std::string> &problems)
{
    folder = PayloadFolder();
    folder.path = dir;
    problems.clear();
    folder.fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = folder.fd >= 0 ? fdopendir(dup(folder.fd)) : nullptr;
    if (!d || fstat(folder.fd, &folder.st) != 0) {
        problems.push_back("cannot open the payload folder: " + std::string(strerror(errno)));
        if (d) closedir(d);
        return false;
    }
    std::vector<std::string> entries;
    while (dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) entries.push_back(e->d_name);
    closedir(d);
    std::sort(entries.begin(), entries.end());

    for (const std::string &entry : entries) {
        PayloadFile file{Lower(entry), entry, {}};
        if (fstatat(folder.fd, entry.c_str(), &file.st, AT_SYMLINK_NOFOLLOW) != 0) {
            problems.push_back(Quoted(entry) + " cannot be read: " + strerror(errno));
            continue;
        }
        if (S_ISDIR(file.st.st_mode)) {
            problems.push_back(Quoted(entry) + " is a sub-folder; the setup puts every file directly into the "
                               "destination folder");
            continue;
        }
        if (S_ISLNK(file.st.st_mode)) {
            problems.push_back(Quoted(entry) + " is a symbolic link; the payload takes regular files only "
                               "(copy the file into the folder)");
            continue;
        }
        if (!S_ISREG(file.st.st_mode)) {
            problems.push_back(Quoted(entry) + " is not a regular file");
            continue;
        }
        std::string fault = EntryNameFault(file.name);
        if (!fault.empty()) {
            problems.push_back(Quoted(entry) + " " + fault);
            continue;
        }
        folder.bytes += (uint64_t)file.st.st_size;
        folder.files.push_back(file);
    }
    // Files of one kind side by side, where a method with a small window
    // finds what they share: by extension, then by name. Names that are
    // one when case is ignored become neighbours.
    std::stable_sort(folder.files.begin(), folder.files.end(), [](const PayloadFile &a, const PayloadFile &b) {
        std::string x = Extension(a.name), y = Extension(b.name);
        return x != y ? x < y : a.name < b.name;
    });
    for (size_t i = 1; i < folder.files.size(); i++)
        if (folder.files[i].name == folder.files[i - 1].name)
            problems.push_back(Quoted(folder.files[i - 1].entry) + " and " + Quoted(folder.files[i].entry) +
                               " are one name on Windows, which ignores case");
    if (folder.files.size() > kMaxPayloadFiles)
        problems.push_back("the folder holds " + std::to_string(folder.files.size()) + " files, more than the " +
                           std::to_string(kMaxPayloadFiles) + " files a cabinet can list");
    if (folder.bytes > kMaxPayloadBytes)
        problems.push_back("the files hold " + std::to_string(folder.bytes) + " bytes, more than the " +
                           std::to_string(kMaxPayloadBytes) + " bytes one cabinet folder holds");
    if (folder.files.empty() && problems.empty()) problems.push_back("the folder holds no files");
    return problems.empty();
}

std::string PayloadFilePath(const PayloadFolder &folder, size_t i) { return folder.path + "/" + folder.files[i].entry; }

int OpenPayloadFile(const PayloadFolder &folder, size_t i, std::string &why)
{
    return CliOpenListed(folder.fd, folder.files[i].entry, false, folder.files[i].st, why);
}

void ClosePayloadFolder(PayloadFolder &folder)
{
    if (folder.fd >= 0) close(folder.fd);
    folder.fd = -1;
}
