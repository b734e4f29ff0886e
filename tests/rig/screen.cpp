// Reading a screen: rows, cells, colours, the cursor and the raw log,
// and the waits for text on it.
#include "rig/process_state.h"

namespace harness {

// Lock is not recursive, so a caller must not already hold it. RowTrimmed, Text and the waits all
// come through here.
std::string Screen::Row(int row) const {
    std::lock_guard<std::mutex> guard(State->Lock);
    return RowText(State->Sides[Side], row);
}

std::string Screen::RowTrimmed(int row) const { return TrimRight(Row(row)); }

std::string Screen::Text() const {
    std::string out;
    // The lock is taken anew for each row, so the reader thread may feed output between two rows:
    // the text is not one snapshot.
    for (int row = 1; row <= ScreenRows; ++row) out += RowTrimmed(row) + "\n";
    return out;
}

std::string Screen::Cell(int column, int row) const {
    std::lock_guard<std::mutex> guard(State->Lock);
    return CellText(GetCell(State->Sides[Side], column, row));
}

Colours Screen::CellColours(int column, int row) const {
    std::lock_guard<std::mutex> guard(State->Lock);
    VTermScreenCell cell = GetCell(State->Sides[Side], column, row);
    Colours c;
    // A default or RGB colour leaves Fg unset; PcFg reads a negative one as 7.
    if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) c.Fg = cell.fg.indexed.idx;
    if (VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) c.Bg = cell.bg.indexed.idx;
    c.Bold = cell.attrs.bold;
    c.Reverse = cell.attrs.reverse;
    return c;
}

namespace {

// ANSI numbers its colours red-green-blue from bit 0, the PC blue-green-red:
// swapping bits 0 and 2 turns either into the other.
int AnsiToPc(int index) {
    if (index > 15) return index;
    // Bits 1 and 3 stay: 1 becomes 4, 3 becomes 6, 9 becomes 12.
    return (index & 0b1010) | ((index & 1) << 2) | ((index >> 2) & 1);
}

}  // namespace

int Colours::PcFg() const {
    int fg = AnsiToPc(Fg < 0 ? 7 : Fg);
    // Bold brightens only the low eight: bold 3 gives 6, then 14, while 11 is already 14 and stays
    // so.
    return (Bold && fg < 8) ? fg + 8 : fg;
}

int Colours::PcBg() const { return AnsiToPc(Bg < 0 ? 0 : Bg); }

Position Screen::Cursor() const {
    std::lock_guard<std::mutex> guard(State->Lock);
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(State->Sides[Side].Term), &pos);
    // libvterm counts from 0, the rig from 1.
    return Position{pos.col + 1, pos.row + 1};
}

std::string Screen::Log() const {
    std::lock_guard<std::mutex> guard(State->Lock);
    return State->Sides[Side].Log;
}

bool Screen::TitleSet(std::string* title) const {
    std::lock_guard<std::mutex> guard(State->Lock);
    // Written even when no title was set, so the return value must tell.
    if (title) *title = State->Sides[Side].Title;
    return State->Sides[Side].TitleSet;
}

bool Screen::WaitForText(std::string_view text, int timeoutMs) const {
    std::string wanted(text);
    return State->WaitFor(
        "\"" + wanted + "\" on the " + SideName(Side) + " screen",
        [&] {
            // WaitFor calls this without holding Lock, which Row takes itself. Text that wraps
            // onto a second row is not found.
            for (int row = 1; row <= ScreenRows; ++row) {
                if (Row(row).find(wanted) != std::string::npos) return true;
            }
            return false;
        },
        timeoutMs);
}

bool Screen::WaitForRow(int row, std::string_view text, int timeoutMs) const {
    // Both sides are trimmed, so trailing blanks never decide the match, but the rest of the row
    // must be equal.
    std::string wanted = TrimRight(text);
    return State->WaitFor(
        "row " + std::to_string(row) + " of the " + SideName(Side) + " screen to read \"" + wanted + "\"",
        [&] { return RowTrimmed(row) == wanted; }, timeoutMs);
}

bool Screen::WaitForBytes(std::string_view bytes, int timeoutMs) const {
    std::string wanted(bytes);
    return State->WaitFor(
        "the bytes \"" + Printable(wanted) + "\" on the " + SideName(Side) + " side",
        [&] { return Log().find(wanted) != std::string::npos; }, timeoutMs);
}

}  // namespace harness
