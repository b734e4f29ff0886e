// The DOS build's local mirror: a smaller ANSI reader than the other
// builds' (port/mirror.cpp), sharing its record and its SGR table. Bytes
// are drawn as they come (no line-drawing set, bells ring, TABs draw
// blanks), cursor moves outside the window are ignored instead of clamped,
// "J" and "r" work on screen rows up to 25, and a cursor position request
// is answered to the caller as a terminal would answer it.
#include "platform/screen.h"
#include "port/console.h"
#include "port/mirror.h"
#include "port/mirror_state.h"
#include "port/port.h"
#include "record/session.h"

namespace {

constexpr uint8_t Esc = 0x1B;

// Blanks to the next column that is a multiple of 8, at least one.
void TabBlanks() {
    ConsoleWrite(" ", 1);
    // A window narrower than 8 columns may never reach such a column.
    for (int guard = 0; guard < ScreenColumns && ConsoleColumn() % 8 != 0; ++guard) ConsoleWrite(" ", 1);
}

// A target outside the window leaves the cursor where it is. The target is
// found in a wide type: a move's count may be as large as a 32-bit number
// goes, and a sum that wrapped could land inside the window.
void MoveBy(int64_t columns, int64_t rows) {
    int64_t column = ConsoleColumn() + columns, row = ConsoleRow() + rows;
    if (column < 1 || row < 1 || column > ConsoleWindowWidth() || row > ConsoleWindowHeight()) return;
    ConsoleGotoXY(static_cast<int>(column), static_cast<int>(row));
}

int32_t CountOf() {
    int32_t n = ParamsNumber();
    return n < 1 ? 1 : n;
}

void SaveCursor() {
    Mirror.SavedColumn = static_cast<uint8_t>(ConsoleColumn());
    Mirror.SavedRow = static_cast<uint8_t>(ConsoleRow());
}

void EscapeByte(uint8_t b) {
    Mirror.State = MirrorMode::Text;
    switch (b) {
    case '[':
        Mirror.State = MirrorMode::ControlSequence;
        Mirror.Params.Len = 0;
        break;
    case 'A': MoveBy(0, -1); break;
    case 'B': MoveBy(0, 1); break;
    case 'C': MoveBy(1, 0); break;
    case 'H': ConsoleGotoXY(1, 1); break;
    case 'K': ConsoleClearToEol(); break;
    case '7':
        SaveCursor();
        Mirror.SavedAttribute = ConsoleAttribute();
        break;
    case '8':
        ConsoleGotoXY(Mirror.SavedColumn, Mirror.SavedRow);
        ConsoleSetAttribute(Mirror.SavedAttribute);
        break;
    default:
        break;
    }
}

void CursorPosition() {
    int32_t row, column;
    if (!ParamsPair(row, column)) {
        row = ParamsNumber();
        column = 1;
    }
    if (row < 1) row = 1;
    if (column < 1) column = 1;
    if (column > ScreenColumns || row > ScreenRows) return;
    ConsoleGotoXY(column, row);
}

// Clears screen rows top-bottom with background 0, then leaves the window
// at rows 2-25 with the cursor back at its window position (one screen
// row lower than before when the window was rows 1-24).
void ClearRows(int top, int bottom) {
    SaveCursor();
    // Nothing lies between the rows when bottom is above top; a refused
    // window would make the clear wipe the whole current one.
    if (top <= bottom) {
        ConsoleSetWindow(1, top, ScreenColumns, bottom);
        ConsoleSetBackground(0);
        ConsoleClearWindow();
    }
    ConsoleSetWindow(1, 2, ScreenColumns, ScreenRows);
    ConsoleGotoXY(Mirror.SavedColumn, Mirror.SavedRow);
}

void EraseInDisplay() {
    int32_t n = ParamsNumber();
    // The row within the window is taken as a screen row.
    if (n == 0) ClearRows(ConsoleRow() + 1, ScreenRows);
    else if (n == 1) ClearRows(2, ConsoleRow());
    else if (n == 2) ConsoleClearWindow();
}

void ReportCursor() {
    if (Session.Local) return;
    Text report = Text("\x1b[") + IntToText(ConsoleRow()) + ";" + IntToText(ConsoleColumn()) + "R";
    PortWrite(report);
}

void ScrollingRegion() {
    int32_t top, bottom;
    ParamsPair(top, bottom);
    ConsoleSetWindow(1, top + 1, ScreenColumns, bottom + 1);
}

// Returns false when the byte is no final and belongs to the parameters.
bool ExecuteFinal(uint8_t final) {
    switch (final) {
    case 'A': MoveBy(0, -int64_t{CountOf()}); break;
    case 'B': MoveBy(0, CountOf()); break;
    case 'C': MoveBy(CountOf(), 0); break;
    case 'D': {
        int32_t n = CountOf();
        if (n <= ScreenColumns) MoveBy(-n, 0);
        break;
    }
    case 'H':
    case 'f': CursorPosition(); break;
    case 'J': EraseInDisplay(); break;
    case 'K': ConsoleClearToEol(); break;
    case 'm': SgrSequence(false); break;
    case 'n': ReportCursor(); break;
    case 'r': ScrollingRegion(); break;
    case 's': SaveCursor(); break;
    case 'u': ConsoleGotoXY(Mirror.SavedColumn, Mirror.SavedRow); break;
    default: return false;
    }
    return true;
}

// No byte ends a sequence here but its final; everything else, ESC
// included, is collected.
void ControlByte(uint8_t b) {
    if (!ExecuteFinal(b)) {
        CollectParam(b);
        return;
    }
    Mirror.Params.Len = 0;
    Mirror.State = MirrorMode::Text;
}

}  // namespace

void LocalMirror(const Text& text) {
    int i = 0;
    while (i < text.Len) {
        if (Mirror.State == MirrorMode::Text) {
            // Drawing a run at once shows the same as drawing it byte by byte.
            int end = i;
            while (end < text.Len && text.Byte(end) != Esc && text.Byte(end) != '\t' && text.Byte(end) != 0x0C)
                ++end;
            if (end > i) ConsoleWrite(text.Data + i, end - i);
            if (end == text.Len) break;
            uint8_t b = text.Byte(end);
            if (b == Esc) Mirror.State = MirrorMode::Escape;
            else if (b == '\t') TabBlanks();
            else ConsoleClearWindow();
            i = end + 1;
            continue;
        }
        uint8_t b = text.Byte(i++);
        if (Mirror.State == MirrorMode::Escape) EscapeByte(b);
        else ControlByte(b);
    }
}

// The DOS build reads keys through the BIOS, where CTRL-C is a key already.
void SetRawConsoleInput() {}
