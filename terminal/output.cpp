// Output to the caller and the local console. Plain text goes to the port
// and through the local mirror; colour, clear and cursor changes act on
// the local console directly and reach the caller as ANSI only with Ansi.
#include "terminal/output.h"

#include "buildinfo.h"
#include "port/console.h"
#include "port/mirror.h"
#include "port/port.h"
#include "record/session.h"

namespace {

bool SendsAnsi() { return Session.Ansi && !Session.Local; }

// ANSI colour digit of a PC colour 0-7: red and blue bits exchanged.
char AnsiDigit(uint8_t colour) {
    static const char digits[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
    return digits[colour & 7];
}

void ToConsole(const Text& text) {
    if (Build::PlainWithoutAnsi && !Session.Ansi)
        ConsoleWrite(text);
    else
        LocalMirror(text);
}

}  // namespace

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

int CursorColumn() {
    OutputGuard guard;
    return ConsoleColumn();
}

void SayLn(const Text& text) {
    OutputGuard guard;
    Say(text);
    NewLine();
}

void SetForeground(uint8_t colour) {
    OutputGuard guard;
    if (Build::PlainWithoutAnsi && !Session.Ansi) return;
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
    if (Build::PlainWithoutAnsi && !Session.Ansi) return;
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
    if (Build::PlainWithoutAnsi && !Session.Ansi) return;
    if (Build::GotoSparesStatusRow && Session.StatusBarOn && row > 24) row = 24;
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
