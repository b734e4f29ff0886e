// The screen surface over the Win32 console.
//
// The door's cells are kept here as a picture of the 80x25 screen and
// drawn on the console by difference: a flush writes the rectangle that
// holds every changed cell with one WriteConsoleOutput and moves the
// cursor once. Each console call is a round trip to the console host
// (and under Wine to its server as well), so a screen drawn piece by
// piece would cost hundreds of them; drawn at the flush it costs two.
// The flushes come before every keyboard check, every sleep and program
// run (win32/console_win32.h) and at exit, so whatever the door waits on
// is on the console while it waits; the session monitor's pass, which
// sleeps, draws the status bar it has just written and keeps a long
// output on a slow line in view.
#include <windows.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include "platform/screen.h"
#include "win32/console_win32.h"

namespace {

HANDLE Output = INVALID_HANDLE_VALUE;
HANDLE Input = INVALID_HANDLE_VALUE;

// What the sysop had before the run, given back at exit.
bool Saved = false;
CONSOLE_SCREEN_BUFFER_INFO SavedInfo;
UINT SavedOutputCp = 0, SavedInputCp = 0;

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

// The screen as the door has drawn it (Wanted) and as the console was
// last sent it (Shown). Both threads draw (the monitor its status bar),
// so they are kept under one lock, taken last: nothing that holds it
// waits for anything but the console.
struct Picture {
    std::recursive_mutex Lock;
    Cell Wanted[ScreenRows][ScreenColumns];
    Cell Shown[ScreenRows][ScreenColumns];
    // The cells written since the last flush lie in Dirty (0-based,
    // inclusive); Changed says whether there are any.
    bool Changed = false;
    SMALL_RECT Dirty = {0, 0, 0, 0};
    // Shown holds what the console holds. Not so at start: a console
    // drawn on a terminal (Wine's) may show what the terminal had before
    // while its buffer is blank, so the first flush draws every cell.
    bool ShownKnown = false;
    // A program shares the console and may draw over the door's cells or
    // scroll them away: what the door writes meanwhile goes out whether
    // or not Shown says it is there already.
    bool ProgramRunning = false;
    int CursorColumn = 0, CursorRow = 0;  // 1-based; 0: never placed
    int ShownColumn = 0, ShownRow = 0;    // 0: not known
    bool Closed = false;  // the console has been given back at exit
    // Cells the door wrote before the console was taken over; the others
    // keep what the console held.
    bool Written[ScreenRows][ScreenColumns] = {};
    // The flush's cells, here rather than on the stack of the monitor
    // thread, whose stack is small.
    CHAR_INFO Staging[ScreenRows * ScreenColumns];
};
Picture Screen;

using PictureGuard = std::lock_guard<std::recursive_mutex>;

// Cells (1-based, inclusive) written into Wanted, to be looked at by the
// next flush.
void MarkWritten(int left, int top, int right, int bottom) {
    for (int row = top - 1; row < bottom; ++row)
        for (int col = left - 1; col < right; ++col) Screen.Written[row][col] = true;
    SMALL_RECT area = {static_cast<SHORT>(left - 1), static_cast<SHORT>(top - 1), static_cast<SHORT>(right - 1),
                       static_cast<SHORT>(bottom - 1)};
    if (!Screen.Changed) {
        Screen.Dirty = area;
        Screen.Changed = true;
        return;
    }
    if (area.Left < Screen.Dirty.Left) Screen.Dirty.Left = area.Left;
    if (area.Top < Screen.Dirty.Top) Screen.Dirty.Top = area.Top;
    if (area.Right > Screen.Dirty.Right) Screen.Dirty.Right = area.Right;
    if (area.Bottom > Screen.Dirty.Bottom) Screen.Dirty.Bottom = area.Bottom;
}

// What the console holds now, into the cells of Wanted that the door has
// not written (all of them: pass keepWritten false); false when the
// console could not be read.
bool ReadConsoleCells(bool keepWritten) {
    CHAR_INFO* info = Screen.Staging;
    SMALL_RECT region = {0, 0, ScreenColumns - 1, ScreenRows - 1};
    if (!ReadConsoleOutputA(Out(), info, COORD{ScreenColumns, ScreenRows}, COORD{0, 0}, &region)) return false;
    // The region comes back cut to the buffer, should it be smaller.
    for (int row = region.Top; row <= region.Bottom; ++row)
        for (int col = region.Left; col <= region.Right; ++col) {
            if (keepWritten && Screen.Written[row][col]) continue;
            const CHAR_INFO& c = info[row * ScreenColumns + col];
            Screen.Wanted[row][col] = Cell{static_cast<uint8_t>(c.Char.AsciiChar), static_cast<uint8_t>(c.Attributes)};
        }
    return true;
}

// After a program that shares the console has drawn on it: its cells are
// the picture, and the console shows them.
void TakeProgramsPicture() {
    ReadConsoleCells(false);
    std::memcpy(Screen.Shown, Screen.Wanted, sizeof Screen.Shown);
    Screen.Changed = false;
    Screen.ShownColumn = Screen.ShownRow = 0;
}

bool SameCell(const Cell& a, const Cell& b) { return a.Char == b.Char && a.Attr == b.Attr; }

// The smallest rectangle (0-based, inclusive) that holds every written
// cell that differs from what the console shows; false when none does.
bool ChangedArea(SMALL_RECT& area) {
    if (!Screen.ShownKnown) {
        Screen.ShownKnown = true;
        area = {0, 0, ScreenColumns - 1, ScreenRows - 1};
        return true;
    }
    if (Screen.ProgramRunning) {
        area = Screen.Dirty;
        return true;
    }
    int top = ScreenRows, bottom = -1, left = ScreenColumns, right = -1;
    for (int row = Screen.Dirty.Top; row <= Screen.Dirty.Bottom; ++row)
        for (int col = Screen.Dirty.Left; col <= Screen.Dirty.Right; ++col) {
            if (SameCell(Screen.Wanted[row][col], Screen.Shown[row][col])) continue;
            if (row < top) top = row;
            bottom = row;
            if (col < left) left = col;
            if (col > right) right = col;
        }
    if (bottom < 0) return false;
    area = {static_cast<SHORT>(left), static_cast<SHORT>(top), static_cast<SHORT>(right),
            static_cast<SHORT>(bottom)};
    return true;
}

void DrawChanges() {
    if (Screen.Changed) {
        Screen.Changed = false;
        SMALL_RECT area;
        if (ChangedArea(area)) {
            const int width = area.Right - area.Left + 1, height = area.Bottom - area.Top + 1;
            for (int row = 0; row < height; ++row)
                for (int col = 0; col < width; ++col) {
                    const Cell& c = Screen.Wanted[area.Top + row][area.Left + col];
                    CHAR_INFO& info = Screen.Staging[row * width + col];
                    info.Char.AsciiChar = static_cast<CHAR>(c.Char);
                    info.Attributes = c.Attr;
                    Screen.Shown[area.Top + row][area.Left + col] = c;
                }
            WriteConsoleOutputA(Out(), Screen.Staging, COORD{static_cast<SHORT>(width), static_cast<SHORT>(height)},
                                COORD{0, 0}, &area);
        }
    }
    if (Screen.CursorColumn > 0 &&
        (Screen.CursorColumn != Screen.ShownColumn || Screen.CursorRow != Screen.ShownRow)) {
        SetConsoleCursorPosition(Out(), COORD{static_cast<SHORT>(Screen.CursorColumn - 1),
                                              static_cast<SHORT>(Screen.CursorRow - 1)});
        Screen.ShownColumn = Screen.CursorColumn;
        Screen.ShownRow = Screen.CursorRow;
    }
}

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

// Taking the console over waits for the console host, which starts with
// the program and answers its first call only some 50 ms later under
// Wine. The door's start (configuration, drop file, port, its first
// bytes to the caller) does not wait for it: the take-over runs on a
// thread of its own, flushes draw nothing until it is done, and it draws
// the picture as it then stands. Whatever has to find the console ready
// (a program run, the blocking key read, the exit) waits for it first.
HANDLE TakeOverThread = nullptr;
std::atomic<bool> Taken{false};

DWORD WINAPI TakeOver(LPVOID) {
    if (GetConsoleScreenBufferInfo(Out(), &SavedInfo)) {
        Saved = true;
        SavedOutputCp = GetConsoleOutputCP();
        SavedInputCp = GetConsoleCP();
    }
    // Cells are code page 437 bytes, and the keys should arrive in it too.
    SetConsoleOutputCP(437);
    SetConsoleCP(437);
    // A console buffer is often thousands of rows deep; the door's screen
    // is 80x25 with its status bar on the last row, which must stay in view.
    SetConsoleSize(ScreenColumns, ScreenRows, 0);
    PictureGuard guard(Screen.Lock);
    // What the sysop's console held stays where the door has not drawn.
    ReadConsoleCells(true);
    Screen.ShownKnown = false;
    MarkWritten(1, 1, ScreenColumns, ScreenRows);
    KeyboardTakeOver();
    Taken.store(true);
    DrawChanges();
    return 0;
}

void WaitForTakeOver() {
    if (TakeOverThread) WaitForSingleObject(TakeOverThread, INFINITE);
}

void GiveConsoleBack() {
    WaitForTakeOver();
    {
        // The door's last picture first; nothing is drawn after it, even
        // by a thread still running while the process ends.
        PictureGuard guard(Screen.Lock);
        DrawChanges();
        Screen.Closed = true;
    }
    KeyboardGiveBack();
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

void Cut(int column, int& count) {
    if (count > ScreenColumns - column + 1) count = ScreenColumns - column + 1;
}

}  // namespace

HANDLE ConsoleInputHandle() {
    OpenHandles();
    return Input;
}

void WaitForConsoleTakeOver() { WaitForTakeOver(); }

void ScreenFlush() {
    if (!Taken.load()) return;
    PictureGuard guard(Screen.Lock);
    if (!Screen.Closed) DrawChanges();
}

void ScreenProgramStarting() {
    WaitForTakeOver();
    PictureGuard guard(Screen.Lock);
    if (Screen.Closed) return;
    DrawChanges();
    Screen.ProgramRunning = true;
}

void ScreenProgramEnded() {
    PictureGuard guard(Screen.Lock);
    Screen.ProgramRunning = false;
    if (Screen.Closed) return;
    DrawChanges();
    TakeProgramsPicture();
}

void ScreenOpen() {
    if (TakeOverThread || Taken.load()) return;
    OpenHandles();
    for (int row = 0; row < ScreenRows; ++row)
        for (int col = 0; col < ScreenColumns; ++col) Screen.Wanted[row][col] = Cell{' ', 7};
    std::atexit(GiveConsoleBack);
    TakeOverThread = CreateThread(nullptr, 0, TakeOver, nullptr, 0, nullptr);
    if (!TakeOverThread) TakeOver(nullptr);
}

void ScreenWriteCells(int column, int row, const Cell* cells, int count) {
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return;
    Cut(column, count);
    if (count <= 0) return;
    PictureGuard guard(Screen.Lock);
    std::memcpy(&Screen.Wanted[row - 1][column - 1], cells, static_cast<size_t>(count) * sizeof(Cell));
    MarkWritten(column, row, column + count - 1, row);
}

void ScreenWriteText(int column, int row, const char* chars, int count, uint8_t attr) {
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return;
    Cut(column, count);
    Cell cells[ScreenColumns];
    for (int i = 0; i < count; ++i) cells[i] = Cell{static_cast<uint8_t>(chars[i]), attr};
    ScreenWriteCells(column, row, cells, count);
}

void ScreenReadRow(int row, Cell* cells) {
    if (row < 1 || row > ScreenRows) {
        for (int i = 0; i < ScreenColumns; ++i) cells[i] = Cell{' ', 7};
        return;
    }
    PictureGuard guard(Screen.Lock);
    std::memcpy(cells, Screen.Wanted[row - 1], sizeof Screen.Wanted[0]);
}

void ScreenScroll(int left, int top, int right, int bottom, int lines, uint8_t fillAttr) {
    if (left < 1) left = 1;
    if (top < 1) top = 1;
    if (right > ScreenColumns) right = ScreenColumns;
    if (bottom > ScreenRows) bottom = ScreenRows;
    if (lines == 0 || left > right || top > bottom) return;
    const int height = bottom - top + 1;
    const int moved = lines > 0 ? lines : -lines;
    const size_t rowBytes = static_cast<size_t>(right - left + 1) * sizeof(Cell);
    PictureGuard guard(Screen.Lock);
    // The rows pushed out of the area are lost; the rows it frees are
    // blanks in the fill attribute.
    if (moved < height) {
        if (lines > 0) {
            for (int row = top; row + moved <= bottom; ++row)
                std::memmove(&Screen.Wanted[row - 1][left - 1], &Screen.Wanted[row - 1 + moved][left - 1], rowBytes);
        } else {
            for (int row = bottom; row - moved >= top; --row)
                std::memmove(&Screen.Wanted[row - 1][left - 1], &Screen.Wanted[row - 1 - moved][left - 1], rowBytes);
        }
    }
    const int freed = moved < height ? moved : height;
    const int firstFree = lines > 0 ? bottom - freed + 1 : top;
    for (int row = firstFree; row < firstFree + freed; ++row)
        for (int col = left; col <= right; ++col) Screen.Wanted[row - 1][col - 1] = Cell{' ', fillAttr};
    MarkWritten(left, top, right, bottom);
}

void ScreenSetCursor(int column, int row) {
    PictureGuard guard(Screen.Lock);
    Screen.CursorColumn = column;
    Screen.CursorRow = row;
}

void ScreenBeep() {
    DWORD written;
    WriteConsoleA(Out(), "\a", 1, &written, nullptr);
}

// A door started without a console (by a service, or by a telnet server
// that gives it none) has nothing to show a set-up failure on: the
// message goes to the standard error its starter may have given it.
void ScreenReportFailure(const char* text, int count) {
    WaitForTakeOver();
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(Out(), &info)) return;
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == INVALID_HANDLE_VALUE || error == nullptr) return;
    DWORD written;
    WriteFile(error, text, static_cast<DWORD>(count), &written, nullptr);
    WriteFile(error, "\r\n", 2, &written, nullptr);
}

void ScreenCopyToOutput(const char* text, int count) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == INVALID_HANDLE_VALUE || output == nullptr) return;
    DWORD mode;
    if (GetConsoleMode(output, &mode)) return;
    DWORD written;
    if (count > 0) WriteFile(output, text, static_cast<DWORD>(count), &written, nullptr);
    WriteFile(output, "\r\n", 2, &written, nullptr);
}
