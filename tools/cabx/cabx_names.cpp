// Which names from a cabinet cabx accepts: nothing may be written outside
// the destination folder, none may open a device or be changed by Windows'
// own name rules (the setup's rule for a plain name, per component), and a
// set's cabinets stay in one folder.
#include "cabx.h"
#include "paths.h"

bool SafeComponents(const std::string &name, std::vector<std::string> &components)
{
    components.clear();
    if (name.empty()) return false;
    // "/x", "\x", "\\server\share", "\\?\..." and "\\.\device" are absolute;
    // any ':' is a drive ("C:"), a device ("CON:") or a stream ("a:b").
    if (name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos) return false;
    std::string part;
    for (size_t i = 0; i <= name.size(); i++) {
        char c = i < name.size() ? name[i] : '/';
        if (c != '/' && c != '\\') {
            part += c;
            continue;
        }
        if (part == "..") return false;
        if (!part.empty() && part != ".") {
            if (!IsPlainEntryName(part.c_str())) return false;
            components.push_back(part);
        }
        part.clear();
    }
    return !components.empty();
}

bool PlainCabinetName(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string::npos;
}
