// Output to the caller and the local console. Plain text goes to the port
// and through the local mirror; colour, clear and cursor changes act on
// the local console directly and reach the caller as ANSI only with Ansi.
#include "terminal/output.h"

#include <mutex>

#include "buildinfo.h"
#include "port/console.h"
#include "port/mirror.h"
#include "port/port.h"
#include "record/session.h"

namespace {

// Never destroyed: the monitor thread may still be writing while the main
// thread runs the exit routines.
std::recursive_mutex& Lock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

bool SendsAnsi() { return Session.Ansi && !Session.Local; }

// ANSI colour digit of a PC colour 0-7: red and blue bits exchanged.
char AnsiDigit(uint8_t colour) {
    static const char digits[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
    return digits[colour & 7];
}

void ToConsole(const Text& text) {
    // The DOS build draws plain text straight on the console when the
    // caller takes no ANSI; every other build always reads it as a terminal.
    if (Build::Dos && !Session.Ansi)
        ConsoleWrite(text);
    else
        LocalMirror(text);
}

}  // namespace

void OutputLockAcquire() { Lock().lock(); }
void OutputLockRelease() { Lock().unlock(); }

void SendRaw(const Text& text) {
    OutputGuard guard;
    if (!Session.Local) PortWrite(text);
    ToConsole(text);
}

void NewLine() {
    OutputGuard guard;
    Text crlf("\r\n");
    if (!Session.Local) PortWrite(crlf);
    ToConsole(crlf);
}

namespace {

// A pipe pair that makes a colour code: the whole pair is a number in the
// text-to-number syntax.
bool PairNumber(char a, char b, int32_t& value) {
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

void ColourCode(int32_t value) {
    if (value == 0) {
        SetBackground(0);
        SetForeground(7);
    } else if (value <= 15) {
        SetForeground(static_cast<uint8_t>(value));
    } else {
        SetBackground(static_cast<uint8_t>(value - 16));
    }
}

void SayFull(const Text& text) {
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
            if (!literal && PairNumber(a, b, value) && value >= 0 && value <= 31) {
                send();
                ColourCode(value);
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

// The DOS build's grammar: one SendRaw per character, "CR" in capitals,
// codes 1-23 only (every other number consumed without effect), and a bar
// with a single digit ending the text is a code too.
void SayDos(const Text& text) {
    int n = text.Length();
    for (int i = 0; i < n; ++i) {
        char c = text.At(i);
        int left = n - i - 1;
        if (c == '|' && left >= 1) {
            char a = text.At(i + 1);
            if (left == 1) {
                if (a >= '0' && a <= '9') {
                    int32_t value = a - '0';
                    if (value >= 1) ColourCode(value);
                    i += 1;
                    continue;
                }
            } else {
                char b = text.At(i + 2);
                int32_t value;
                if (PairNumber(a, b, value)) {
                    if (value >= 1 && value <= 23) ColourCode(value);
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

}  // namespace

void Say(const Text& text) {
    OutputGuard guard;
    if (Build::Dos)
        SayDos(text);
    else
        SayFull(text);
}

void SayLn(const Text& text) {
    OutputGuard guard;
    Say(text);
    NewLine();
}

void SetForeground(uint8_t colour) {
    OutputGuard guard;
    if (Build::Dos && !Session.Ansi) return;
    // Bright backgrounds (8-15) have no sequence of their own; the caller
    // is kept on the background of their low three bits, as SetBackground
    // sent it.
    uint8_t background = CurrentBackground & 7;
    Text seq("\x1b[");
    if (background == 0 || colour >= 8) {
        seq += colour >= 8 ? "1;3" : "0;3";
        seq += AnsiDigit(colour);
        seq += 'm';
    } else {
        seq += "0;3";
        seq += AnsiDigit(colour);
        seq += ";4";
        seq += AnsiDigit(background);
        seq += 'm';
    }
    ConsoleSetForeground(colour);
    CurrentForeground = colour;
    if (SendsAnsi()) PortWrite(seq);
}

void SetBackground(uint8_t colour) {
    OutputGuard guard;
    if (Build::Dos && !Session.Ansi) return;
    // Backgrounds 8-15 (pipe codes 24-31) have no sequence of their own:
    // the caller gets the background of their low three bits, always a
    // complete sequence, while the local console shows the bright one.
    Text seq("\x1b[4");
    seq += AnsiDigit(colour);
    seq += 'm';
    ConsoleSetBackground(colour);
    CurrentBackground = colour;
    if (SendsAnsi()) PortWrite(seq);
}

void SetColours(uint8_t foreground, uint8_t background) {
    OutputGuard guard;
    SetForeground(foreground);
    SetBackground(background);
}

void ClearScreen() {
    OutputGuard guard;
    if (!Session.Ansi) {
        NewLine();
        return;
    }
    // ANSI-BBS terminals home the cursor on the clear; xterm-type ones
    // (PuTTY, xterm, most telnet clients) leave it where it was.
    if (!Session.Local) PortWrite(Text("\x1b[2J\x1b[H"));
    ConsoleClearWindow();
}

void GotoXY(uint8_t column, uint8_t row) {
    OutputGuard guard;
    if (Build::Dos && !Session.Ansi) return;
    if (!Build::Dos && Session.StatusBarOn && row > 24) row = 24;
    ConsoleGotoXY(column, row);
    if (SendsAnsi()) {
        Text seq("\x1b[");
        seq += IntToText(row);
        seq += ';';
        seq += IntToText(column);
        seq += 'H';
        PortWrite(seq);
    }
}
