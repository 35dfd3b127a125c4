// The listing: one line per file for people, or a JSON array with one
// object per file for programs. A file continued over several parts of a
// set is listed once, in the part where it begins, with the folder it
// lies in there (not the stored marks of continued entries).
#include "cabx.h"

#include <cstdio>

namespace {

// These three flags outlive one ListPart call and nothing resets them, so brackets, commas and the
// blank lines between headings come out right over all the parts listed in one run.
bool gFirstObject = true;  // JSON: no object printed yet
bool gArrayOpen = false;
bool gHeadingShown = false; // text: a heading printed already

// Both values are packed the DOS way: seven bits of years since 1980, four of month, five of day;
// then five of hour, six of minute and five of seconds halved. A time of 0x6C2F gives 13, 33 and
// 15 * 2, so 13:33:30. Fields are not checked, so a stored month of 0 prints as 00.
std::string DateTime(uint16_t date, uint16_t time, char between)
{
    char text[32];
    snprintf(text, sizeof text, "%04u-%02u-%02u%c%02u:%02u:%02u", 1980u + (date >> 9), (date >> 5) & 15u, date & 31u,
             between, time >> 11, (time >> 5) & 63u, (time & 31) * 2u);
    return text;
}

// Each letter has a fixed place, so the column keeps its width: 0x21 gives "r--a-".
std::string Letters(uint16_t a)
{
    std::string s = "-----";
    if (a & 0x01) s[0] = 'r';
    if (a & 0x02) s[1] = 'h';
    if (a & 0x04) s[2] = 's';
    if (a & 0x20) s[3] = 'a';
    if (a & 0x40) s[4] = 'x';
    return s;
}

// A JSON member "key": text, and "key_bytes": the bytes in hexadecimal
// where the text cannot give them back.
std::string JsonText(const char *key, const std::string &bytes, bool utf8)
{
    bool exact;
    std::string text = NameUtf8(bytes, utf8, &exact);
    std::string out = "\"" + std::string(key) + "\": " + JsonString(text);
    // NameUtf8 clears exact only for a name marked as UTF-8 that holds a stray byte. An unmarked
    // name never gets the second member, because code page 1252 gives each byte a character of its
    // own.
    if (!exact) out += ", \"" + std::string(key) + "_bytes\": \"" + Hex(bytes) + "\"";
    return out;
}

std::string AttributeNames(uint16_t a)
{
    static const struct {
        uint16_t bit;
        const char *name;
    } names[] = {{0x01, "readonly"}, {0x02, "hidden"}, {0x04, "system"}, {0x20, "archive"}, {0x40, "exec"},
                 {0x80, "utf8"}};
    std::string out = "[";
    for (auto &n : names)
        if (a & n.bit) out += std::string(out.size() > 1 ? ", " : "") + "\"" + n.name + "\"";
    for (int bit = 0; bit < 16; bit++) {
        uint16_t b = (uint16_t)(1u << bit);
        // 0xE7 is the sum of the bits in names, so what is left prints as a number: 0x0121 gives
        // "readonly", "archive", "0x0100". A bit added to the table must be added to the mask too,
        // or it is listed twice.
        if ((a & b) && !(b & 0xE7)) {
            char hex[16];
            snprintf(hex, sizeof hex, "\"0x%04x\"", b);
            out += std::string(out.size() > 1 ? ", " : "") + hex;
        }
    }
    return out + "]";
}

} // namespace

void ListPart(CabxCall &call, const CabxSet &set, const CabxPlan &plan, size_t part)
{
    const CabxOptions &o = *call.options;
    const CabDirectory &dir = set.parts[part].dir;
    // The bracket goes out before the files are filtered, so a part with no wanted file still
    // opens the array and ListEnd has to close it.
    if (o.json && !gArrayOpen) {
        printf("[");
        gArrayOpen = true;
    }
    bool headed = false;
    for (const CabxPlanFile &f : plan.files) {
        if (f.part != part || !f.wanted) continue;
        const CabDirEntry &e = dir.entries[f.index];
        unsigned folder = CabDirEntryFolder(dir, e);
        // A folder index beyond the table gets 0xFFFF, shown as "?" or null below, instead of a
        // read past the end of dir.folders.
        uint16_t type = folder < dir.folders.size() ? dir.folders[folder].typeCompress : 0xFFFF;
        bool utf8 = (e.attribs & 0x80) != 0;
        if (!o.json) {
            // The heading waits for the first wanted file, so a part that lists nothing shows
            // none.
            if (call.headings && !headed) {
                printf("%s%s:\n", gHeadingShown ? "\n" : "", Printable(set.parts[part].shown).c_str());
                headed = gHeadingShown = true;
            }
            std::string method = type == 0xFFFF ? "?" : MethodName(type);
            if ((type & 15) == 2 || (type & 15) == 3) method += ":" + std::to_string(MethodWindow(type));
            printf("%10u  %s  %s  %5u  %-10s  %s\n", (unsigned)e.size, DateTime(e.date, e.time, ' ').c_str(),
                   Letters(e.attribs).c_str(), folder, method.c_str(), Printable(NameUtf8(e.name, utf8)).c_str());
            continue;
        }
        // This tests the mark as stored in the entry, while "folder" below prints the index worked
        // out from it.
        const char *continued = e.folder == CABDIR_CONTINUED_FROM_PREV     ? "\"from-previous\""
                              : e.folder == CABDIR_CONTINUED_TO_NEXT       ? "\"to-next\""
                              : e.folder == CABDIR_CONTINUED_PREV_AND_NEXT ? "\"both\""
                                                                           : "null";
        std::string window = type != 0xFFFF && MethodWindow(type) ? std::to_string(MethodWindow(type)) : "null";
        // The comma goes before each object but the first, so none is left hanging before the
        // closing bracket.
        printf("%s\n  {%s, %s, \"size\": %u, \"datetime\": \"%s\", \"attributes\": %s, "
               "\"folder\": %u, \"continued\": %s, \"method\": %s, \"window\": %s, \"offset\": %u}",
               gFirstObject ? "" : ",", JsonText("cabinet", set.parts[part].shown, true).c_str(),
               JsonText("name", e.name, utf8).c_str(), (unsigned)e.size, DateTime(e.date, e.time, 'T').c_str(),
               AttributeNames(e.attribs).c_str(), folder, continued,
               type == 0xFFFF ? "null" : JsonString(MethodName(type)).c_str(), window.c_str(), (unsigned)e.offset);
        gFirstObject = false;
    }
}

void ListEnd(const CabxOptions &options)
{
    if (!options.json) return;
    // With no ListPart call both brackets are still due; with an array opened but left empty, just
    // the closing one.
    printf(!gArrayOpen ? "[]\n" : gFirstObject ? "]\n" : "\n]\n");
}
