// The pieces of the pipe-code grammar every build shares.
#include "terminal/pipecode.h"

#include "base/text.h"
#include "terminal/output.h"

// The whole pair is the number, as TextToInt reads it.
bool PipePairNumber(char a, char b, int32_t& value) {
    char pair[2] = {a, b};
    Text t(pair, 2);
    // TextToInt gives 0 for anything that is no number; tell a real 0
    // ("00", " 0", "+0", "-0", "$0") from a failure.
    value = TextToInt(t);
    if (value != 0) return true;
    Text s = TrimLeft(t);
    if (s.Empty()) return false;
    int i = 0;
    if (s.At(0) == '$') i = 1;
    else if (s.At(0) == '+' || s.At(0) == '-') i = 1;
    if (i >= s.Length()) return false;
    for (; i < s.Length(); ++i)
        if (s.At(i) != '0') return false;
    return true;
}

void PipeColourCode(int32_t value) {
    if (value == 0) {
        SetBackground(0);
        SetForeground(7);
    } else if (value <= 15) {
        SetForeground(static_cast<uint8_t>(value));
    } else {
        SetBackground(static_cast<uint8_t>(value - 16));
    }
}

