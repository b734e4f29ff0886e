// The stand-in PC's video BIOS (int 10h) over the terminal's screen: the
// cursor and its shape, the teletype, the video mode. The screen's cells
// are the text memory at B800h, which the door also writes directly.
#include <cstdint>
#include <cstring>

#include "pc_parts.h"
#include "standin/dos/standin_pc.h"
#include "standin/posix/host_screen.h"

namespace {

uint8_t CursorColumn = 0, CursorRow = 0;
uint8_t ShapeStart = 6, ShapeEnd = 7;
int BellCount = 0;

void PlaceCursor(int column, int row) {
    CursorColumn = static_cast<uint8_t>(column);
    CursorRow = static_cast<uint8_t>(row);
    HostScreen::SetCursor(column, row);
}

void ScrollScreenUp() {
    uint8_t* cells = HostScreen::Cells();
    std::memmove(cells, cells + 160, 160 * 24);
    for (int i = 160 * 24; i < 160 * 25; i += 2) {
        cells[i] = ' ';
        cells[i + 1] = 0x07;
    }
}

// The BIOS teletype: one character at the cursor, moving on and scrolling
// as a terminal does; the bell rings instead of printing.
void Teletype(uint8_t c) {
    int column = CursorColumn, row = CursorRow;
    switch (c) {
    case 0x07:
        ++BellCount;
        HostScreen::Beep();
        return;
    case 0x08:
        if (column > 0) --column;
        break;
    case 0x0D:
        column = 0;
        break;
    case 0x0A:
        ++row;
        break;
    default:
        HostScreen::Cells()[(row * 80 + column) * 2] = c;
        ++column;
        break;
    }
    if (column >= 80) {
        column = 0;
        ++row;
    }
    if (row >= 25) {
        ScrollScreenUp();
        row = 24;
    }
    PlaceCursor(column, row);
}

}  // namespace

void PcParts::Video(REGS& r) {
    StartTerminal();
    switch (r.h.ah) {
    case 0x01:
        ShapeStart = r.h.ch;
        ShapeEnd = r.h.cl;
        // Bit 5 of the start line switches the cursor off; the terminal
        // has no scan lines to shape, only on and off.
        HostScreen::SetCursorVisible((r.h.ch & 0x20) == 0);
        break;
    case 0x02:
        PlaceCursor(r.h.dl < 80 ? r.h.dl : 79, r.h.dh < 25 ? r.h.dh : 24);
        ScreenDrawn();
        break;
    case 0x03:
        r.h.dh = CursorRow;
        r.h.dl = CursorColumn;
        r.h.ch = ShapeStart;
        r.h.cl = ShapeEnd;
        break;
    case 0x0E:
        Teletype(r.h.al);
        break;
    case 0x0F:
        r.h.al = 0x03;  // 80x25 colour text
        r.h.ah = 80;
        r.h.bh = 0;
        break;
    default:
        break;
    }
}

uint8_t StandinPc::CursorStart() { return ShapeStart; }
uint8_t StandinPc::CursorEnd() { return ShapeEnd; }
int StandinPc::Bells() { return BellCount; }
