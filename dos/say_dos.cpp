// The DOS build's pipe-code grammar: one SendRaw per character, "CR" in
// capitals, codes 1-23 only (every other number consumed without effect),
// and a bar with a single digit ending the text is a code too.
#include "base/text.h"
#include "terminal/output.h"
#include "terminal/pipecode.h"

void Say(const Text& text) {
    OutputGuard guard;
    int n = text.Length();
    for (int i = 0; i < n; ++i) {
        char c = text.At(i);
        int left = n - i - 1;
        if (c == '|' && left >= 1) {
            char a = text.At(i + 1);
            if (left == 1) {
                if (a >= '0' && a <= '9') {
                    int32_t value = a - '0';
                    if (value >= 1) PipeColourCode(value);
                    i += 1;
                    continue;
                }
            } else {
                char b = text.At(i + 2);
                int32_t value;
                if (PipePairNumber(a, b, value)) {
                    if (value >= 1 && value <= 23) PipeColourCode(value);
                    i += 2;
                    continue;
                }
                if (a == 'C' && b == 'R') {
                    NewLine();
                    i += 2;
                    continue;
                }
            }
        }
        SendRaw(Text(&c, 1));
    }
}
