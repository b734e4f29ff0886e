// The local screen on a PC: the colour text screen memory at B800h, the
// video BIOS (interrupt 10h) for the cursor and the bell, the keyboard
// BIOS (interrupt 16h) for keys.
#include "dos.h"

#include "platform/screen.h"

namespace {

constexpr unsigned ColourTextSegment = 0xB800;

// Two bytes per cell, character then attribute, row after row. The
// screen lies outside the program's own memory: rows go to and from it
// whole through a buffer of the program's.
unsigned CellAt(int column, int row) {
    return static_cast<unsigned>(((row - 1) * ScreenColumns + (column - 1)) * 2);
}

bool OnScreen(int column, int row) {
    return column >= 1 && column <= ScreenColumns && row >= 1 && row <= ScreenRows;
}

int CutAtRightEdge(int column, int count) {
    const int room = ScreenColumns - column + 1;
    return count < room ? count : room;
}

void CopyRow(int fromRow, int toRow, int left, int right) {
    unsigned char cells[ScreenColumns * 2];
    const unsigned bytes = static_cast<unsigned>((right - left + 1) * 2);
    CopyFromFar(cells, ColourTextSegment, CellAt(left, fromRow), bytes);
    CopyToFar(ColourTextSegment, CellAt(left, toRow), cells, bytes);
}

void FillRow(int column, int row, const char* chars, const Cell* from, int count, uint8_t attr) {
    if (count <= 0) return;
    unsigned char cells[ScreenColumns * 2];
    for (int i = 0; i < count; ++i) {
        cells[i * 2] = from ? from[i].Char : chars ? static_cast<unsigned char>(chars[i]) : ' ';
        cells[i * 2 + 1] = from ? from[i].Attr : attr;
    }
    CopyToFar(ColourTextSegment, CellAt(column, row), cells, static_cast<unsigned>(count * 2));
}

void BlankRow(int row, int left, int right, uint8_t attr) {
    FillRow(left, row, nullptr, nullptr, right - left + 1, attr);
}

// An extended key comes from the BIOS as AL = 0 with the scan code in AH;
// it is handed on as NUL now and the scan code on the next read.
int PendingScanCode = -1;

}  // namespace

void ScreenOpen() {
    // The door draws into the colour text memory: make sure the adapter
    // shows it (80x25 colour text, mode 3) without clearing the screen.
    union REGS r = {};
    r.h.ah = 0x0F;
    int86(0x10, &r, &r);
    if (r.h.al != 0x03) {
        r = {};
        r.h.ah = 0x00;
        r.h.al = 0x83;  // bit 7: keep the screen's contents
        int86(0x10, &r, &r);
    }
}

void ScreenWriteCells(int column, int row, const Cell* cells, int count) {
    if (!OnScreen(column, row)) return;
    FillRow(column, row, nullptr, cells, CutAtRightEdge(column, count), 0);
}

void ScreenWriteText(int column, int row, const char* chars, int count, uint8_t attr) {
    if (!OnScreen(column, row)) return;
    FillRow(column, row, chars, nullptr, CutAtRightEdge(column, count), attr);
}

void ScreenReadRow(int row, Cell* cells) {
    if (row < 1 || row > ScreenRows) return;
    unsigned char bytes[ScreenColumns * 2];
    CopyFromFar(bytes, ColourTextSegment, CellAt(1, row), sizeof bytes);
    for (int i = 0; i < ScreenColumns; ++i) cells[i] = Cell{bytes[i * 2], bytes[i * 2 + 1]};
}

void ScreenScroll(int left, int top, int right, int bottom, int lines, uint8_t fillAttr) {
    if (!OnScreen(left, top) || !OnScreen(right, bottom) || left > right || top > bottom) return;
    const int height = bottom - top + 1;
    const int by = lines < 0 ? -lines : lines;
    if (by == 0) return;
    if (by >= height) {
        for (int row = top; row <= bottom; ++row) BlankRow(row, left, right, fillAttr);
        return;
    }
    if (lines > 0) {
        for (int row = top; row <= bottom - by; ++row) CopyRow(row + by, row, left, right);
        for (int row = bottom - by + 1; row <= bottom; ++row) BlankRow(row, left, right, fillAttr);
    } else {
        for (int row = bottom; row >= top + by; --row) CopyRow(row - by, row, left, right);
        for (int row = top; row < top + by; ++row) BlankRow(row, left, right, fillAttr);
    }
}

void ScreenSetCursor(int column, int row) {
    if (!OnScreen(column, row)) return;
    union REGS r = {};
    r.h.ah = 0x02;
    r.h.bh = 0;  // display page
    r.h.dh = static_cast<unsigned char>(row - 1);
    r.h.dl = static_cast<unsigned char>(column - 1);
    int86(0x10, &r, &r);
}

void ScreenBeep() {
    // The BIOS teletype rings the bell for BEL without printing anything.
    union REGS r = {};
    r.h.ah = 0x0E;
    r.h.al = 0x07;
    r.h.bh = 0;
    int86(0x10, &r, &r);
}

// DOS's standard error is the console (CON) unless whoever started the
// door sent it elsewhere (a file, a device): only then does the message
// go there as well, with LF line ends, which a log reader takes as text
// where a CR is not.
void ScreenReportFailure(const char* text, int count) {
    union REGS r = {};
    r.x.ax = 0x4400;  // IOCTL: the handle's device information
    r.x.bx = 2;
    int86(0x21, &r, &r);
    if (r.x.cflag) return;
    const bool device = (r.x.dx & 0x80) != 0, consoleOutput = (r.x.dx & 0x02) != 0;
    if (device && consoleOutput) return;
    unsigned done;
    int start = 0;
    for (int i = 0; i <= count; ++i) {
        if (i < count && text[i] != '\r') continue;
        if (i > start) _dos_write(2, text + start, static_cast<unsigned>(i - start), &done);
        start = i + 1;
    }
    _dos_write(2, "\n", 1, &done);
}

// Standard output that is not the console (a file, a device such as
// NUL or a pipe's stand-in) gets the line too.
void ScreenCopyToOutput(const char* text, int count) {
    union REGS r = {};
    r.x.ax = 0x4400;
    r.x.bx = 1;
    int86(0x21, &r, &r);
    if (r.x.cflag) return;
    if ((r.x.dx & 0x80) != 0 && (r.x.dx & 0x02) != 0) return;
    unsigned done;
    if (count > 0) _dos_write(1, text, static_cast<unsigned>(count), &done);
    _dos_write(1, "\n", 1, &done);
}

bool ScreenKeyWaiting() {
    if (PendingScanCode >= 0) return true;
    union REGS r = {};
    r.h.ah = 0x01;
    int86(0x16, &r, &r);
    return (r.x.flags & FLAG_ZERO) == 0;
}

uint8_t ScreenReadKey() {
    if (PendingScanCode >= 0) {
        const uint8_t scan = static_cast<uint8_t>(PendingScanCode);
        PendingScanCode = -1;
        return scan;
    }
    union REGS r = {};
    r.h.ah = 0x00;
    int86(0x16, &r, &r);
    if (r.h.al == 0x00 || (r.h.al == 0xE0 && r.h.ah != 0)) {
        // E0h with a scan code marks the grey keys of an enhanced
        // keyboard; with none it is the character typed at the keypad.
        PendingScanCode = r.h.ah;
        return 0;
    }
    return r.h.al;
}

void ScreenSetRawInput() {
    // The keyboard BIOS hands over every key, Ctrl-C included, as it is.
}
