// The OS/2 video (Vio) and keyboard (Kbd) calls over the stand-ins'
// terminal. Handle 0 is the program's own screen and keyboard, the only
// ones a text-mode program has.
#include <cstring>
#include <mutex>

#include "os2.h"
#include "standin/posix/host_keyboard.h"
#include "standin/posix/host_screen.h"
#include "standin/posix/host_tty.h"

namespace {

constexpr int Columns = 80;
constexpr int Rows = 25;

// Holds the cells' lock for a change, then draws what changed.
struct CellChange {
    CellChange() { HostScreen::Lock(); }
    ~CellChange() {
        HostScreen::Unlock();
        HostScreen::FlushSoon();
    }
    uint8_t* At(int row, int column) { return HostScreen::Cells() + (row * Columns + column) * 2; }
};

APIRET16 CheckPosition(USHORT row, USHORT column) {
    if (row >= Rows) return ERROR_VIO_ROW;
    if (column >= Columns) return ERROR_VIO_COL;
    return NO_ERROR;
}

// Vio's rectangles are clipped to the screen.
void Clip(USHORT& bottom, USHORT& right) {
    if (bottom >= Rows) bottom = Rows - 1;
    if (right >= Columns) right = Columns - 1;
}

void Scroll(USHORT top, USHORT left, USHORT bottom, USHORT right, USHORT lines, const BYTE* cell,
            bool up) {
    Clip(bottom, right);
    if (top > bottom || left > right || lines == 0 || !cell) return;
    int height = bottom - top + 1, width = right - left + 1;
    int n = lines > height ? height : lines;
    CellChange change;
    size_t rowBytes = static_cast<size_t>(width) * 2;
    if (up) {
        for (int r = top; r + n <= bottom; ++r)
            std::memmove(change.At(r, left), change.At(r + n, left), rowBytes);
    } else {
        for (int r = bottom; r - n >= top; --r)
            std::memmove(change.At(r, left), change.At(r - n, left), rowBytes);
    }
    int firstFree = up ? bottom - n + 1 : top;
    for (int r = firstFree; r < firstFree + n; ++r)
        for (int c = left; c <= right; ++c) {
            change.At(r, c)[0] = cell[0];
            change.At(r, c)[1] = cell[1];
        }
}

KBDINFO keyboardStatus{sizeof(KBDINFO), KEYBOARD_ECHO_ON | KEYBOARD_ASCII_MODE, 0x0D, 0, 0};
std::mutex keyboardLock;

// One key from the terminal into the key packet.
bool TakeKey(PKBDKEYINFO info, bool remove) {
    uint8_t bytes[2];
    int n = HostKeyboard::PeekKeys(bytes, 2);
    if (n == 0) return false;
    if (bytes[0] == 0 && n < 2) return false;  // the scan code is on its way
    std::memset(info, 0, sizeof *info);
    if (bytes[0] == 0) {
        info->chChar = 0;
        info->chScan = bytes[1];
        info->fbStatus = KBDTRF_FINAL_CHAR_IN | KBDTRF_EXTENDED_CODE;
    } else {
        info->chChar = bytes[0];
        info->fbStatus = KBDTRF_FINAL_CHAR_IN;
    }
    if (remove) {
        HostKeyboard::ReadKey();
        if (bytes[0] == 0) HostKeyboard::ReadKey();
    }
    return true;
}

}  // namespace

APIRET16 APIENTRY16 VioWrtCellStr(PCH pchCellStr, USHORT cb, USHORT usRow, USHORT usColumn,
                                  HVIO hvio) {
    if (hvio != 0) return ERROR_VIO_INVALID_HANDLE;
    if (APIRET16 rc = CheckPosition(usRow, usColumn)) return rc;
    // The string runs on into the next rows and stops at the screen's end.
    int start = (usRow * Columns + usColumn) * 2;
    int bytes = cb & ~1;
    if (bytes > Columns * Rows * 2 - start) bytes = Columns * Rows * 2 - start;
    CellChange change;
    std::memcpy(HostScreen::Cells() + start, pchCellStr, static_cast<size_t>(bytes));
    return NO_ERROR;
}

APIRET16 APIENTRY16 VioReadCellStr(PCH pchCellStr, PUSHORT pcb, USHORT usRow, USHORT usColumn,
                                   HVIO hvio) {
    if (hvio != 0) return ERROR_VIO_INVALID_HANDLE;
    if (!pcb) return ERROR_INVALID_PARAMETER;
    if (APIRET16 rc = CheckPosition(usRow, usColumn)) return rc;
    int start = (usRow * Columns + usColumn) * 2;
    int bytes = *pcb & ~1;
    if (bytes > Columns * Rows * 2 - start) bytes = Columns * Rows * 2 - start;
    HostScreen::Lock();
    std::memcpy(pchCellStr, HostScreen::Cells() + start, static_cast<size_t>(bytes));
    HostScreen::Unlock();
    *pcb = static_cast<USHORT>(bytes);
    return NO_ERROR;
}

APIRET16 APIENTRY16 VioWrtCharStrAtt(PCH pch, USHORT cb, USHORT usRow, USHORT usColumn,
                                     PBYTE pAttr, HVIO hvio) {
    if (hvio != 0) return ERROR_VIO_INVALID_HANDLE;
    if (!pAttr) return ERROR_INVALID_PARAMETER;
    if (APIRET16 rc = CheckPosition(usRow, usColumn)) return rc;
    int start = usRow * Columns + usColumn;
    int count = cb;
    if (count > Columns * Rows - start) count = Columns * Rows - start;
    CellChange change;
    uint8_t* cells = HostScreen::Cells() + start * 2;
    for (int i = 0; i < count; ++i) {
        cells[i * 2] = static_cast<uint8_t>(pch[i]);
        cells[i * 2 + 1] = *pAttr;
    }
    return NO_ERROR;
}

APIRET16 APIENTRY16 VioScrollUp(USHORT usTopRow, USHORT usLeftCol, USHORT usBotRow,
                                USHORT usRightCol, USHORT cbLines, PBYTE pCell, HVIO hvio) {
    if (hvio != 0) return ERROR_VIO_INVALID_HANDLE;
    if (!pCell) return ERROR_INVALID_PARAMETER;
    Scroll(usTopRow, usLeftCol, usBotRow, usRightCol, cbLines, pCell, true);
    return NO_ERROR;
}

APIRET16 APIENTRY16 VioScrollDn(USHORT usTopRow, USHORT usLeftCol, USHORT usBotRow,
                                USHORT usRightCol, USHORT cbLines, PBYTE pCell, HVIO hvio) {
    if (hvio != 0) return ERROR_VIO_INVALID_HANDLE;
    if (!pCell) return ERROR_INVALID_PARAMETER;
    Scroll(usTopRow, usLeftCol, usBotRow, usRightCol, cbLines, pCell, false);
    return NO_ERROR;
}

APIRET16 APIENTRY16 VioSetCurPos(USHORT usRow, USHORT usColumn, HVIO hvio) {
    if (hvio != 0) return ERROR_VIO_INVALID_HANDLE;
    if (APIRET16 rc = CheckPosition(usRow, usColumn)) return rc;
    HostScreen::SetCursor(usColumn, usRow);
    HostScreen::FlushSoon();
    return NO_ERROR;
}

// A door with no screen of its own to show (no terminal, or one that is the
// caller's line) runs as a detached program does.
APIRET16 APIENTRY16 VioGetMode(PVIOMODEINFO pvioModeInfo, HVIO hvio) {
    if (hvio != 0) return ERROR_VIO_INVALID_HANDLE;
    if (!pvioModeInfo || pvioModeInfo->cb < sizeof(VIOMODEINFO)) return ERROR_INVALID_PARAMETER;
    if (!HostTty::Shown()) return ERROR_VIO_DETACHED;
    pvioModeInfo->fbType = 0x01;  // not monochrome-compatible: colour text
    pvioModeInfo->color = 4;      // 16 colours
    pvioModeInfo->col = Columns;
    pvioModeInfo->row = Rows;
    return NO_ERROR;
}

// The screen is drawn whole before the program looks at the keyboard, so
// the sysop always sees what the program waits on.
APIRET16 APIENTRY16 KbdCharIn(PKBDKEYINFO pkbci, USHORT fWait, HKBD hkbd) {
    HostTty::HasKeyboard();  // asking for a key settles whose the terminal is
    HostScreen::Flush();
    if (hkbd != 0) return ERROR_KBD_INVALID_HANDLE;
    if (!pkbci) return ERROR_INVALID_PARAMETER;
    if (fWait == IO_NOWAIT) {
        if (!TakeKey(pkbci, true)) std::memset(pkbci, 0, sizeof *pkbci);
        return NO_ERROR;
    }
    // Asleep until the terminal sends something (a terminal that has gone
    // is looked at once a second).
    while (!TakeKey(pkbci, true)) HostKeyboard::WaitKey(-1);
    return NO_ERROR;
}

APIRET16 APIENTRY16 KbdPeek(PKBDKEYINFO pkbci, HKBD hkbd) {
    HostTty::HasKeyboard();  // asking for a key settles whose the terminal is
    HostScreen::Flush();
    if (hkbd != 0) return ERROR_KBD_INVALID_HANDLE;
    if (!pkbci) return ERROR_INVALID_PARAMETER;
    if (!TakeKey(pkbci, false)) std::memset(pkbci, 0, sizeof *pkbci);
    return NO_ERROR;
}

APIRET16 APIENTRY16 KbdGetStatus(PKBDINFO pkbdinfo, HKBD hkbd) {
    if (hkbd != 0) return ERROR_KBD_INVALID_HANDLE;
    if (!pkbdinfo || pkbdinfo->cb < sizeof(KBDINFO)) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(keyboardLock);
    *pkbdinfo = keyboardStatus;
    return NO_ERROR;
}

APIRET16 APIENTRY16 KbdSetStatus(PKBDINFO pkbdinfo, HKBD hkbd) {
    if (hkbd != 0) return ERROR_KBD_INVALID_HANDLE;
    if (!pkbdinfo || pkbdinfo->cb < sizeof(KBDINFO)) return ERROR_INVALID_PARAMETER;
    USHORT mask = pkbdinfo->fsMask;
    const USHORT echo = KEYBOARD_ECHO_ON | KEYBOARD_ECHO_OFF;
    const USHORT mode = KEYBOARD_BINARY_MODE | KEYBOARD_ASCII_MODE;
    if ((mask & echo) == echo || (mask & mode) == mode) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(keyboardLock);
    if (mask & echo) keyboardStatus.fsMask = (keyboardStatus.fsMask & ~echo) | (mask & echo);
    if (mask & mode) {
        keyboardStatus.fsMask = (keyboardStatus.fsMask & ~mode) | (mask & mode);
        // Binary (raw) mode hands CTRL-C and CTRL-Break to the program
        // as keys; ASCII mode lets the system act on them.
        HostTty::SetSignalKeys((mask & KEYBOARD_BINARY_MODE) != 0);
    }
    return NO_ERROR;
}
