/*
 * Loads the sample manifest in three steps: the file is read whole, a small recursive parser turns
 * the text into a tree of Json values, and the loader copies the fields it knows into cases and
 * their files. The parser reports errors through one flag, which the loader checks once, after the
 * whole tree is built. The lookups then scan the loaded lists from the front and return pointers
 * into them, which stay valid only while the manifest and its vectors are unchanged.
 */
#include "sample_manifest.h"

#include <stdlib.h>

#include <fstream>
#include <map>
#include <sstream>

namespace {

// Just enough JSON for the manifest: objects, arrays, strings without
// escapes beyond \" and \\, numbers, true, false and null.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> fields;
    // An absent key gives a shared Null value, static so that the reference outlives the call.
    // Lookups on a missing field therefore yield empty text, 0 or an empty list and need no check.
    const Json &operator[](const std::string &key) const
    {
        static const Json none;
        auto it = fields.find(key);
        return it == fields.end() ? none : it->second;
    }
};

struct Parser {
    const std::string &s;
    size_t at = 0;
    bool ok = true;
    void Space()
    {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\t')) at++;
    }
    bool Eat(char c)
    {
        Space();
        if (at < s.size() && s[at] == c) {
            at++;
            return true;
        }
        return false;
    }
    std::string Text()
    {
        std::string t;
        if (!Eat('"')) {
            ok = false;
            return t;
        }
        while (at < s.size() && s[at] != '"') {
            // The backslash is dropped and the character after it taken as it stands, so an
            // escaped quote does not end the string.
            if (s[at] == '\\' && at + 1 < s.size()) at++;
            t += s[at++];
        }
        if (at >= s.size()) ok = false;
        at++;
        return t;
    }
    Json Value()
    {
        Json v;
        Space();
        // Once ok is false each nested call returns here and the loops stop, so the first error
        // unwinds the whole parse.
        if (!ok || at >= s.size()) {
            ok = false;
            return v;
        }
        char c = s[at];
        if (c == '{') {
            at++;
            v.kind = Json::Object;
            if (Eat('}')) return v;
            do {
                std::string key = Text();
                if (!Eat(':')) ok = false;
                v.fields[key] = Value();
            } while (ok && Eat(','));
            if (!Eat('}')) ok = false;
        } else if (c == '[') {
            at++;
            v.kind = Json::Array;
            if (Eat(']')) return v;
            do v.items.push_back(Value());
            while (ok && Eat(','));
            if (!Eat(']')) ok = false;
        } else if (c == '"') {
            v.kind = Json::String;
            v.text = Text();
        } else if (s.compare(at, 4, "true") == 0 || s.compare(at, 5, "false") == 0) {
            v.kind = Json::Bool;
            v.number = s[at] == 't';
            at += s[at] == 't' ? 4 : 5;
        } else if (s.compare(at, 4, "null") == 0) {
            at += 4;
        } else {
            char *end;
            v.kind = Json::Number;
            // Whatever matched no other form lands here; strtod leaving end at the start means
            // there was no number at all.
            v.number = strtod(s.c_str() + at, &end);
            if (end == s.c_str() + at) ok = false;
            at = end - s.c_str();
        }
        return v;
    }
};

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string &path)
{
    // Binary mode keeps line ends from being translated on Windows.
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    std::string bytes = s.str();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool LoadSampleManifest(const std::string &dir, SampleManifest *manifest)
{
    *manifest = SampleManifest();
    manifest->dir = dir;
    std::vector<uint8_t> bytes = ReadWholeFile(dir + "/manifest.json");
    if (bytes.empty()) return false;
    std::string text(bytes.begin(), bytes.end());
    Parser p{text};
    Json root = p.Value();
    // No case is added to the manifest before this point, so a failed parse leaves only dir set.
    if (!p.ok || root["cases"].kind != Json::Array) return false;
    for (const Json &c : root["cases"].items) {
        SampleCase sc;
        sc.id = c["id"].text;
        sc.open = c["open"].text;
        sc.expect = c["expect"].text;
        for (const Json &cab : c["cabinets"].items) sc.cabinets.push_back(cab.text);
        for (const Json &f : c["files"].items) {
            SampleFileEntry e;
            e.name = f["name"].text;
            e.sha256 = f["sha256"].text;
            e.size = (uint32_t)f["size"].number;
            e.attribs = (uint16_t)f["attribs"].number;
            e.date = (uint16_t)f["date"].number;
            e.time = (uint16_t)f["time"].number;
            sc.files.push_back(e);
        }
        manifest->cases.push_back(sc);
    }
    return !manifest->cases.empty();
}

const SampleFileEntry *SampleCase::File(const std::string &name) const
{
    for (const SampleFileEntry &f : files)
        if (f.name == name) return &f;
    return nullptr;
}

const SampleCase *SampleManifest::Case(const std::string &id) const
{
    for (const SampleCase &c : cases)
        if (c.id == id) return &c;
    return nullptr;
}

// When several cases open the same cabinet, the first in manifest order is returned.
const SampleCase *SampleManifest::Opening(const std::string &cabinet) const
{
    for (const SampleCase &c : cases)
        if (c.open == cabinet) return &c;
    return nullptr;
}
