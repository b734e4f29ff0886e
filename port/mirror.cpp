// The local screen mirror: everything the caller is sent is read here as
// an ANSI terminal would read it and drawn on the local console, so the
// sysop sees the caller's screen. One explicit state machine (Text,
// Escape, Control sequence, Character set) kept between calls, because a
// sequence may arrive split over two writes. It draws only through the
// console layer and sends nothing back to the caller. This is the Win32
// and OS/2 builds' interpreter; the DOS build links its own smaller one
// (dos/mirror_dos.cpp). Both share port/mirror_state.cpp.
#include "port/mirror.h"

#include "platform/screen.h"
#include "port/console.h"
#include "port/mirror_state.h"

namespace {

constexpr uint8_t Esc = 0x1B;

// VT100 special graphics letters (selected by SO) as code page 437 box
// characters; 0 where a letter has no box character.
constexpr auto LineDrawingGlyphs = [] {
    constexpr struct {
        unsigned char Letter;
        uint8_t Glyph;
    } Boxes[] = {{'j', 0xD9}, {'k', 0xBF}, {'l', 0xDA}, {'m', 0xC0}, {'n', 0xC5}, {'x', 0xB3},
                 {'q', 0xC4}, {'t', 0xC3}, {'u', 0xB4}, {'v', 0xC1}, {'w', 0xC2}, {'~', 0xFE}};
    struct { uint8_t Glyph[128]; } t{};
    for (const auto& box : Boxes) t.Glyph[box.Letter] = box.Glyph;
    return t;
}();

// What a byte does inside a control sequence.
enum class CsiByte : uint8_t { Collect, Drop, Final };

constexpr auto CsiClasses = [] {
    struct { CsiByte Of[256]; } t{};
    // Bytes that no sequence the door meets carries: an interrupted or
    // foreign sequence is thrown away rather than left to eat the text.
    for (const char* b = " \n\r!<=@LMh"; *b; ++b) t.Of[static_cast<uint8_t>(*b)] = CsiByte::Drop;
    for (const char* b = "ABCDGHJKPbcdfglmnrsu"; *b; ++b) t.Of[static_cast<uint8_t>(*b)] = CsiByte::Final;
    return t;
}();

void DrawPending() {
    if (Mirror.Pending.Empty()) return;
    ConsoleWrite(Mirror.Pending);
    Mirror.Pending.Len = 0;
}

// Positions from the caller's stream may be anything; the console ignores
// targets outside its window, so bring them inside first. Wide, because a
// move's count may be as large as a 32-bit number goes.
void PlaceClamped(int64_t column, int64_t row) {
    int64_t width = ConsoleWindowWidth(), height = ConsoleWindowHeight();
    if (column < 1) column = 1;
    if (column > width) column = width;
    if (row < 1) row = 1;
    if (row > height) row = height;
    ConsoleGotoXY(static_cast<int>(column), static_cast<int>(row));
}

void MoveClamped(int64_t columns, int64_t rows) {
    PlaceClamped(ConsoleColumn() + columns, ConsoleRow() + rows);
}

void SaveCursor() {
    Mirror.SavedColumn = static_cast<uint8_t>(ConsoleColumn());
    Mirror.SavedRow = static_cast<uint8_t>(ConsoleRow());
}

void RestoreCursor() { PlaceClamped(Mirror.SavedColumn, Mirror.SavedRow); }

// A TAB only moves the cursor: what it passes over stays on the screen.
void TabForward() {
    int column = ConsoleColumn() + 1;
    if (column > ScreenColumns) {
        column = ScreenColumns;
    } else {
        while (column < ScreenColumns && !Mirror.TabStops[column]) ++column;
    }
    PlaceClamped(column, ConsoleRow());
}

void TextByte(uint8_t b) {
    switch (b) {
    case 0x00:
    case 0x07:  // the sysop's console does not beep for the caller's bells
        return;
    case 0x0E:
        Mirror.LineDrawing = true;
        return;
    case 0x0F:
        Mirror.LineDrawing = false;
        return;
    case Esc:
        DrawPending();
        Mirror.State = MirrorMode::Escape;
        return;
    case 0x09:
        DrawPending();
        TabForward();
        return;
    case 0x0C:
        DrawPending();
        ConsoleClearWindow();
        return;
    default:
        if (Mirror.LineDrawing && b < 128 && LineDrawingGlyphs.Glyph[b]) b = LineDrawingGlyphs.Glyph[b];
        // CR, LF and BS go in as well: the console acts on them in order.
        Mirror.Pending += static_cast<char>(b);
    }
}

// Two-character VT100/VT52 escapes.
void EscapeByte(uint8_t b) {
    Mirror.State = MirrorMode::Text;
    switch (b) {
    case '[':
        Mirror.State = MirrorMode::ControlSequence;
        Mirror.Params.Len = 0;
        break;
    case '(':
    case ')':
        Mirror.State = MirrorMode::CharacterSet;
        Mirror.Params.Len = 0;
        break;
    case 'A': PlaceClamped(ConsoleColumn(), ConsoleRow() - 1); break;
    case 'B': PlaceClamped(ConsoleColumn(), ConsoleRow() + 1); break;
    case 'C': PlaceClamped(ConsoleColumn() + 1, ConsoleRow()); break;
    case 'D': ConsoleScrollUp(); break;
    case 'H': ConsoleGotoXY(1, 1); break;
    case 'K': ConsoleClearToEol(); break;
    case 'M':
        ConsoleScrollDown();
        ConsoleGotoXY(1, 1);
        break;
    case '7':
        SaveCursor();
        Mirror.SavedAttribute = ConsoleAttribute();
        break;
    case '8':
        RestoreCursor();
        ConsoleSetAttribute(Mirror.SavedAttribute);
        break;
    default:
        break;
    }
}

// ESC "(" or ")" designates a character set; the console has only code
// page 437, so the designation is read to its end and dropped.
void CharacterSetByte(uint8_t b) {
    CollectParam(b);
    switch (b) {
    case '0': case '1': case '2': case 'A': case 'B': case 'U':
        Mirror.State = MirrorMode::Text;
        Mirror.Params.Len = 0;
        break;
    default:
        break;
    }
}

int32_t CountOf() {
    int32_t n = ParamsNumber();
    return n < 1 ? 1 : n;
}

// "J" 0 and 1: only part of the text window is cleared, so the window is
// narrowed to that part for the clear and then given back.
void EraseInDisplay() {
    int32_t n = ParamsNumber();
    if (n == 2) {
        ConsoleClearWindow();
        return;
    }
    if (n != 0 && n != 1) return;
    SaveCursor();
    // The row within the window is taken as a screen row.
    int row = ConsoleRow();
    int top = n == 0 ? row : 1;
    int bottom = n == 0 ? 24 : row;
    // With the cursor below row 24 there is nothing between it and row 24;
    // clearing a refused window would wipe the whole current one instead.
    if (top <= bottom) {
        ConsoleSetWindow(1, top, ScreenColumns, bottom);
        ConsoleSetBackground(0);
        if (n == 0) ConsoleSetForeground(7);
        ConsoleClearWindow();
    }
    ConsoleSetWindow(1, 1, ScreenColumns, 24);
    RestoreCursor();
}

void CursorPosition() {
    int32_t row, column;
    if (!ParamsPair(row, column)) {
        row = ParamsNumber();
        column = 1;
    }
    if (row == 0) {
        ConsoleGotoXY(1, 1);
    } else if (column <= ScreenColumns && row <= ScreenRows) {
        PlaceClamped(column, row);
    }
}

void ScrollingRegion() {
    int32_t top, bottom;
    ParamsPair(top, bottom);
    if (top <= 0 || bottom <= 0) return;
    // Row 25 is the status bar's. A region the console cannot take (top
    // below bottom) it refuses, and the window stays as it was.
    if (bottom >= 25) bottom = 24;
    ConsoleSetWindow(1, top, ScreenColumns, bottom);
}

void ExecuteFinal(uint8_t final) {
    switch (final) {
    case 'A': MoveClamped(0, -int64_t{CountOf()}); break;
    case 'B': MoveClamped(0, CountOf()); break;
    case 'C': MoveClamped(CountOf(), 0); break;
    case 'D': {
        int32_t n = CountOf();
        if (n <= ScreenColumns) MoveClamped(-n, 0);
        break;
    }
    case 'H':
    case 'f': CursorPosition(); break;
    case 'J': EraseInDisplay(); break;
    case 'K': ConsoleClearToEol(); break;
    case 'm': SgrSequence(true); break;
    case 'r': ScrollingRegion(); break;
    case 's': SaveCursor(); break;
    case 'u': RestoreCursor(); break;
    default:  // "n" among them: the mirror never answers the caller
        break;
    }
}

void ControlByte(uint8_t b) {
    if (b == Esc) {
        Mirror.Params.Len = 0;
        Mirror.State = MirrorMode::Escape;
        return;
    }
    switch (CsiClasses.Of[b]) {
    case CsiByte::Collect:
        CollectParam(b);
        return;
    case CsiByte::Drop:
        break;
    case CsiByte::Final:
        ExecuteFinal(b);
        break;
    }
    Mirror.Params.Len = 0;
    Mirror.State = MirrorMode::Text;
}

}  // namespace

void LocalMirror(const Text& text) {
    for (int i = 0; i < text.Len; ++i) {
        uint8_t b = text.Byte(i);
        switch (Mirror.State) {
        case MirrorMode::Text: TextByte(b); break;
        case MirrorMode::Escape: EscapeByte(b); break;
        case MirrorMode::ControlSequence: ControlByte(b); break;
        case MirrorMode::CharacterSet: CharacterSetByte(b); break;
        }
    }
    DrawPending();
}

void SetRawConsoleInput() { ScreenSetRawInput(); }
