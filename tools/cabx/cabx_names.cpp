// Which names from a cabinet cabx accepts: nothing may be written outside
// the destination folder, none may open a device or be changed by Windows'
// own name rules (the setup's rule for a plain name, per component), and a
// set's cabinets stay in one folder. Also the filter patterns, the
// conversions of stored names, and text made safe for a terminal and for
// JSON.
#include "cabx.h"
#include "paths.h"

#include <cstdio>

// Code page 1252 characters 0x80-0x9F as Unicode; the five bytes the code
// page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) are the C1 controls
// of the same number, as Windows reads them, so that every byte is a
// character of its own. 0xA0-0xFF are the same code points.
static const uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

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

// The length of the well-formed UTF-8 sequence at p (n bytes left), or 0:
// no overlong form, no surrogate, nothing above U+10FFFF.
static size_t Utf8Length(const unsigned char *p, size_t n)
{
    unsigned c = p[0];
    if (c < 0x80) return 1;
    size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || len > n) return 0;
    // The second byte's range narrows where the first alone would allow an
    // overlong form (E0, F0), a surrogate (ED) or too high a value (F4).
    unsigned low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80, high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < len; i++)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return len;
}

static unsigned Cp1252(unsigned char c) { return c < 0x80 || c >= 0xA0 ? c : kCp1252High[c - 0x80]; }

std::string NameUtf8(const std::string &name, bool utf8, bool *exact)
{
    std::string out;
    bool whole = true;
    const unsigned char *p = (const unsigned char *)name.data();
    for (size_t i = 0; i < name.size();) {
        size_t len = utf8 ? Utf8Length(p + i, name.size() - i) : 0;
        if (len) {
            out.append(name, i, len);
            i += len;
        } else {
            // A byte that is not UTF-8 where the name says it is: read as
            // code page 1252, like the names not marked.
            if (utf8) whole = false;
            PutUtf8(out, Cp1252(p[i++]));
        }
    }
    if (exact) *exact = whole;
    return out;
}

std::string Printable(const std::string &text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    const unsigned char *p = (const unsigned char *)text.data();
    for (size_t i = 0; i < text.size();) {
        size_t len = Utf8Length(p + i, text.size() - i);
        bool c1 = len == 2 && p[i] == 0xC2 && p[i + 1] < 0xA0;
        if (len && p[i] >= 0x20 && p[i] != 0x7F && !c1) {
            out.append(text, i, len);
            i += len;
        } else if (c1) {
            out += "\\u00";
            out += digits[p[i + 1] >> 4];
            out += digits[p[i + 1] & 15];
            i += 2;
        } else {
            out += "\\x";
            out += digits[p[i] >> 4];
            out += digits[p[i] & 15];
            i++;
        }
    }
    return out;
}

std::string JsonString(const std::string &text)
{
    std::string out = "\"";
    const unsigned char *p = (const unsigned char *)text.data();
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = p[i];
        bool c1 = c == 0xC2 && i + 1 < text.size() && p[i + 1] < 0xA0;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20 || c == 0x7F || c1) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\u%04x", c1 ? p[++i] : c);
            out += esc;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string AsciiLower(std::string text)
{
    for (char &c : text) c = (char)Fold((unsigned char)c);
    return text;
}
