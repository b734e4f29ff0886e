// The DOS build's status routine. Its mirror can reach row 25, so on
// every run, in local mode too, the minutes field is looked at and
// written where the screen no longer shows it (its minutes changed, or
// the mirror wrote or scrolled over it); the time test counts local
// sessions as well, and the routine ends by giving the rest of the time
// slice to a multitasker.
#include "dos/monitor_dos.h"

#include "platform/machine.h"
#include "platform/screen.h"
#include "port/console.h"
#include "record/session.h"
#include "session/monitor.h"
#include "terminal/output.h"

namespace {

constexpr int StatusRow = 25;
constexpr int MinutesColumn = 73;

// Whether row 25 shows the field as WriteMinutes would write it.
bool MinutesShown() {
    const Text field = MinutesField(MinutesLeft());
    if (field.Empty()) return true;
    Cell row[ScreenColumns];
    ScreenReadRow(StatusRow, row);
    const uint8_t attr = static_cast<uint8_t>(Session.StatusFg + 16 * Session.StatusBg);
    for (int i = 0; i < field.Length() && MinutesColumn - 1 + i < ScreenColumns; ++i) {
        const Cell& cell = row[MinutesColumn - 1 + i];
        if (cell.Char != static_cast<uint8_t>(field.Data[i]) || cell.Attr != attr) return false;
    }
    return true;
}

}  // namespace

void UpdateStatus() {
    if (Session.StatusRedraw) {
        DrawStatusBar();
        Session.StatusRedraw = false;
    }
    if (!MinutesShown()) WriteMinutes();
    if (MinutesLeft() < 1) {
        // The normal underline cursor back before the door ends.
        SetCursorShape(6, 7);
        ConsoleWriteLn("You ran out of time!");
        NewLine();
        EndProcess(0);
    }
    ReleaseTimeSlice();
}
