// The template walk and the font rewrite on dialog template bytes. Expected
// templates are built independently: a rewritten template must equal, byte
// for byte, the template built with the new font in the first place.
#include "res/resource.h"
#include "wizard/template_font.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

// Face names are converted as Latin-1 here; the wizard uses the ANSI code
// page on Windows.
uint32_t FaceToUnits(const char *face, uint16_t *units, uint32_t room)
{
    uint32_t n = 0;
    while (face[n] && n + 1 < room) {
        units[n] = (unsigned char)face[n];
        n++;
    }
    units[n] = 0;
    return n + 1;
}

namespace {

struct Item {
    std::string text;
    uint16_t id;
    std::vector<uint8_t> creation; // creation data after its length word
};

struct Builder {
    std::vector<uint8_t> b;
    void Word(uint32_t w) { b.push_back(w & 0xFF); b.push_back((w >> 8) & 0xFF); }
    void Dword(uint32_t d) { Word(d & 0xFFFF); Word(d >> 16); }
    void Text(const std::string &s) { for (unsigned char c : s) Word(c); Word(0); }
    void Align() { while (b.size() % 4) b.push_back(0); }
};

// A classic template: menu none, class as given (empty: default), a title,
// the font block when face is not null, then the items (static class number,
// text string, creation data).
std::vector<uint8_t> Build(bool setFont, const char *face, uint16_t points, const std::vector<Item> &items,
                           const std::string &title = "", bool classByNumber = false)
{
    Builder t;
    t.Dword(0x50C80000u | (setFont ? TEMPLATE_DS_SETFONT : 0)); // style
    t.Dword(0);                                                  // extended style
    t.Word((uint32_t)items.size());
    t.Word(0); t.Word(0); t.Word(264); t.Word(162);
    t.Word(0); // menu: none
    if (classByNumber) { t.Word(0xFFFF); t.Word(0x8002); } else t.Word(0);
    t.Text(title);
    if (setFont) { t.Word(points); t.Text(face); }
    for (const Item &item : items) {
        t.Align();
        t.Dword(0x50000000u); t.Dword(0);
        t.Word(8); t.Word(8); t.Word(100); t.Word(10);
        t.Word(item.id);
        t.Word(0xFFFF); t.Word(0x0082); // STATIC
        t.Text(item.text);
        t.Word((uint32_t)item.creation.size());
        t.b.insert(t.b.end(), item.creation.begin(), item.creation.end());
    }
    return t.b;
}

const std::vector<Item> kItems = {
    {"Welcome to Scrivlet Setup!", 0xFFFF, {}},
    {"#101", 0xFFFF, {}},
    {"x", IDC_AGREE, {1, 2, 3}},
};

struct Rewritten {
    std::vector<uint8_t> bytes;
    bool ok;
};

// Copies `source` into a block with the spare bytes, rewrites the font and
// returns the template's bytes as its new size gives them.
Rewritten Rewrite(const std::vector<uint8_t> &source, const char *face, int points, uint32_t spare = TEMPLATE_SPARE)
{
    std::vector<uint8_t> block(source.size() + spare, 0);
    memcpy(block.data(), source.data(), source.size());
    PageTemplate page = {block.data(), (uint32_t)source.size(), (uint32_t)block.size()};
    bool ok = SetTemplateFont(&page, face, points);
    return {std::vector<uint8_t>(block.begin(), block.begin() + page.size), ok};
}

TEST(TemplateSize, MeasuresToTheEndOfTheLastItemAndRefusesEveryTruncation)
{
    struct Case { const char *name; std::vector<uint8_t> t; };
    const Case cases[] = {
        {"font and items", Build(true, "MS Sans Serif", 8, kItems, "Title")},
        {"no font", Build(false, 0, 0, kItems)},
        {"no items", Build(true, "MS Sans Serif", 8, {})},
        {"class by number, no font, no items", Build(false, 0, 0, {}, "T", true)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t size = (uint32_t)c.t.size();
        std::vector<uint8_t> padded = c.t;
        padded.resize(size + 16, 0xAB); // bytes behind the template do not count
        EXPECT_EQ(TemplateSize(padded.data(), (uint32_t)padded.size()), size);
        for (uint32_t n = 0; n < size; n++)
            ASSERT_EQ(TemplateSize(c.t.data(), n), 0u) << "available " << n;
    }
}

TEST(SetTemplateFont, GivesTheTemplateBuiltWithTheNewFont)
{
    struct Case {
        const char *name;
        bool hadFont;
        const char *oldFace;
        const char *newFace;
        const std::vector<Item> *items;
    };
    const std::vector<Item> none;
    const Case cases[] = {
        {"shorter face, items", true, "MS Sans Serif", "Tahoma", &kItems},
        {"longer face, items", true, "MS Sans Serif", "Microsoft Sans Serif Condensed", &kItems},
        {"same length", true, "MS Sans Serif", "MS Shell Dlg2", &kItems},
        {"no font block before", false, 0, "Tahoma", &kItems},
        {"shorter face, no items", true, "MS Sans Serif", "Tahoma", &none},
        {"no font block, no items", false, 0, "System", &none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> before = Build(c.hadFont, c.oldFace, 8, *c.items, "Scrivlet Setup");
        Rewritten after = Rewrite(before, c.newFace, 9);
        ASSERT_TRUE(after.ok);
        EXPECT_EQ(after.bytes, Build(true, c.newFace, 9, *c.items, "Scrivlet Setup"));
        EXPECT_EQ(TemplateSize(after.bytes.data(), (uint32_t)after.bytes.size()), after.bytes.size());
    }
}

TEST(SetTemplateFont, CutsAFaceNameToThirtyOneCharacters)
{
    std::string longFace(40, 'F');
    Rewritten after = Rewrite(Build(true, "MS Sans Serif", 8, kItems), longFace.c_str(), 8);
    ASSERT_TRUE(after.ok);
    EXPECT_EQ(after.bytes, Build(true, longFace.substr(0, 31).c_str(), 8, kItems));
}

TEST(SetTemplateFont, RefusesAnEmptyTemplateOrOneWithoutRoomAndChangesNothing)
{
    std::vector<uint8_t> source = Build(true, "MS Sans Serif", 8, kItems);
    std::vector<uint8_t> block = source;
    PageTemplate empty = {block.data(), 0, (uint32_t)block.size()};
    EXPECT_FALSE(SetTemplateFont(&empty, "Tahoma", 8));
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(block, source);

    // Growing from no font block to a 31-character face needs more than the
    // bytes available here.
    std::vector<uint8_t> bare = Build(false, 0, 0, kItems);
    Rewritten tight = Rewrite(bare, std::string(31, 'G').c_str(), 8, 16);
    EXPECT_FALSE(tight.ok);
    EXPECT_EQ(tight.bytes, bare);
}

// The six page templates of the setup: the walk measures each to its last
// byte, and the rewrite keeps every item byte for byte behind the new font.
TEST(SetTemplateFont, KeepsTheItemsOfTheSetupsOwnTemplates)
{
    for (const char *name : {"IDD_WELCOME", "IDD_LICENCE", "IDD_DESTINATION", "IDD_OPTIONS", "IDD_COPY", "IDD_FINISH"}) {
        SCOPED_TRACE(name);
        std::string path = std::string(DIALOG_DIR) + "/" + name + ".bin";
        FILE *file = fopen(path.c_str(), "rb");
        ASSERT_TRUE(file) << path;
        std::vector<uint8_t> source(4096);
        source.resize(fread(source.data(), 1, source.size(), file));
        fclose(file);
        ASSERT_EQ(TemplateSize(source.data(), (uint32_t)source.size()), source.size());

        // "MS Sans Serif" with its zero: 28 bytes after the point size; the
        // template has no title, so the block starts at 24.
        const uint32_t oldItems = (24 + 2 + 28 + 3) & ~3u;
        const uint32_t newItems = (24 + 2 + 14 + 3) & ~3u; // "Tahoma"
        Rewritten after = Rewrite(source, "Tahoma", 8);
        ASSERT_TRUE(after.ok);
        ASSERT_EQ(after.bytes.size(), source.size() - (oldItems - newItems));
        EXPECT_EQ(TemplateSize(after.bytes.data(), (uint32_t)after.bytes.size()), after.bytes.size());
        EXPECT_TRUE(std::equal(source.begin() + oldItems, source.end(), after.bytes.begin() + newItems));
        EXPECT_TRUE(std::equal(source.begin(), source.begin() + 24, after.bytes.begin()));
    }
}

} // namespace
