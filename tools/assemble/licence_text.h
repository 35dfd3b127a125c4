// A licence made from a plain text, so that any text editor's file can
// become the setup's licence.
#ifndef TOOLS_ASSEMBLE_LICENCE_TEXT_H
#define TOOLS_ASSEMBLE_LICENCE_TEXT_H

#include <stdint.h>
#include <string>
#include <vector>

// The licence text of exactly LICENCE_LENGTH bytes for text: a UTF-8 byte
// order mark at its start dropped, every line end (CR LF, LF or a lone CR)
// made CR LF, the last line ended, then padded with empty lines (and, for
// an odd count, one space at the end of the last line), which the licence
// page shows as blank space below the text. Refused, with the line and
// column or by how much: a byte beyond 7-bit ASCII, a zero byte, a text
// too long. info: what was made.
bool MakeLicence(const std::vector<uint8_t> &text, std::vector<uint8_t> &licence, std::string &info,
                 std::string &error);

#endif
