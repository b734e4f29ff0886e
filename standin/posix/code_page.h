// Code page 437, the PC's character set, as Unicode: how the screen shows
// a cell's character byte on a UTF-8 terminal, and which byte a character
// typed there is.
#pragma once
#include <cstdint>

namespace CodePage437 {

// The glyph of a byte. The control range shows the PC's glyphs, as a
// character written straight into text memory does.
char16_t Glyph(uint8_t c);
// The byte (80h to FFh) of a character outside ASCII; -1 when the code
// page has none.
int FromUnicode(uint32_t u);

}  // namespace CodePage437
