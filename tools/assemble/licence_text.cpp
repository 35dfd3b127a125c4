// Making a licence from a plain text.
#include "licence_text.h"

#include <stdio.h>

#include "layout.h"

// Builds the licence in one pass over the text, then brings it up to its fixed length. Line and
// column are tracked for the message about a refused byte, and column also shows whether the last
// line is still open. On refusal licence may hold a partial text, so use it only after true.
bool MakeLicence(const std::vector<uint8_t> &text, std::vector<uint8_t> &licence, std::string &info,
                 std::string &error)
{
    size_t start = text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF ? 3 : 0;
    licence.clear();
    int line = 1, column = 1, lines = 0;
    for (size_t i = start; i < text.size(); i++) {
        uint8_t c = text[i];
        if (c == '\r' || c == '\n') {
            // Skips the LF of a pair, which would otherwise count as a second, empty line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
            licence.push_back('\r');
            licence.push_back('\n');
            line++, column = 1, lines++;
            continue;
        }
        if (c == 0 || c >= 0x80) {
            char hex[8];
            snprintf(hex, sizeof hex, "0x%02X", c);
            error = std::string("the text has the byte ") + hex + " at line " + std::to_string(line) + ", column " +
                    std::to_string(column) + "; a licence holds 7-bit ASCII only, without zero bytes";
            return false;
        }
        licence.push_back(c);
        column++;
    }
    // A text already ended, or an empty one, has column 1 and gains no extra line.
    if (column > 1) {
        licence.push_back('\r');
        licence.push_back('\n');
        lines++;
    }
    if (licence.size() > LICENCE_LENGTH) {
        error = "the text takes " + std::to_string(licence.size()) + " bytes with CR LF line ends, " +
                std::to_string(licence.size() - LICENCE_LENGTH) + " more than the " +
                std::to_string(LICENCE_LENGTH) + " bytes of the licence";
        return false;
    }
    // With 3754 bytes to fill, a text of 3701 leaves 53: one space, then 26 empty lines. An empty
    // text leaves an even count, so the insert before the last CR LF is not reached without one.
    size_t padding = LICENCE_LENGTH - licence.size();
    // Every line ends in two bytes, so an odd count leaves text behind, and
    // its last line takes the one space.
    if (padding % 2) licence.insert(licence.end() - 2, ' ');
    while (licence.size() < LICENCE_LENGTH) licence.insert(licence.end(), {'\r', '\n'});
    info = "licence " + std::to_string(LICENCE_LENGTH) + " bytes: " + std::to_string(lines) + " lines of text, " +
           std::to_string(padding) + " bytes of padding";
    return true;
}
