// The screen surface over the Win32 console: cells written and read
// straight in the screen buffer, the keyboard read as input events and
// turned into the PC's key bytes.
#include <windows.h>
#include <cstdlib>
#include "platform/screen.h"

namespace {

HANDLE Output = INVALID_HANDLE_VALUE;
HANDLE Input = INVALID_HANDLE_VALUE;

// What the sysop had before the run, given back at exit.
bool Saved = false;
CONSOLE_SCREEN_BUFFER_INFO SavedInfo;
UINT SavedOutputCp = 0, SavedInputCp = 0;
bool SavedModeValid = false;
DWORD SavedInputMode = 0;

// Key bytes translated but not yet taken: an extended key is two bytes,
// and one input record may stand for several presses.
uint8_t Queue[32];
int QueueHead = 0, QueueCount = 0;

// CONOUT$/CONIN$ reach the console even when the standard handles have
// been redirected by whoever started the door.
void OpenHandles() {
    if (Output == INVALID_HANDLE_VALUE)
        Output = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (Output == INVALID_HANDLE_VALUE) Output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (Input == INVALID_HANDLE_VALUE)
        Input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (Input == INVALID_HANDLE_VALUE) Input = GetStdHandle(STD_INPUT_HANDLE);
}

HANDLE Out() { OpenHandles(); return Output; }
HANDLE In() { OpenHandles(); return Input; }

// The window must always fit inside the buffer, so a resize first shrinks
// the window to what both sizes allow, then sets the buffer, then the window.
void SetConsoleSize(SHORT columns, SHORT rows, SHORT windowTop) {
    CONSOLE_SCREEN_BUFFER_INFO now;
    if (!GetConsoleScreenBufferInfo(Output, &now)) return;
    SHORT curColumns = static_cast<SHORT>(now.srWindow.Right - now.srWindow.Left + 1);
    SHORT curRows = static_cast<SHORT>(now.srWindow.Bottom - now.srWindow.Top + 1);
    SMALL_RECT small = {0, 0, static_cast<SHORT>((curColumns < columns ? curColumns : columns) - 1),
                        static_cast<SHORT>((curRows < rows ? curRows : rows) - 1)};
    SetConsoleWindowInfo(Output, TRUE, &small);
    SetConsoleScreenBufferSize(Output, COORD{columns, rows});
    CONSOLE_SCREEN_BUFFER_INFO after;
    if (!GetConsoleScreenBufferInfo(Output, &after)) return;
    SHORT wantColumns = columns, wantRows = rows;
    if (wantColumns > after.dwMaximumWindowSize.X) wantColumns = after.dwMaximumWindowSize.X;
    if (wantRows > after.dwMaximumWindowSize.Y) wantRows = after.dwMaximumWindowSize.Y;
    if (windowTop + wantRows > after.dwSize.Y) windowTop = static_cast<SHORT>(after.dwSize.Y - wantRows);
    if (windowTop < 0) windowTop = 0;
    SMALL_RECT full = {0, windowTop, static_cast<SHORT>(wantColumns - 1),
                       static_cast<SHORT>(windowTop + wantRows - 1)};
    SetConsoleWindowInfo(Output, TRUE, &full);
}

void GiveConsoleBack() {
    if (SavedModeValid) SetConsoleMode(Input, SavedInputMode);
    if (!Saved) return;
    SHORT columns = static_cast<SHORT>(SavedInfo.srWindow.Right - SavedInfo.srWindow.Left + 1);
    SHORT rows = static_cast<SHORT>(SavedInfo.srWindow.Bottom - SavedInfo.srWindow.Top + 1);
    // The door's last screen sits at the top of the buffer and the cursor
    // inside it: show that part, so the sysop can read what it said.
    CONSOLE_SCREEN_BUFFER_INFO now;
    SHORT top = 0;
    if (GetConsoleScreenBufferInfo(Output, &now) && now.dwCursorPosition.Y >= rows)
        top = static_cast<SHORT>(now.dwCursorPosition.Y - rows + 1);
    SetConsoleSize(SavedInfo.dwSize.X, SavedInfo.dwSize.Y, 0);
    SMALL_RECT window = {0, top, static_cast<SHORT>(columns - 1), static_cast<SHORT>(top + rows - 1)};
    SetConsoleWindowInfo(Output, TRUE, &window);
    SetConsoleTextAttribute(Output, SavedInfo.wAttributes);
    if (SavedOutputCp) SetConsoleOutputCP(SavedOutputCp);
    if (SavedInputCp) SetConsoleCP(SavedInputCp);
}

void Push(uint8_t b) {
    if (QueueCount < static_cast<int>(sizeof Queue)) {
        Queue[(QueueHead + QueueCount) % sizeof Queue] = b;
        ++QueueCount;
    }
}

uint8_t Pop() {
    uint8_t b = Queue[QueueHead];
    QueueHead = static_cast<int>((QueueHead + 1) % sizeof Queue);
    --QueueCount;
    return b;
}

bool IsModifierKey(WORD vk) {
    switch (vk) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK:
    case VK_SCROLL: case VK_LWIN: case VK_RWIN: case VK_APPS:
    case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL: case VK_RCONTROL:
    case VK_LMENU: case VK_RMENU:
        return true;
    default:
        return false;
    }
}

// The PC keyboard's extended code for a key, from its hardware scan code
// and the shift state, or 0 when the key has none.
uint8_t ExtendedCode(WORD scan, bool alt, bool ctrl, bool shift) {
    bool function = scan >= 59 && scan <= 68;  // F1-F10
    bool f11f12 = scan == 87 || scan == 88;
    if (function) {
        if (alt) return static_cast<uint8_t>(scan + 45);    // 104-113
        if (ctrl) return static_cast<uint8_t>(scan + 35);   // 94-103
        if (shift) return static_cast<uint8_t>(scan + 25);  // 84-93
        return static_cast<uint8_t>(scan);
    }
    if (f11f12) {
        uint8_t base = scan == 87 ? 133 : 134;
        if (alt) return static_cast<uint8_t>(base + 6);
        if (ctrl) return static_cast<uint8_t>(base + 4);
        if (shift) return static_cast<uint8_t>(base + 2);
        return base;
    }
    // ALT with the top row's digits, minus and equals: 120-131 on a PC.
    if (alt && scan >= 2 && scan <= 13) return static_cast<uint8_t>(scan + 118);
    return scan < 256 ? static_cast<uint8_t>(scan) : 0;
}

// One input record into key bytes on the queue; false when it is no key.
bool Translate(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT) return false;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (!key.bKeyDown || IsModifierKey(key.wVirtualKeyCode)) return false;
    DWORD state = key.dwControlKeyState;
    bool alt = state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED);
    bool ctrl = state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
    bool shift = state & SHIFT_PRESSED;
    uint8_t ch = static_cast<uint8_t>(key.uChar.AsciiChar);
    WORD scan = key.wVirtualScanCode;
    if (scan == 0) scan = static_cast<WORD>(MapVirtualKeyA(key.wVirtualKeyCode, MAPVK_VK_TO_VSC));

    // Wine hands the ESC key over with no character.
    if (key.wVirtualKeyCode == VK_ESCAPE && !alt) ch = 27;
    // AltGr is reported as right ALT with left CTRL and types a character.
    bool altGr = (state & RIGHT_ALT_PRESSED) && (state & LEFT_CTRL_PRESSED) && ch != 0;
    // The sysop's time keys reach us as the OEM keys, whatever their scan
    // code on this keyboard layout.
    if (alt && !altGr && key.wVirtualKeyCode == VK_OEM_MINUS) scan = 12;
    if (alt && !altGr && key.wVirtualKeyCode == VK_OEM_PLUS) scan = 13;

    uint8_t bytes[2];
    int count;
    if ((alt && !altGr) || ch == 0 || (key.wVirtualKeyCode == VK_TAB && shift)) {
        uint8_t code = key.wVirtualKeyCode == VK_TAB ? 15 : ExtendedCode(scan, alt, ctrl, shift);
        if (code == 0) return false;
        bytes[0] = 0;
        bytes[1] = code;
        count = 2;
    } else {
        bytes[0] = ch;
        count = 1;
    }
    int repeat = key.wRepeatCount ? key.wRepeatCount : 1;
    for (int i = 0; i < repeat && QueueCount + count <= static_cast<int>(sizeof Queue); ++i)
        for (int j = 0; j < count; ++j) Push(bytes[j]);
    return true;
}

// Ctrl-C as a key, not as an order to quit. With processed input off
// Windows already does so; Wine in a terminal still turns the terminal's
// interrupt into a Ctrl-C signal, which the door declines here. A handler
// of our own (not the inherited ignore flag) leaves the receive program
// its usual Ctrl-C.
BOOL WINAPI DeclineCtrlC(DWORD event) { return event == CTRL_C_EVENT; }

void Cut(int column, int& count) {
    if (count > ScreenColumns - column + 1) count = ScreenColumns - column + 1;
}

}  // namespace

void ScreenOpen() {
    OpenHandles();
    if (!Saved && GetConsoleScreenBufferInfo(Output, &SavedInfo)) {
        Saved = true;
        SavedOutputCp = GetConsoleOutputCP();
        SavedInputCp = GetConsoleCP();
        std::atexit(GiveConsoleBack);
    }
    // Cells are code page 437 bytes, and the keys should arrive in it too.
    SetConsoleOutputCP(437);
    SetConsoleCP(437);
    // A console buffer is often thousands of rows deep; the door's screen
    // is 80x25 with its status bar on the last row, which must stay in view.
    SetConsoleSize(ScreenColumns, ScreenRows, 0);
}

void ScreenWriteCells(int column, int row, const Cell* cells, int count) {
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return;
    Cut(column, count);
    if (count <= 0) return;
    CHAR_INFO info[ScreenColumns];
    for (int i = 0; i < count; ++i) {
        info[i].Char.AsciiChar = static_cast<CHAR>(cells[i].Char);
        info[i].Attributes = cells[i].Attr;
    }
    SMALL_RECT region = {static_cast<SHORT>(column - 1), static_cast<SHORT>(row - 1),
                         static_cast<SHORT>(column - 2 + count), static_cast<SHORT>(row - 1)};
    WriteConsoleOutputA(Out(), info, COORD{static_cast<SHORT>(count), 1}, COORD{0, 0}, &region);
}

void ScreenWriteText(int column, int row, const char* chars, int count, uint8_t attr) {
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return;
    Cut(column, count);
    Cell cells[ScreenColumns];
    for (int i = 0; i < count; ++i) cells[i] = Cell{static_cast<uint8_t>(chars[i]), attr};
    ScreenWriteCells(column, row, cells, count);
}

void ScreenReadRow(int row, Cell* cells) {
    CHAR_INFO info[ScreenColumns];
    SMALL_RECT region = {0, static_cast<SHORT>(row - 1), ScreenColumns - 1, static_cast<SHORT>(row - 1)};
    if (row < 1 || row > ScreenRows ||
        !ReadConsoleOutputA(Out(), info, COORD{ScreenColumns, 1}, COORD{0, 0}, &region)) {
        for (int i = 0; i < ScreenColumns; ++i) cells[i] = Cell{' ', 7};
        return;
    }
    for (int i = 0; i < ScreenColumns; ++i)
        cells[i] = Cell{static_cast<uint8_t>(info[i].Char.AsciiChar), static_cast<uint8_t>(info[i].Attributes)};
}

void ScreenScroll(int left, int top, int right, int bottom, int lines, uint8_t fillAttr) {
    if (lines == 0 || left > right || top > bottom) return;
    SMALL_RECT area = {static_cast<SHORT>(left - 1), static_cast<SHORT>(top - 1),
                       static_cast<SHORT>(right - 1), static_cast<SHORT>(bottom - 1)};
    // The clip rectangle keeps the move inside the area; the rows it frees
    // are filled, the rows pushed out of it are lost.
    COORD destination = {area.Left, static_cast<SHORT>(area.Top - lines)};
    CHAR_INFO fill;
    fill.Char.AsciiChar = ' ';
    fill.Attributes = fillAttr;
    ScrollConsoleScreenBufferA(Out(), &area, &area, destination, &fill);
}

void ScreenSetCursor(int column, int row) {
    SetConsoleCursorPosition(Out(), COORD{static_cast<SHORT>(column - 1), static_cast<SHORT>(row - 1)});
}

void ScreenBeep() {
    DWORD written;
    WriteConsoleA(Out(), "\a", 1, &written, nullptr);
}

bool ScreenKeyWaiting() {
    if (QueueCount > 0) return true;
    // Wine reads the terminal only when someone waits on the input handle;
    // a zero wait costs nothing on Windows. The handle is signalled while
    // input events wait, so an idle keyboard costs this one call.
    if (WaitForSingleObject(In(), 0) != WAIT_OBJECT_0) return false;
    DWORD events = 0;
    while (GetNumberOfConsoleInputEvents(Input, &events) && events > 0) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputA(Input, &record, 1, &got) || got == 0) break;
        if (Translate(record)) return true;
    }
    return QueueCount > 0;
}

uint8_t ScreenReadKey() {
    while (QueueCount == 0) {
        if (WaitForSingleObject(In(), INFINITE) == WAIT_FAILED) return 0;
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputA(Input, &record, 1, &got)) {
            Sleep(25);
            continue;
        }
        if (got) Translate(record);
    }
    return Pop();
}

void ScreenSetRawInput() {
    DWORD mode;
    if (!GetConsoleMode(In(), &mode)) return;
    if (!SavedModeValid) {
        SavedInputMode = mode;
        SavedModeValid = true;
    }
    SetConsoleMode(Input, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
    SetConsoleCtrlHandler(DeclineCtrlC, TRUE);
}
