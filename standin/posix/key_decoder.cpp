// The key decoder: plain bytes pass, DEL becomes the PC's backspace, ESC
// sequences and UTF-8 are taken apart here. A lone ESC is the ESC key once
// the caller says no more bytes came (the keyboard waits 50 ms for them).
#include "standin/posix/key_decoder.h"

#include "standin/posix/code_page.h"

namespace KeyDecoder {
namespace {

// PC scan codes of the letter keys, a to z.
constexpr uint8_t LetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// The scan code of an ALT combination, 0 when it has none.
uint8_t AltScan(uint8_t c) {
    if (c >= 'a' && c <= 'z') return LetterScan[c - 'a'];
    if (c >= 'A' && c <= 'Z') return LetterScan[c - 'A'];
    if (c >= '1' && c <= '9') return static_cast<uint8_t>(120 + (c - '1'));
    if (c == '0') return 129;
    if (c == '-') return 130;
    if (c == '=') return 131;
    if (c == '[') return 26;
    if (c == ']') return 27;
    return 0;
}

// The scan code of a cursor or function key sequence's final byte (and
// its first number, for the "~" form); 0 when unknown.
uint8_t SequenceScan(uint8_t final, int number) {
    switch (final) {
    case 'A': return 72;  // up
    case 'B': return 80;  // down
    case 'C': return 77;  // right
    case 'D': return 75;  // left
    case 'E': return 76;  // keypad 5
    case 'H': return 71;  // Home
    case 'F': return 79;  // End
    case 'P': return 59;  // F1-F4
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;
    case 'Z': return 15;  // shift-Tab
    case '~':
        switch (number) {
        case 1: case 7: return 71;
        case 2: return 82;  // Ins
        case 3: return 83;  // Del
        case 4: case 8: return 79;
        case 5: return 73;  // PgUp
        case 6: return 81;  // PgDn
        case 11: case 12: case 13: case 14: case 15: return static_cast<uint8_t>(59 + number - 11);
        case 17: case 18: case 19: case 20: case 21: return static_cast<uint8_t>(64 + number - 17);
        case 23: return 133;  // F11
        case 24: return 134;  // F12
        default: return 0;
        }
    default: return 0;
    }
}

void Extended(uint8_t scan, uint8_t out[2], int& outCount) {
    if (scan) {
        out[0] = 0;
        out[1] = scan;
        outCount = 2;
    } else {
        outCount = 0;
    }
}

int DecodeUtf8(const uint8_t* b, int count, bool timedOut, uint8_t out[2], int& outCount) {
    outCount = 0;
    int len = b[0] >= 0xF0 ? 4 : b[0] >= 0xE0 ? 3 : b[0] >= 0xC0 ? 2 : 1;
    if (len == 1) return 1;  // a stray continuation byte
    if (count < len) return timedOut ? count : 0;
    uint32_t u = b[0] & (0x3F >> (len - 1));
    for (int i = 1; i < len; ++i) {
        if ((b[i] & 0xC0) != 0x80) return i;  // broken: drop what came so far
        u = (u << 6) | (b[i] & 0x3F);
    }
    int c = CodePage437::FromUnicode(u);
    if (c >= 0) {
        out[0] = static_cast<uint8_t>(c);
        outCount = 1;
    }
    return len;
}

int DecodeSequence(const uint8_t* b, int count, bool timedOut, uint8_t out[2], int& outCount) {
    // b[0] ESC, b[1] '[' or 'O'.
    int i = 2;
    if (b[1] == '[' && count > 2 && b[2] == '[') {  // Linux console F1-F5
        if (count < 4) {
            if (!timedOut) return 0;
            Extended(AltScan('['), out, outCount);
            return 2;
        }
        uint8_t f = b[3];
        Extended(f >= 'A' && f <= 'E' ? static_cast<uint8_t>(59 + f - 'A') : 0, out, outCount);
        return 4;
    }
    // Only the first number matters; modifiers after ";" (shift, ALT,
    // CTRL) are ignored, as the PC's plain key is what the door knows.
    int number = 0;
    bool firstNumber = true;
    while (i < count && b[i] >= 0x20 && b[i] <= 0x3F) {
        if (b[i] == ';') firstNumber = false;
        else if (firstNumber && b[i] >= '0' && b[i] <= '9' && number < 100) number = number * 10 + (b[i] - '0');
        ++i;
    }
    if (i >= count) {
        if (!timedOut) return 0;
        // ESC [ or ESC O that went no further: ALT with that key.
        Extended(AltScan(b[1]), out, outCount);
        return 2;
    }
    uint8_t final = b[i];
    if (final < 0x40 || final > 0x7E) {  // not a sequence after all
        Extended(AltScan(b[1]), out, outCount);
        return 2;
    }
    Extended(SequenceScan(final, number), out, outCount);
    return i + 1;
}

}  // namespace

int DecodeKey(const uint8_t* b, int count, bool timedOut, uint8_t out[2], int& outCount) {
    outCount = 0;
    if (count <= 0) return 0;
    if (b[0] != 0x1B) {
        if (b[0] >= 0x80) return DecodeUtf8(b, count, timedOut, out, outCount);
        // Terminals send DEL for the backspace key; the PC sends BS.
        out[0] = b[0] == 0x7F ? 0x08 : b[0];
        outCount = 1;
        return 1;
    }
    if (count == 1) {
        if (!timedOut) return 0;
        out[0] = 0x1B;
        outCount = 1;
        return 1;
    }
    uint8_t c = b[1];
    if (c == '[' || c == 'O') return DecodeSequence(b, count, timedOut, out, outCount);
    uint8_t scan = AltScan(c);
    if (scan) {
        Extended(scan, out, outCount);
        return 2;
    }
    // ESC before something with no ALT form: the ESC key, then that byte.
    out[0] = 0x1B;
    outCount = 1;
    return 1;
}

}  // namespace KeyDecoder
