// The local mirror over any byte stream, cut into pieces of the size the
// first byte gives, so that sequences are split across calls. The cursor
// must stay in the window and the window on the screen; in the builds with
// a status bar the mirror never draws on row 25.
#include "buildinfo.h"
#include "fakes/fakes.h"
#include "port/console.h"
#include "port/mirror.h"
#include "record/session.h"
#include "rig/rig.h"
#include "terminal/output.h"

namespace {

void CheckConsole() {
    int left = ConsoleWindowLeft(), top = ConsoleWindowTop();
    int right = ConsoleWindowRight(), bottom = ConsoleWindowBottom();
    FUZZ_CHECK(1 <= left && left <= right && right <= ScreenColumns);
    FUZZ_CHECK(1 <= top && top <= bottom && bottom <= ScreenRows);
    FUZZ_CHECK(ConsoleColumn() >= 1 && ConsoleColumn() <= ConsoleWindowWidth());
    FUZZ_CHECK(ConsoleRow() >= 1 && ConsoleRow() <= ConsoleWindowHeight());
    FUZZ_CHECK(FakeCursorColumn >= 1 && FakeCursorColumn <= ScreenColumns);
    FUZZ_CHECK(FakeCursorRow >= 1 && FakeCursorRow <= ScreenRows);
    FUZZ_CHECK(CurrentForeground <= 15 && CurrentBackground <= 15);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FuzzResetDoor();
    Session.Local = false;
    Session.Ansi = true;
    ConsoleSetWindow(1, 1, 80, 24);
    for (int c = 0; c < ScreenColumns; ++c) FakeCells[24][c] = Cell{'#', 0x5E};
    size_t piece = data[0] ? data[0] : 255;
    ++data;
    --size;
    while (size > 0) {
        size_t n = size < piece ? size : piece;
        LocalMirror(Text(reinterpret_cast<const char*>(data), static_cast<int>(n)));
        data += n;
        size -= n;
        CheckConsole();
        if constexpr (!Build::Dos)
            for (int c = 0; c < ScreenColumns; ++c)
                FUZZ_CHECK(FakeCells[24][c].Char == '#' && FakeCells[24][c].Attr == 0x5E);
    }
    return 0;
}
