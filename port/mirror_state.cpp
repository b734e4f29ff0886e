// The mirror's record and the pieces of its reader kept apart from it: the
// SGR table and the parameter readers (the reader itself is
// port/mirror.cpp).
#include "platform/screen.h"
#include "port/colours.h"
#include "port/console.h"
#include "port/mirror_state.h"

MirrorState Mirror;
uint8_t CurrentForeground = 7;
uint8_t CurrentBackground = 0;

namespace {

void SgrValue(int32_t value) {
    static constexpr uint8_t FromAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (value == 0) {
        Mirror.SgrBold = false;
        Mirror.SgrBackground = 0;
        Mirror.SgrForeground = 7;
    } else if (value == 1) {
        Mirror.SgrBold = true;
    } else if (value == 2) {
        Mirror.SgrBold = false;
    } else if (value == 4) {
        // Underline: a colour text screen shows it as blue.
        Mirror.SgrForeground = 1;
        Mirror.SgrBold = false;
    } else if (value == 7) {
        Mirror.SgrBackground = 7;
        if (Mirror.SgrForeground == 7) Mirror.SgrForeground = 0;
    } else if (value >= 30 && value <= 37) {
        Mirror.SgrForeground = FromAnsi[value - 30];
    } else if (value >= 40 && value <= 47) {
        Mirror.SgrBackground = FromAnsi[value - 40];
    }
    // Bold is the bright half of the PC colours; it stays in the colour
    // until a value sets a new one.
    if (Mirror.SgrBold) Mirror.SgrForeground |= 8;
}

}  // namespace

int32_t ParamsNumber() { return TextToInt(Mirror.Params); }

bool ParamsPair(int32_t& first, int32_t& second) {
    const Text& p = Mirror.Params;
    int semicolon = 0;
    while (semicolon < p.Len && p.Data[semicolon] != ';') ++semicolon;
    if (semicolon == p.Len) {
        first = 0;
        second = TextToInt(p);
        return false;
    }
    first = TextToInt(Text(p.Data, semicolon));
    second = TextToInt(Text(p.Data + semicolon + 1, p.Len - semicolon - 1));
    return true;
}

// Values are taken four at a time into the four slots and applied in
// order, so a longer list (ANSI art writes "0;1;33;44;5") still ends in the
// colours the caller's terminal shows, which applies every value.
void SgrSequence(bool storeCallerColours) {
    const Text& p = Mirror.Params;
    int slots = 0, start = 0;
    for (int i = 0; i <= p.Len; ++i) {
        if (i < p.Len && p.Data[i] != ';') continue;
        Mirror.Values[slots++] = TextToInt(Text(p.Data + start, i - start));
        start = i + 1;
        if (slots == 4 || i == p.Len) {
            for (int k = 0; k < slots; ++k) SgrValue(Mirror.Values[k]);
            slots = 0;
        }
    }
    // Nothing draws between the values, so setting the colours once at the
    // end leaves the console as setting them after each value would.
    if (storeCallerColours) {
        CurrentForeground = Mirror.SgrForeground;
        CurrentBackground = Mirror.SgrBackground;
    }
    ConsoleSetForeground(Mirror.SgrForeground);
    ConsoleSetBackground(Mirror.SgrBackground);
}

