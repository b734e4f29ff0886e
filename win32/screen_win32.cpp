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
//
// Only the console's own thread calls the console. Wine's console host
// writes to the sysop's terminal as it goes, and a terminal that stops
// reading (Ctrl-S, a frozen SSH client, a multiplexer that stopped
// reading its pane) stops the host and every console call with it. The
// door's threads hand the console thread work and wait for it a bounded
// time; while it is held, what the door draws goes only into the
// picture, and the call (the caller's screens, the monitor, the time
// limit, a hang-up) goes on. Once the console answers again the thread
// draws the picture as it then stands.
#include <windows.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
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

// What the console holds now, into Staging (on the console thread, without
// the picture's lock); the region read, cut to the buffer should it be
// smaller, or false when the console could not be read.
bool ReadConsoleCells(SMALL_RECT& region) {
    region = {0, 0, ScreenColumns - 1, ScreenRows - 1};
    return ReadConsoleOutputA(Out(), Screen.Staging, COORD{ScreenColumns, ScreenRows}, COORD{0, 0}, &region) != 0;
}

// The cells read into the cells of Wanted that the door has not written
// (all of them: pass keepWritten false), with the picture's lock held.
void TakeConsoleCells(const SMALL_RECT& region, bool keepWritten) {
    for (int row = region.Top; row <= region.Bottom; ++row)
        for (int col = region.Left; col <= region.Right; ++col) {
            if (keepWritten && Screen.Written[row][col]) continue;
            const CHAR_INFO& c = Screen.Staging[row * ScreenColumns + col];
            Screen.Wanted[row][col] = Cell{static_cast<uint8_t>(c.Char.AsciiChar), static_cast<uint8_t>(c.Attributes)};
        }
}

// A cell's character as the console is given it: its code page 437 glyph.
// The console hands what it holds to the sysop's terminal as it is (Wine's
// console does), so a control character in a cell, such as the ESC of a
// sequence in a caller's name from the drop file, would reach the
// terminal as a control and act on it (its title, a clear, a fake
// prompt); as its glyph it is only shown, as on a PC's screen.
const WCHAR* Glyphs() {
    static WCHAR glyphs[256];
    static std::once_flag made;
    std::call_once(made, [] {
        static const WCHAR low[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                                      0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                                      0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                      0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
        for (int c = 0; c < 256; ++c) {
            const char byte = static_cast<char>(c);
            if (c < 0x20) glyphs[c] = low[c];
            else if (c == 0x7F) glyphs[c] = 0x2302;
            else if (MultiByteToWideChar(437, 0, &byte, 1, &glyphs[c], 1) != 1) glyphs[c] = L'?';
        }
    });
    return glyphs;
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

// What a draw sends, made under the picture's lock and sent without it,
// so a console that does not answer holds no other thread.
struct Draw {
    bool Cells = false;
    SMALL_RECT Area = {0, 0, 0, 0};
    COORD Size = {0, 0};
    bool Cursor = false;
    COORD CursorAt = {0, 0};
};

// Takes the changes since the last draw out of the picture (with the
// picture's lock held): Shown says they are on the console from now on.
Draw TakeChanges() {
    Draw draw;
    if (Screen.Changed) {
        Screen.Changed = false;
        SMALL_RECT area;
        if (ChangedArea(area)) {
            const WCHAR* glyphs = Glyphs();
            const int width = area.Right - area.Left + 1, height = area.Bottom - area.Top + 1;
            for (int row = 0; row < height; ++row)
                for (int col = 0; col < width; ++col) {
                    const Cell& c = Screen.Wanted[area.Top + row][area.Left + col];
                    CHAR_INFO& info = Screen.Staging[row * width + col];
                    info.Char.UnicodeChar = glyphs[c.Char];
                    info.Attributes = c.Attr;
                    Screen.Shown[area.Top + row][area.Left + col] = c;
                }
            draw.Cells = true;
            draw.Area = area;
            draw.Size = COORD{static_cast<SHORT>(width), static_cast<SHORT>(height)};
        }
    }
    if (Screen.CursorColumn > 0 &&
        (Screen.CursorColumn != Screen.ShownColumn || Screen.CursorRow != Screen.ShownRow)) {
        draw.Cursor = true;
        draw.CursorAt = COORD{static_cast<SHORT>(Screen.CursorColumn - 1), static_cast<SHORT>(Screen.CursorRow - 1)};
        Screen.ShownColumn = Screen.CursorColumn;
        Screen.ShownRow = Screen.CursorRow;
    }
    return draw;
}

// On the console thread only: Staging is its own.
void Send(Draw draw) {
    if (draw.Cells) WriteConsoleOutputW(Out(), Screen.Staging, draw.Size, COORD{0, 0}, &draw.Area);
    if (draw.Cursor) SetConsoleCursorPosition(Out(), draw.CursorAt);
}

void DrawChanges() {
    Draw draw;
    {
        PictureGuard guard(Screen.Lock);
        if (Screen.Closed) return;
        draw = TakeChanges();
    }
    Send(draw);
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

// ---- the console's thread, the one that calls the console.
//
// Taking the console over waits for the console host, which starts with
// the program and answers its first call only some 50 ms later under
// Wine. The door's start (configuration, drop file, port, its first
// bytes to the caller) does not wait for it: the console thread takes it
// over first, flushes draw nothing until it is done, and it draws the
// picture as it then stands. Whatever has to find the console ready (a
// program run, the blocking key read, the exit) waits for it first.
HANDLE ConsoleThread = nullptr;
HANDLE TakenEvent = nullptr;  // manual reset: set once the take-over is done
HANDLE WorkEvent = nullptr;   // auto reset: work was handed over
std::atomic<bool> Taken{false};

// What the door's threads ask of the console thread, besides drawing the
// picture and reading the keyboard, which it does on every round.
enum : int {
    JobProgramStarting = 1,
    JobProgramEnded = 2,
    JobBeep = 4,
    JobRawInput = 8,
    JobGiveBack = 16,
};
std::mutex WorkLock;
std::condition_variable WorkDone;
int Jobs = 0;
uint64_t Asked = 0, Done = 0;  // rounds asked for, and done
// When the round under way began (GetTickCount64), 0 between rounds: a
// console that has not answered for a while is held.
std::atomic<uint64_t> RoundSince{0};
constexpr uint64_t HeldAfterMs = 100;

bool ConsoleHeld() {
    const uint64_t since = RoundSince.load();
    return since != 0 && GetTickCount64() - since > HeldAfterMs;
}

void TakeOver() {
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
    SMALL_RECT region;
    const bool read = ReadConsoleCells(region);
    {
        PictureGuard guard(Screen.Lock);
        // What the sysop's console held stays where the door has not drawn.
        if (read) TakeConsoleCells(region, true);
        Screen.ShownKnown = false;
        MarkWritten(1, 1, ScreenColumns, ScreenRows);
    }
    KeyboardTakeOver();
    Taken.store(true);
    DrawChanges();
}

void GiveConsoleBackNow() {
    // The door's last picture first; nothing is drawn after it, even by a
    // thread still running while the process ends.
    DrawChanges();
    {
        PictureGuard guard(Screen.Lock);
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

// One round: the jobs handed over, the picture's changes, the keys typed.
void DoJobs(int jobs) {
    if (jobs & JobRawInput) KeyboardSetRaw();
    if (jobs & JobProgramEnded) {
        {
            PictureGuard guard(Screen.Lock);
            Screen.ProgramRunning = false;
        }
        // After a program that shares the console has drawn on it: its
        // cells are the picture, and the console shows them.
        DrawChanges();
        SMALL_RECT region;
        if (ReadConsoleCells(region)) {
            PictureGuard guard(Screen.Lock);
            if (Screen.Closed) return;
            TakeConsoleCells(region, false);
            std::memcpy(Screen.Shown, Screen.Wanted, sizeof Screen.Shown);
            Screen.Changed = false;
            Screen.ShownColumn = Screen.ShownRow = 0;
        }
    }
    DrawChanges();
    if (jobs & JobProgramStarting) {
        PictureGuard guard(Screen.Lock);
        Screen.ProgramRunning = !Screen.Closed;
    }
    if (jobs & JobBeep) {
        DWORD written;
        WriteConsoleA(Out(), "\a", 1, &written, nullptr);
    }
    KeyboardRead();
    if (jobs & JobGiveBack) GiveConsoleBackNow();
}

DWORD WINAPI RunConsole(LPVOID) {
    TakeOver();
    SetEvent(TakenEvent);
    for (;;) {
        // The keys are read as they come: Wine reads the terminal only
        // while someone waits on the input handle.
        HANDLE waits[2] = {WorkEvent, Input};
        const DWORD count = Input != INVALID_HANDLE_VALUE && Input != nullptr ? 2 : 1;
        if (WaitForMultipleObjects(count, waits, FALSE, INFINITE) == WAIT_FAILED) Sleep(25);
        int jobs;
        uint64_t asked;
        {
            std::lock_guard<std::mutex> g(WorkLock);
            jobs = Jobs;
            Jobs = 0;
            asked = Asked;
        }
        RoundSince.store(GetTickCount64());
        DoJobs(jobs);
        RoundSince.store(0);
        {
            std::lock_guard<std::mutex> g(WorkLock);
            Done = asked;
        }
        WorkDone.notify_all();
        if (jobs & JobGiveBack) return 0;
    }
}

// Hands the jobs to the console thread and waits for the round that does
// them, at most waitMs, and not at all while the console is held. Whether
// they were done. Without a console thread (none could be started) they
// are done here.
bool OnConsole(int jobs, uint32_t waitMs) {
    if (!ConsoleThread) {
        static std::mutex serial;
        std::lock_guard<std::mutex> g(serial);
        DoJobs(jobs);
        return true;
    }
    uint64_t round;
    {
        std::lock_guard<std::mutex> g(WorkLock);
        Jobs |= jobs;
        round = ++Asked;
    }
    SetEvent(WorkEvent);
    if (waitMs == 0 || ConsoleHeld()) return false;
    std::unique_lock<std::mutex> g(WorkLock);
    return WorkDone.wait_for(g, std::chrono::milliseconds(waitMs), [round] { return Done >= round; });
}

// A console held since the start has nothing to wait for: the door goes
// on without it after a while.
constexpr DWORD TakeOverWaitMs = 5000;

void WaitForTakeOver() {
    if (TakenEvent) WaitForSingleObject(TakenEvent, TakeOverWaitMs);
}

void GiveConsoleBack() {
    WaitForTakeOver();
    if (Taken.load()) OnConsole(JobGiveBack, 1000);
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

// A draw takes the console host a few milliseconds; a flush waits for
// it so that the console shows what the door waits on, but never long.
void ScreenFlush() {
    if (!Taken.load()) return;
    OnConsole(0, 200);
}

// A program started while the picture is still being drawn would draw
// over it or be drawn over.
void ScreenProgramStarting() {
    WaitForTakeOver();
    if (Taken.load()) OnConsole(JobProgramStarting, 2000);
}

void ScreenProgramEnded() {
    if (Taken.load()) OnConsole(JobProgramEnded, 2000);
}

void ScreenAskRawInput() {
    if (Taken.load()) OnConsole(JobRawInput, 200);
}

void ScreenOpen() {
    if (ConsoleThread || Taken.load()) return;
    OpenHandles();
    for (int row = 0; row < ScreenRows; ++row)
        for (int col = 0; col < ScreenColumns; ++col) Screen.Wanted[row][col] = Cell{' ', 7};
    std::atexit(GiveConsoleBack);
    TakenEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    WorkEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (TakenEvent && WorkEvent) ConsoleThread = CreateThread(nullptr, 0, RunConsole, nullptr, 0, nullptr);
    if (!ConsoleThread) {
        TakeOver();
        if (TakenEvent) SetEvent(TakenEvent);
    }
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
    if (Taken.load()) OnConsole(JobBeep, 0);
}

// A door started without a console (by a service, or by a telnet server
// that gives it none) has nothing to show a set-up failure on: the
// message goes to the standard error its starter may have given it.
void ScreenReportFailure(const char* text, int count) {
    WaitForTakeOver();
    // The take-over found the console's buffer: the message is on it.
    if (Saved) return;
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
