// Measuring a dialog template and rewriting its font block.
//
// Classic template: an 18-byte header (style, extended style, item count,
// x, y, cx, cy), then menu, class and title, then the font block (point size
// and face name) when the style has DS_SETFONT; then the items, each aligned
// to 4 bytes: 18 bytes (style, extended style, x, y, cx, cy, id), class,
// text, and a creation-data length followed by that many bytes. Strings are
// UTF-16 and zero-terminated; a menu, class or text may instead be 0xFFFF
// followed by a 16-bit number.
#include "template_font.h"
#include <string.h>

static uint32_t ReadWord(const uint8_t *p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }

static uint32_t ReadDword(const uint8_t *p) { return ReadWord(p) | (ReadWord(p + 2) << 16); }

static uint32_t AlignDword(uint32_t offset) { return (offset + 3) & ~3u; }

// Skips a zero-terminated UTF-16 string at `offset`; 0 when it runs past `end`.
static uint32_t SkipString(const uint8_t *d, uint32_t offset, uint32_t end)
{
    for (;;) {
        if (offset + 2 > end)
            return 0;
        uint32_t unit = ReadWord(d + offset);
        offset += 2;
        if (unit == 0)
            return offset;
    }
}

// Skips a string or an 0xFFFF-prefixed number.
static uint32_t SkipNameOrNumber(const uint8_t *d, uint32_t offset, uint32_t end)
{
    if (offset + 2 > end)
        return 0;
    if (ReadWord(d + offset) == 0xFFFF)
        return offset + 4 <= end ? offset + 4 : 0;
    return SkipString(d, offset, end);
}

// Offset just after the title, or 0.
static uint32_t TitleEnd(const uint8_t *d, uint32_t end)
{
    if (end < 18)
        return 0;
    uint32_t offset = SkipNameOrNumber(d, 18, end); // menu
    if (offset)
        offset = SkipNameOrNumber(d, offset, end); // class
    if (offset)
        offset = SkipString(d, offset, end); // title
    return offset;
}

uint32_t TemplateSize(const uint8_t *d, uint32_t available)
{
    uint32_t offset = TitleEnd(d, available);
    if (!offset)
        return 0;
    if (ReadDword(d) & TEMPLATE_DS_SETFONT) {
        if (offset + 2 > available)
            return 0;
        offset = SkipString(d, offset + 2, available);
        if (!offset)
            return 0;
    }
    uint32_t items = ReadWord(d + 8);
    for (uint32_t i = 0; i < items; i++) {
        offset = AlignDword(offset) + 18;
        if (offset > available)
            return 0;
        offset = SkipNameOrNumber(d, offset, available); // class
        if (offset)
            offset = SkipNameOrNumber(d, offset, available); // text
        if (!offset || offset + 2 > available)
            return 0;
        offset += 2 + ReadWord(d + offset); // creation data
        if (offset > available)
            return 0;
    }
    return offset;
}

bool SetTemplateFont(PageTemplate *page, const char *face, int pointSize)
{
    if (page->size == 0)
        return false;
    uint8_t *d = page->data;
    uint32_t titleEnd = TitleEnd(d, page->size);
    if (!titleEnd)
        return false;
    uint32_t style = ReadDword(d);
    bool hadFont = (style & TEMPLATE_DS_SETFONT) != 0;

    uint16_t units[TEMPLATE_FACE_UNITS];
    uint32_t count = FaceToUnits(face, units, TEMPLATE_FACE_UNITS);
    if (count == 0) { // nothing converted: an empty face name
        units[0] = 0;
        count = 1;
    }
    uint32_t newBlock = 2 + 2 * count;
    uint32_t oldBlock = 0;
    if (hadFont) {
        uint32_t faceEnd = titleEnd + 2 <= page->size ? SkipString(d, titleEnd + 2, page->size) : 0;
        if (!faceEnd)
            return false;
        oldBlock = faceEnd - titleEnd;
    }
    uint32_t oldItems = AlignDword(titleEnd + oldBlock);
    uint32_t newItems = AlignDword(titleEnd + newBlock);
    uint32_t items = ReadWord(d + 8);
    // Without items the template ends with the font block itself.
    uint32_t newSize = items ? page->size + newItems - oldItems : titleEnd + newBlock;
    // The template grows into its spare bytes; it must not outgrow them.
    if (newItems > page->capacity || newSize > page->capacity)
        return false;

    style |= TEMPLATE_DS_SETFONT;
    d[0] = (uint8_t)style;
    d[1] = (uint8_t)(style >> 8);
    d[2] = (uint8_t)(style >> 16);
    d[3] = (uint8_t)(style >> 24);
    if (oldBlock != newBlock && items != 0 && page->size > oldItems)
        memmove(d + newItems, d + oldItems, page->size - oldItems);
    d[titleEnd] = (uint8_t)pointSize;
    d[titleEnd + 1] = (uint8_t)(pointSize >> 8);
    for (uint32_t i = 0; i < count; i++) {
        d[titleEnd + 2 + 2 * i] = (uint8_t)units[i];
        d[titleEnd + 3 + 2 * i] = (uint8_t)(units[i] >> 8);
    }
    // Bytes between the new face name and the first item stay zero.
    for (uint32_t p = titleEnd + newBlock; p < newItems; p++)
        d[p] = 0;
    page->size = newSize;
    return true;
}
