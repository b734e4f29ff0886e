// The local screen surface on OS/2: the video subsystem's cell calls on
// the session's own screen (handle 0) and the keyboard subsystem's key
// calls. Rows and columns count from 0 in these calls, from 1 here.
#include <cstdlib>

#include "os2.h"
#include "os2/local_keys.h"
#include "platform/screen.h"

static_assert(sizeof(Cell) == 2, "a Cell is a Vio cell: character byte, attribute byte");

namespace {

// An extended key arrives in one packet; the door takes it as two bytes,
// NUL first, so the scan code waits here for the next read.
bool scanPending = false;
UCHAR pendingScan = 0;

bool keyboardChanged = false;
KBDINFO savedKeyboard;

void RestoreKeyboard() {
    if (keyboardChanged) KbdSetStatus(&savedKeyboard, 0);
}

// Count cut at the right edge of the row.
int Fit(int column, int count) {
    int room = ScreenColumns - column + 1;
    return count > room ? room : count;
}

}  // namespace

void ScreenOpen() {
    // An OS/2 text session is already 80x25 and its keyboard delivers key
    // by key through KbdCharIn; the only change the door makes (raw
    // keyboard input) is given back at exit by ScreenSetRawInput.
}

void ScreenWriteCells(int column, int row, const Cell* cells, int count) {
    count = Fit(column, count);
    if (count <= 0) return;
    VioWrtCellStr((PCH)cells, static_cast<USHORT>(count * 2), static_cast<USHORT>(row - 1),
                  static_cast<USHORT>(column - 1), 0);
}

void ScreenWriteText(int column, int row, const char* chars, int count, uint8_t attr) {
    count = Fit(column, count);
    if (count <= 0) return;
    BYTE attribute = attr;
    VioWrtCharStrAtt((PCH)chars, static_cast<USHORT>(count), static_cast<USHORT>(row - 1),
                     static_cast<USHORT>(column - 1), &attribute, 0);
}

void ScreenReadRow(int row, Cell* cells) {
    USHORT length = ScreenColumns * 2;
    VioReadCellStr((PCH)cells, &length, static_cast<USHORT>(row - 1), 0, 0);
}

void ScreenScroll(int left, int top, int right, int bottom, int lines, uint8_t fillAttr) {
    BYTE blank[2] = {' ', fillAttr};
    if (lines > 0)
        VioScrollUp(static_cast<USHORT>(top - 1), static_cast<USHORT>(left - 1),
                    static_cast<USHORT>(bottom - 1), static_cast<USHORT>(right - 1),
                    static_cast<USHORT>(lines), blank, 0);
    else if (lines < 0)
        VioScrollDn(static_cast<USHORT>(top - 1), static_cast<USHORT>(left - 1),
                    static_cast<USHORT>(bottom - 1), static_cast<USHORT>(right - 1),
                    static_cast<USHORT>(-lines), blank, 0);
}

void ScreenSetCursor(int column, int row) {
    VioSetCurPos(static_cast<USHORT>(row - 1), static_cast<USHORT>(column - 1), 0);
}

void ScreenBeep() { DosBeep(800, 100); }

// A detached program has no screen, and its standard error is what its
// starter reads (a log or a journal): the message goes there with LF line
// ends, which a log reader on the host takes as text where a CR is not.
void ScreenReportFailure(const char* text, int count) {
    VIOMODEINFO mode;
    mode.cb = sizeof mode;
    if (VioGetMode(&mode, 0) != ERROR_VIO_DETACHED) return;
    ULONG written;
    int start = 0;
    for (int i = 0; i <= count; ++i) {
        if (i < count && text[i] != '\r') continue;
        if (i > start) DosWrite(2, (PVOID)(text + start), static_cast<ULONG>(i - start), &written);
        start = i + 1;
    }
    DosWrite(2, (PVOID)"\n", 1, &written);
}

void ScreenCopyToOutput(const char* text, int count) {
    ULONG type = 0, attributes = 0;
    if (DosQueryHType(1, &type, &attributes) != NO_ERROR || (type & 0xFF) == HANDTYPE_DEVICE) return;
    ULONG written;
    if (count > 0) DosWrite(1, (PVOID)text, static_cast<ULONG>(count), &written);
    DosWrite(1, (PVOID)"\n", 1, &written);
}

// Once the key wait has started the keyboard's reader thread, every key
// comes through it: a read here beside the reader's would take keys out
// of their order.
bool ScreenKeyWaiting() {
    if (scanPending) return true;
    if (LocalKeysStarted()) return LocalKeyHeld();
    KBDKEYINFO key;
    if (KbdPeek(&key, 0) != NO_ERROR) return false;
    return (key.fbStatus & KBDTRF_FINAL_CHAR_IN) != 0;
}

uint8_t ScreenReadKey() {
    if (scanPending) {
        scanPending = false;
        return pendingScan;
    }
    KBDKEYINFO key;
    if (LocalKeysStarted())
        LocalKeyTake(key);
    else if (KbdCharIn(&key, IO_WAIT, 0) != NO_ERROR)
        return 0;
    // 0x00, or 0xE0 for the grey cursor keys, marks an extended key.
    bool extended = key.chChar == 0 || (key.chChar == 0xE0 && (key.fbStatus & KBDTRF_EXTENDED_CODE));
    if (!extended) return key.chChar;
    scanPending = true;
    pendingScan = key.chScan;
    return 0;
}

void ScreenSetRawInput() {
    KBDINFO info;
    info.cb = sizeof info;
    if (KbdGetStatus(&info, 0) != NO_ERROR) return;
    if (!(info.fsMask & KEYBOARD_ASCII_MODE)) return;
    savedKeyboard = info;
    info.fsMask = static_cast<USHORT>((info.fsMask & ~KEYBOARD_ASCII_MODE) | KEYBOARD_BINARY_MODE);
    if (KbdSetStatus(&info, 0) != NO_ERROR) return;
    // The keyboard mode belongs to the session, not the process: the
    // command interpreter gets its ASCII mode back when the door ends.
    if (!keyboardChanged) std::atexit(RestoreKeyboard);
    keyboardChanged = true;
}
