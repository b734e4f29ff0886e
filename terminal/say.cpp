// The pipe-code grammar of the Win32 and OS/2 builds: codes 0-31 (a pair
// is a number in the text-to-number syntax), "cr" for a line end, and the
// pairs of characters 14 and 15 around a literal stretch. Plain runs go
// out with one SendRaw each.
#include "base/text.h"
#include "terminal/output.h"
#include "terminal/pipecode.h"

void Say(const Text& text) {
    OutputGuard guard;
    Text pending;
    bool literal = false;
    auto send = [&] {
        if (!pending.Empty()) SendRaw(pending);
        pending = Text();
    };
    int n = text.Length();
    for (int i = 0; i < n; ++i) {
        char c = text.At(i);
        if (c == '|' && n - i - 1 >= 2) {
            char a = text.At(i + 1), b = text.At(i + 2);
            int32_t value;
            if (a == 14 && b == 15) { literal = true; i += 2; continue; }
            if (a == 15 && b == 14) { literal = false; i += 2; continue; }
            if (!literal && PipePairNumber(a, b, value) && value >= 0 && value <= 31) {
                send();
                PipeColourCode(value);
                i += 2;
                continue;
            }
            if (!literal && a == 'c' && b == 'r') {
                send();
                NewLine();
                i += 2;
                continue;
            }
        }
        pending += c;
    }
    send();
}
