/*
 * Converts between code page 437 bytes and Unicode through fixed tables, the upper one serving
 * both directions.
 */
#include "standin/posix/code_page.h"

namespace CodePage437 {
namespace {

constexpr char16_t LowGlyphs[] = u" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr char16_t HighGlyphs[] =
    u"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    u"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    u"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
// 32 glyphs and the terminating zero: a lost glyph would shift those after it.
static_assert(sizeof(LowGlyphs) / sizeof(char16_t) == 33);
static_assert(sizeof(HighGlyphs) / sizeof(char16_t) == 129);

}  // namespace

char16_t Glyph(uint8_t c) {
    if (c < 0x20) return LowGlyphs[c];
    if (c == 0x7F) return u'⌂';
    if (c >= 0x80) return HighGlyphs[c - 0x80];
    return c;
}

int FromUnicode(uint32_t u) {
    // Searches the upper half only: U+00C7 gives 80h, but 'A' and ☺ give -1.
    for (int c = 0x80; c < 0x100; ++c)
        if (HighGlyphs[c - 0x80] == u) return c;
    return -1;
}

}  // namespace CodePage437
