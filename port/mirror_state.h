// The mirror's own record and the pieces of its reader (port/mirror.cpp)
// kept apart from it. Not for callers of the mirror (they use mirror.h).
#pragma once
#include <cstdint>
#include "base/text.h"

enum class MirrorMode : uint8_t { Text, Escape, ControlSequence, CharacterSet };

struct MirrorState {
    MirrorMode State = MirrorMode::Text;
    // Bytes since ESC "[" (or ESC "(" / ESC ")"); the final is not kept.
    Text Params;
    int32_t Values[4] = {0, 0, 0, 0};
    // One slot shared by ESC 7, "s" and "J", as the terminals this copies.
    uint8_t SavedColumn = 0, SavedRow = 0;
    uint8_t SavedAttribute = 0;
    uint8_t SgrForeground = 7;  // 0-15
    uint8_t SgrBackground = 0;  // 0-7
    bool SgrBold = false;
    bool LineDrawing = false;
    bool TabStops[81] = {};  // index = column 1-80
    // Characters accepted in the Text state and not yet drawn. Every fed
    // text is at most 255 bytes and this is drawn at the end of each call,
    // so it cannot overflow.
    Text Pending;
};

extern MirrorState Mirror;

// Params appended with the 255-byte limit; bytes beyond it are dropped.
inline void CollectParam(uint8_t b) { Mirror.Params += static_cast<char>(b); }

// The number of the whole of Params.
int32_t ParamsNumber();
// Params split at its first ";": the number before it and the number of
// the rest. Without a ";" the first is 0 and the second is the number of
// the whole, and false is returned.
bool ParamsPair(int32_t& first, int32_t& second);
// SGR over Params: every value in order, the console colours set after.
// The DOS build keeps the caller's colour pair out of it.
void SgrSequence(bool storeCallerColours);
