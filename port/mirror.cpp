// The local screen mirror: everything the caller is sent is read here as
// an ANSI terminal would read it and drawn on the local console, so the
// sysop sees the caller's screen. One explicit state machine (Text,
// Escape, Control sequence, Character set) kept between calls, because a
// sequence may arrive split over two writes. It draws only through the
// console layer; the only answer it gives the caller is the DOS build's
// to a cursor position request (port/mirror_answer.h). One reader for
// every build: where the DOS build's terminal reads differently, the
// difference is a named rule (Build::Mirror..., base/build_rules.h and
// dos/buildinfo.h).
#include "port/mirror.h"

#include "buildinfo.h"
#include "platform/screen.h"
#include "port/console.h"
#include "port/mirror_answer.h"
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

// A relative move: brought inside the window, or, where the terminal
// leaves the cursor alone for a target outside it, not made. The target
// is found in a wide type: a sum that wrapped could land inside.
void MoveBy(int64_t columns, int64_t rows) {
    const int64_t column = ConsoleColumn() + columns, row = ConsoleRow() + rows;
    if (Build::MirrorClampsCursor) {
        PlaceClamped(column, row);
        return;
    }
    if (column < 1 || row < 1 || column > ConsoleWindowWidth() || row > ConsoleWindowHeight()) return;
    ConsoleGotoXY(static_cast<int>(column), static_cast<int>(row));
}

void SaveCursor() {
    Mirror.SavedColumn = static_cast<uint8_t>(ConsoleColumn());
    Mirror.SavedRow = static_cast<uint8_t>(ConsoleRow());
}

void RestoreCursor() {
    if (Build::MirrorClampsCursor)
        PlaceClamped(Mirror.SavedColumn, Mirror.SavedRow);
    else
        ConsoleGotoXY(Mirror.SavedColumn, Mirror.SavedRow);
}

// A TAB only moves the cursor: what it passes over stays on the screen.
// Where the terminal has no tab stops, it writes blanks to the next column
// that is a multiple of 8, at least one.
void TabForward() {
    if (!Build::MirrorTabStops) {
        ConsoleWrite(" ", 1);
        // A window narrower than 8 columns may never reach such a column.
        for (int guard = 0; guard < ScreenColumns && ConsoleColumn() % 8 != 0; ++guard) ConsoleWrite(" ", 1);
        return;
    }
    int column = ConsoleColumn() + 1;
    if (column > ScreenColumns) {
        column = ScreenColumns;
    } else {
        while (column < ScreenColumns && !Mirror.TabStops[column]) ++column;
    }
    PlaceClamped(column, ConsoleRow());
}

// Where the terminal reads no VT100 controls, every byte but ESC, TAB and
// FF is drawn as it comes, a bell rung by the console among them.
void TextByte(uint8_t b) {
    if (Build::MirrorReadsVt100)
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
        default:
            break;
        }
    switch (b) {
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

// Two-character VT100/VT52 escapes; the character sets and the scrolls
// where the terminal reads VT100.
void EscapeByte(uint8_t b) {
    Mirror.State = MirrorMode::Text;
    if (!Build::MirrorReadsVt100 && (b == '(' || b == ')' || b == 'D' || b == 'M')) return;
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
    case 'A': MoveBy(0, -1); break;
    case 'B': MoveBy(0, 1); break;
    case 'C': MoveBy(1, 0); break;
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
// narrowed to that part for the clear and then given back. Where the
// console window is screen rows 2-25 (Build::MirrorWindowFromRowTwo), the
// part is counted in screen rows up to 25, and the window left at rows
// 2-25 with the cursor back at its window position.
void ClearRows(int top, int bottom, bool plainForeground) {
    SaveCursor();
    // With nothing between the rows (the cursor below the last), clearing
    // a refused window would wipe the whole current one instead.
    if (top <= bottom) {
        ConsoleSetWindow(1, top, ScreenColumns, bottom);
        ConsoleSetBackground(0);
        if (plainForeground) ConsoleSetForeground(7);
        ConsoleClearWindow();
    }
    if (Build::MirrorWindowFromRowTwo) {
        ConsoleSetWindow(1, 2, ScreenColumns, ScreenRows);
        ConsoleGotoXY(Mirror.SavedColumn, Mirror.SavedRow);
    } else {
        ConsoleSetWindow(1, 1, ScreenColumns, 24);
        RestoreCursor();
    }
}

void EraseInDisplay() {
    const int32_t n = ParamsNumber();
    // The row within the window is taken as a screen row.
    const int row = ConsoleRow();
    if (n == 2) ConsoleClearWindow();
    else if (Build::MirrorWindowFromRowTwo && n == 0) ClearRows(row + 1, ScreenRows, false);
    else if (Build::MirrorWindowFromRowTwo && n == 1) ClearRows(2, row, false);
    else if (n == 0) ClearRows(row, 24, true);
    else if (n == 1) ClearRows(1, row, false);
}

// A row of 0 is the home position, and a target beyond the screen is not
// taken; where the terminal keeps the cursor in the window, the rest is
// brought inside it, and otherwise a 0 is read as 1.
void CursorPosition() {
    int32_t row, column;
    if (!ParamsPair(row, column)) {
        row = ParamsNumber();
        column = 1;
    }
    if (!Build::MirrorClampsCursor) {
        if (row < 1) row = 1;
        if (column < 1) column = 1;
        if (column > ScreenColumns || row > ScreenRows) return;
        ConsoleGotoXY(column, row);
    } else if (row == 0) {
        ConsoleGotoXY(1, 1);
    } else if (column <= ScreenColumns && row <= ScreenRows) {
        PlaceClamped(column, row);
    }
}

// Row 25 is the status bar's where the window is rows 1-24: a region the
// console cannot take (top below bottom) it refuses, and the window stays
// as it was. Where it is rows 2-25, the region's rows are counted from 2.
void ScrollingRegion() {
    int32_t top, bottom;
    ParamsPair(top, bottom);
    if (Build::MirrorWindowFromRowTwo) {
        ConsoleSetWindow(1, top + 1, ScreenColumns, bottom + 1);
        return;
    }
    if (top <= 0 || bottom <= 0) return;
    if (bottom >= 25) bottom = 24;
    ConsoleSetWindow(1, top, ScreenColumns, bottom);
}

// The finals this reader acts on, where a sequence ends only at one of
// them (Build::MirrorEndsForeignSequences false).
bool OwnFinal(uint8_t b) {
    for (const char* f = "ABCDHfJKmnrsu"; *f; ++f)
        if (b == static_cast<uint8_t>(*f)) return true;
    return false;
}

void ExecuteFinal(uint8_t final) {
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
    case 'm': SgrSequence(Build::MirrorKeepsCallerColours); break;
    case 'n': MirrorAnswerCursor(ConsoleColumn(), ConsoleRow()); break;
    case 'r': ScrollingRegion(); break;
    case 's': SaveCursor(); break;
    case 'u': RestoreCursor(); break;
    default:
        break;
    }
}

// A sequence that no terminal here carries (an interrupted or foreign one)
// is ended at its own final, at a byte none carries, or at an ESC that
// starts another; where the terminal reads no such thing, everything up to
// one of its own finals, ESC included, is the sequence's.
void ControlByte(uint8_t b) {
    if (!Build::MirrorEndsForeignSequences) {
        if (!OwnFinal(b)) {
            CollectParam(b);
            return;
        }
        ExecuteFinal(b);
        Mirror.Params.Len = 0;
        Mirror.State = MirrorMode::Text;
        return;
    }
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

void MirrorReset() {
    Mirror = MirrorState{};
    for (int column = 9; column < ScreenColumns; column += 8) Mirror.TabStops[column] = true;
    Mirror.TabStops[ScreenColumns] = true;
    ConsoleSetForeground(7);
    ConsoleSetBackground(0);
}

void SetRawConsoleInput() {
    if (Build::ConsoleKeysRaw) ScreenSetRawInput();
}
