// libFuzzer target for the dialog-template walk and the font rewrite: any
// bytes as a template, any face name, any room behind it. The walk must stay
// inside the bytes it is given, and a rewrite that succeeds must leave a
// template whose walk gives exactly its new size, within its capacity.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "template_font.h"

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    // First byte: face name length (0..63); second: spare room (0..127).
    size_t faceLength = data[0] & 63, spare = data[1] & 127;
    data += 2, size -= 2;
    if (faceLength > size) faceLength = size;
    char face[64];
    for (size_t i = 0; i < faceLength; i++) face[i] = (char)(data[i] ? data[i] : 'A');
    face[faceLength] = 0;
    data += faceLength, size -= faceLength;

    // Exact-size copies, so that ASan sees any read past the template.
    uint8_t *walk = (uint8_t *)malloc(size ? size : 1);
    memcpy(walk, data, size);
    uint32_t measured = TemplateSize(walk, (uint32_t)size);
    if (measured > size) abort();
    free(walk);

    PageTemplate page;
    page.capacity = (uint32_t)(size + spare);
    page.data = (uint8_t *)malloc(page.capacity ? page.capacity : 1);
    memcpy(page.data, data, size);
    page.size = measured;
    uint32_t before = page.size;
    if (SetTemplateFont(&page, face, 8)) {
        if (page.size > page.capacity) abort();
        if (TemplateSize(page.data, page.size) != page.size) abort();
    } else if (page.size != before) {
        abort();
    }
    free(page.data);
    return 0;
}
