// The stand-ins' screen on a POSIX terminal, kept as PC colour text memory
// and drawn on the terminal by difference: each Flush compares the cells
// with what the terminal was last sent and sends only the changed runs, so
// nothing runs while the door is idle. The terminal's own screen is used
// (no alternate screen), so the last picture stays readable after the
// program ends.
#include "standin/posix/host_screen.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>

#include <unistd.h>

#include "standin/posix/code_page.h"
#include "standin/posix/host_tty.h"

namespace HostScreen {
namespace {

constexpr int Columns = 80;
constexpr int Rows = 25;
constexpr int CellBytes = Columns * Rows * 2;

void AppendUtf8(std::string& out, char16_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// PC colour numbers have blue in bit 0 and red in bit 2; ANSI the reverse.
int AnsiColour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

void AppendAttribute(std::string& out, uint8_t attr) {
    int fg = attr & 15, bg = attr >> 4;
    out += "\x1b[";
    AppendNumber(out, ((fg & 8) ? 90 : 30) + AnsiColour(fg));
    out += ';';
    AppendNumber(out, ((bg & 8) ? 100 : 40) + AnsiColour(bg));
    out += 'm';
}

void AppendMove(std::string& out, int column, int row) {
    out += "\x1b[";
    AppendNumber(out, row + 1);
    out += ';';
    AppendNumber(out, column + 1);
    out += 'H';
}

// Whether anything may have changed since the last flush: the cells
// (written under Lock, or straight into memory: see MarkChanged) or the
// cursor. An idle door's flushes then cost nothing.
std::atomic<bool> changed{true};
// When the oldest change no flush has drawn yet was made (steady clock,
// milliseconds); -1 when none waits.
std::atomic<int64_t> undrawnSinceMs{-1};

void DrawLast();

struct Screen {
    std::recursive_mutex lock;
    uint8_t cells[CellBytes];
    uint8_t shown[CellBytes];
    bool shownValid = false;
    int termAttr = -1;  // the attribute the terminal is drawing in
    int cursorColumn = 0, cursorRow = 0;
    bool cursorVisible = true;
    int shownColumn = -1, shownRow = -1;
    int shownVisible = -1;
    // The tail of a draw the terminal did not take: sent first, before
    // anything else. While it waits the terminal takes nothing, and what
    // the door draws meanwhile only goes into the cells (the picture is
    // kept, the terminal's copy is not); once it has gone the screen is
    // drawn whole.
    std::string unsent;
    Screen() {
        for (int i = 0; i < CellBytes; i += 2) {
            cells[i] = ' ';
            cells[i + 1] = 0x07;
        }
        HostTty::SetExitDraw(DrawLast);
    }
};

Screen& TheScreen() {
    static Screen screen;
    return screen;
}

// The last picture, at exit. Another thread may be inside a flush while
// this one ends the process (the OS/2 build's keyboard reader flushes as
// it waits for the next key): that flush is given a moment to end, and the
// picture is then compared with what the terminal shows whatever the
// other flush saw, so the last screen is not lost to a flush cut off by
// the end. A lock that stays held leaves the last picture as it is.
void DrawLast() {
    Screen& s = TheScreen();
    bool locked = s.lock.try_lock();
    for (int waited = 0; !locked && waited < 200; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        locked = s.lock.try_lock();
    }
    if (!locked) return;
    changed.store(true);
    Flush();
    s.lock.unlock();
}

}  // namespace

uint8_t* Cells() { return TheScreen().cells; }

void MarkChanged() { changed.store(true); }

void Lock() { TheScreen().lock.lock(); }
void Unlock() {
    changed.store(true);
    TheScreen().lock.unlock();
}

namespace {

// Sends what the terminal takes now; the rest waits in unsent. Whether
// all of it went.
bool Send(Screen& s, const std::string& out) {
    const size_t taken = HostTty::WriteScreen(out.data(), out.size());
    if (taken == out.size()) return true;
    s.unsent.assign(out, taken, std::string::npos);
    return false;
}

// A terminal that stalled (the sysop's Ctrl-S) is drawn once it takes
// output again, though the program may draw nothing more for minutes: a
// thread of the screen's, started at the first stall, waits for the room
// while output waits, and sleeps otherwise.
// Never destroyed: the thread waits on them while the process ends.
std::mutex& stallLock = *new std::mutex;
std::condition_variable& stallSeen = *new std::condition_variable;
bool stalled = false, stallWatched = false;

void WatchStalls() {
    for (;;) {
        {
            std::unique_lock<std::mutex> g(stallLock);
            stallSeen.wait(g, [] { return stalled; });
            stalled = false;
        }
        HostTty::WaitScreenRoom(1000);
        changed.store(true);
        Flush();
    }
}

void NoteStall() {
    std::lock_guard<std::mutex> g(stallLock);
    stalled = true;
    if (!stallWatched) {
        stallWatched = true;
        std::thread(WatchStalls).detach();
    }
    stallSeen.notify_one();
}

// A terminal that took all it was sent; after one that stalled, the
// screen is drawn whole.
bool TerminalTakes(Screen& s) {
    if (s.unsent.empty()) return true;
    const size_t taken = HostTty::WriteScreen(s.unsent.data(), s.unsent.size());
    s.unsent.erase(0, taken);
    if (!s.unsent.empty()) return false;
    s.shownValid = false;
    s.shownVisible = -1;
    s.shownColumn = s.shownRow = -1;
    return true;
}

}  // namespace

// Nothing is drawn until the terminal is known to be the sysop's. Never
// waits for the terminal: one that takes nothing (the sysop's Ctrl-S, a
// frozen SSH client) leaves the picture undrawn until it takes output
// again, and the call goes on meanwhile.
void Flush() {
    if (!HostTty::HasTerminal()) return;
    if (!changed.exchange(false)) return;
    undrawnSinceMs.store(-1);
    Screen& s = TheScreen();
    std::lock_guard<std::recursive_mutex> g(s.lock);
    if (!TerminalTakes(s)) {
        changed.store(true);  // asked again at the next flush
        NoteStall();
        return;
    }
    std::string out;
    bool all = !s.shownValid;
    if (all) {
        out += "\x1b[0m\x1b[H\x1b[2J";
        s.termAttr = -1;
        s.shownValid = true;
    }
    int atColumn = -1, atRow = -1;  // where the terminal's cursor is after our writes
    for (int row = 0; row < Rows; ++row) {
        for (int col = 0; col < Columns; ++col) {
            int i = (row * Columns + col) * 2;
            uint8_t ch = s.cells[i], attr = s.cells[i + 1];
            if (!all && s.shown[i] == ch && s.shown[i + 1] == attr) continue;
            if (atRow != row || atColumn != col) AppendMove(out, col, row);
            if (attr != s.termAttr) {
                AppendAttribute(out, attr);
                s.termAttr = attr;
            }
            AppendUtf8(out, CodePage437::Glyph(ch));
            s.shown[i] = ch;
            s.shown[i + 1] = attr;
            atRow = row;
            atColumn = col + 1;
        }
    }
    bool drew = !out.empty();
    if (drew || s.shownColumn != s.cursorColumn || s.shownRow != s.cursorRow) {
        AppendMove(out, s.cursorColumn, s.cursorRow);
        s.shownColumn = s.cursorColumn;
        s.shownRow = s.cursorRow;
    }
    if (s.shownVisible != static_cast<int>(s.cursorVisible)) {
        out += s.cursorVisible ? "\x1b[?25h" : "\x1b[?25l";
        s.shownVisible = s.cursorVisible;
    }
    if (!out.empty() && !Send(s, out)) {
        changed.store(true);
        NoteStall();
    }
}

// A change is drawn once its burst is over: at the next flush (a wait, a
// sleep, a keyboard check, a program run), or here once it has waited
// 20 ms. Never at the first change after a quiet spell: a program that
// answers a key draws its screen and writes it to its line in one burst,
// and the line's bytes must not wait behind the terminal's.
void FlushSoon() {
    using Clock = std::chrono::steady_clock;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    int64_t none = -1;
    if (undrawnSinceMs.compare_exchange_strong(none, now)) return;
    if (now - none >= 20) Flush();
}

void SetCursor(int column, int row) {
    Screen& s = TheScreen();
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        if (column < 0) column = 0;
        if (column >= Columns) column = Columns - 1;
        if (row < 0) row = 0;
        if (row >= Rows) row = Rows - 1;
        s.cursorColumn = column;
        s.cursorRow = row;
        HostTty::SetExitCursor(column, row);
    }
    changed.store(true);
    // Drawn with the next flush: a text console moves its cursor after
    // every character it writes, and drawing each of those moves would
    // cost a terminal write apiece.
}

void SetCursorVisible(bool visible) {
    Screen& s = TheScreen();
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        s.cursorVisible = visible;
    }
    changed.store(true);
    Flush();
}

// A bell is not held back until the terminal is known to be the sysop's:
// it is taken as the sysop's now.
void Beep() {
    if (HostTty::Shown()) HostTty::WriteScreen("\a", 1);
}

}  // namespace HostScreen
