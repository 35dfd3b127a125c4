// Which names from a cabinet cabx accepts: nothing may be written outside
// the destination folder, none may open a device or be changed by Windows'
// own name rules (the setup's rule for a plain name, per component), and a
// set's cabinets stay in one folder. Also the filter patterns and the
// conversions of stored names.
#include "cabx.h"
#include "paths.h"

// Code page 1252 characters 0x80-0x9F as Unicode (0 where it has none);
// 0xA0-0xFF are the same code points.
static const uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The code page 1252 bytes of a UTF-8 name where it has them; other
// characters stay as they are, which keeps them apart from any device name.
static std::string Cp1252Form(const std::string &name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); i++) {
        unsigned char c = (unsigned char)name[i];
        if (c == 0xC2 && i + 1 < name.size() && ((unsigned char)name[i + 1] & 0xC0) == 0x80) {
            out += name[++i]; // U+0080-U+00BF
        } else if (c == 0xC3 && i + 1 < name.size() && ((unsigned char)name[i + 1] & 0xC0) == 0x80) {
            out += (char)((unsigned char)name[++i] + 0x40); // U+00C0-U+00FF
        } else {
            out += (char)c;
        }
    }
    return out;
}

bool SafeComponents(const std::string &name, bool utf8, std::vector<std::string> &components)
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
            if (!IsPlainEntryName((utf8 ? Cp1252Form(part) : part).c_str())) return false;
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

static unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c; }

// For the patterns also the two folder separators are one character, so
// that "bin/*.dll" finds the stored "bin\x.dll".
static unsigned char FoldPattern(unsigned char c) { return c == '\\' ? '/' : Fold(c); }

// One "[...]" at p (just behind the '['): whether c is in it; *end is set
// behind the ']'. A set without its ']' is taken as a plain '['.
static bool InSet(const char *p, unsigned char c, const char **end, bool *valid)
{
    bool negate = *p == '!' || *p == '^';
    if (negate) p++;
    bool found = false, first = true;
    while (*p && (*p != ']' || first)) {
        unsigned char lo = FoldPattern((unsigned char)*p), hi = lo;
        if (p[1] == '-' && p[2] && p[2] != ']') {
            hi = FoldPattern((unsigned char)p[2]);
            p += 2;
        }
        if (c >= lo && c <= hi) found = true;
        p++;
        first = false;
    }
    *valid = *p == ']';
    *end = *p ? p + 1 : p;
    return found != negate;
}

bool GlobMatch(const char *pattern, const char *name)
{
    const char *starP = nullptr, *starN = nullptr;
    while (*name) {
        unsigned char c = FoldPattern((unsigned char)*name);
        if (*pattern == '*') {
            starP = ++pattern;
            starN = name;
            continue;
        }
        bool step = false;
        const char *next = pattern + 1;
        if (*pattern == '?') {
            step = true;
        } else if (*pattern == '[') {
            bool valid;
            const char *end;
            bool in = InSet(pattern + 1, c, &end, &valid);
            if (valid) {
                step = in;
                next = end;
            } else {
                step = c == '[';
            }
        } else if (*pattern) {
            step = FoldPattern((unsigned char)*pattern) == c;
        }
        if (step) {
            pattern = next;
            name++;
        } else if (starP) {
            pattern = starP;
            name = ++starN;
        } else {
            return false;
        }
    }
    while (*pattern == '*') pattern++;
    return *pattern == 0;
}

static void PutUtf8(std::string &out, unsigned u)
{
    if (u < 0x80) {
        out += (char)u;
    } else if (u < 0x800) {
        out += (char)(0xC0 | (u >> 6));
        out += (char)(0x80 | (u & 63));
    } else {
        out += (char)(0xE0 | (u >> 12));
        out += (char)(0x80 | ((u >> 6) & 63));
        out += (char)(0x80 | (u & 63));
    }
}

// The length of the well-formed UTF-8 sequence at p (at most 4 bytes left
// in n), or 0.
static size_t Utf8Length(const unsigned char *p, size_t n)
{
    size_t len = p[0] < 0x80 ? 1 : (p[0] & 0xE0) == 0xC0 ? 2 : (p[0] & 0xF0) == 0xE0 ? 3 : (p[0] & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || len > n || (len == 2 && p[0] < 0xC2)) return 0;
    for (size_t i = 1; i < len; i++)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return len;
}

std::string NameUtf8(const std::string &name, bool utf8)
{
    std::string out;
    if (utf8) {
        // A name marked as UTF-8 that is not: its stray bytes become U+FFFD.
        const unsigned char *p = (const unsigned char *)name.data();
        for (size_t i = 0; i < name.size();) {
            size_t len = Utf8Length(p + i, name.size() - i);
            if (len) out.append(name, i, len), i += len;
            else PutUtf8(out, 0xFFFD), i++;
        }
        return out;
    }
    for (unsigned char c : name) {
        unsigned u = c < 0x80 || c >= 0xA0 ? c : kCp1252High[c - 0x80];
        PutUtf8(out, u ? u : 0xFFFD);
    }
    return out;
}

std::string AsciiLower(std::string text)
{
    for (char &c : text) c = (char)Fold((unsigned char)c);
    return text;
}
