// One side's terminal: libvterm's screen, fed what the program sends,
// and read cell by cell.
#include <unistd.h>

#include "rig/process_state.h"

namespace harness {

namespace {

void OutputToProgram(const char* bytes, size_t len, void* user) {
    // A terminal answers queries (cursor position, device attributes) on the
    // same line; send the answers on so the program sees what it would see.
    auto* side = static_cast<SideState*>(user);
    if (side->Fd >= 0 && side->Open) (void)!write(side->Fd, bytes, len);
}

int KeepTitle(VTermProp prop, VTermValue* value, void* user) {
    if (prop != VTERM_PROP_TITLE && prop != VTERM_PROP_ICONNAME) return 0;
    SideState& side = *static_cast<SideState*>(user);
    side.Title = value->string ? value->string : "";
    side.TitleSet = true;
    return 1;
}

}  // namespace

void MakeTerminal(SideState& side) {
    side.Term = vterm_new(ScreenRows, ScreenColumns);
    vterm_set_utf8(side.Term, 1);
    vterm_output_set_callback(side.Term, OutputToProgram, &side);
    side.Surface = vterm_obtain_screen(side.Term);
    static VTermScreenCallbacks callbacks{};
    callbacks.settermprop = KeepTitle;
    vterm_screen_set_callbacks(side.Surface, &callbacks, &side);
    // No alternate screen: what a program leaves behind when it switches
    // back stays readable, as on a console that keeps its last screen.
    vterm_screen_reset(side.Surface, 1);
}

// The program's environment: the test's own with the options' changes,

VTermScreenCell GetCell(const SideState& side, int column, int row) {
    VTermScreenCell cell{};
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return cell;
    vterm_screen_get_cell(side.Surface, VTermPos{row - 1, column - 1}, &cell);
    return cell;
}

std::string CellText(const VTermScreenCell& cell) {
    std::string out;
    if (cell.chars[0] == 0) return " ";
    // The second half of a wide character holds no text of its own.
    if (cell.chars[0] == uint32_t(-1)) return "";
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
        AppendUtf8(out, char32_t(cell.chars[i]));
    }
    return out;
}

std::string TrimRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

std::string RowText(const SideState& side, int row) {
    std::string out;
    for (int column = 1; column <= ScreenColumns; ++column) out += CellText(GetCell(side, column, row));
    return out;
}

const char* SideName(int side) { return side == ConsoleSide ? "console" : "caller's"; }

}  // namespace harness
