// Dialog template byte work: the walk that measures a classic (not extended)
// dialog template, and the rewrite of its font block. Portable: no Windows
// header, so that it is unit-tested natively as well.
#ifndef WIZARD_TEMPLATE_FONT_H
#define WIZARD_TEMPLATE_FONT_H

#include <stdint.h>

#define TEMPLATE_DS_SETFONT 0x40u
#define TEMPLATE_SPARE 64u // room for a longer face name
#define TEMPLATE_FACE_UNITS 32u // UTF-16 units of a face name, zero included

// A page's dialog template copied into memory it may grow in.
struct PageTemplate {
    uint8_t *data;     // the copy (on Windows: a fixed global block, its handle)
    uint32_t size;     // the template's current size in bytes
    uint32_t capacity; // bytes available at data
};

// The template's size in bytes (from its first byte to the end of the last
// item's creation data), or 0 when it does not fit in `available` bytes.
uint32_t TemplateSize(const uint8_t *dialog, uint32_t available);

// Replaces the font block with `face` at `pointSize`; returns false, changing
// nothing, when the template's size is 0 or the result would not fit its
// capacity.
bool SetTemplateFont(PageTemplate *page, const char *face, int pointSize);

// Converts a face name to UTF-16 with the system's ANSI code page into at
// most `room` units, the terminating zero included (a longer name is cut);
// returns the number of units written, zero included. Provided by the
// platform side (the wizard on Windows, the tests natively).
uint32_t FaceToUnits(const char *face, uint16_t *units, uint32_t room);

#endif
