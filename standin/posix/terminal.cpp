// The stand-ins' screen and keyboard on a POSIX terminal.
//
// The screen is kept as PC colour text memory and drawn on the terminal by
// difference: each Flush compares the cells with what the terminal was
// last sent and sends only the changed runs, so nothing runs while the
// door is idle. The terminal's own screen is used (no alternate screen),
// so the last picture stays readable after the program ends.
//
// The keyboard is the terminal's byte stream with canonical mode and echo
// off. Terminals send ALT-letter as ESC and the letter, and cursor and
// function keys as ESC sequences; these become the PC's NUL + scan code.
// A lone ESC (nothing more within 50 ms) is the ESC key.
#include "standin/posix/terminal.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace Terminal {
namespace {

constexpr int Columns = 80;
constexpr int Rows = 25;
constexpr int CellBytes = Columns * Rows * 2;
constexpr int EscapeWaitMs = 50;

// Code page 437 as Unicode. The control range shows the PC's glyphs, as
// a character written straight into text memory does.
constexpr char16_t LowGlyphs[] = u" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr char16_t HighGlyphs[] =
    u"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    u"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    u"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(sizeof(LowGlyphs) / sizeof(char16_t) == 33);
static_assert(sizeof(HighGlyphs) / sizeof(char16_t) == 129);

char16_t Glyph(uint8_t c) {
    if (c < 0x20) return LowGlyphs[c];
    if (c == 0x7F) return u'⌂';
    if (c >= 0x80) return HighGlyphs[c - 0x80];
    return c;
}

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

bool WriteAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 100);
                continue;
            }
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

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
    Screen() {
        for (int i = 0; i < CellBytes; i += 2) {
            cells[i] = ' ';
            cells[i + 1] = 0x07;
        }
    }
};

Screen& TheScreen() {
    static Screen screen;
    return screen;
}

// Set once by Start; read by the exit and signal paths.
std::atomic<bool> started{false};
bool outTty = false;
bool inTty = false;
termios savedModes;
bool modesSaved = false;
std::mutex startLock;

// Where the exit paths leave the terminal's cursor, kept as plain values
// the signal handler may read.
std::atomic<int> exitColumn{0}, exitRow{0};

// Only async-signal-safe calls here: it runs from signal handlers too.
void RestoreModes() {
    if (modesSaved) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
    if (outTty) {
        char buf[48];
        int row = exitRow.load() + 1, col = exitColumn.load() + 1;
        // "\x1b[0m\x1b[?25h\x1b[<row>;<col>H", formatted by hand.
        char* p = buf;
        const char* head = "\x1b[0m\x1b[?25h\x1b[";
        while (*head) *p++ = *head++;
        auto put = [&p](int v) {
            char d[8];
            int n = 0;
            do { d[n++] = static_cast<char>('0' + v % 10); v /= 10; } while (v && n < 8);
            while (n) *p++ = d[--n];
        };
        put(row);
        *p++ = ';';
        put(col);
        *p++ = 'H';
        ssize_t ignored = write(STDOUT_FILENO, buf, static_cast<size_t>(p - buf));
        (void)ignored;
    }
}

void AtExit() {
    Screen& s = TheScreen();
    // The other thread may be inside a flush while this one ends the
    // process; the last picture is then left as it is.
    if (s.lock.try_lock()) {
        Flush();
        s.lock.unlock();
    }
    RestoreModes();
}

std::atomic<void (*)()> signalHook{nullptr};

void OnSignal(int sig) {
    if (void (*hook)() = signalHook.load()) hook();
    RestoreModes();
    // SA_RESETHAND put the default action back: the signal, raised again,
    // ends the process as it would have without us.
    raise(sig);
}

void CatchSignal(int sig) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return;  // e.g. started under nohup
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(sig, &sa, nullptr);
}

// ---- keyboard state (main thread reads keys; the lock keeps it sound
// should another thread ask)
struct Keyboard {
    std::mutex lock;
    std::deque<uint8_t> keys;
    uint8_t raw[64];
    int rawCount = 0;
    bool waitingForMore = false;
    std::chrono::steady_clock::time_point since;
};

Keyboard& TheKeyboard() {
    static Keyboard keyboard;
    return keyboard;
}

// Reads what the terminal has sent and decodes whole keys. Called with
// the keyboard's lock held.
void Pump(Keyboard& k) {
    if (!inTty) return;
    for (;;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
        int room = static_cast<int>(sizeof k.raw) - k.rawCount;
        if (room <= 0) break;
        ssize_t n = read(STDIN_FILENO, k.raw + k.rawCount, static_cast<size_t>(room));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) inTty = false;  // the terminal has gone
            break;
        }
        k.rawCount += static_cast<int>(n);
    }
    while (k.rawCount > 0) {
        bool timedOut = k.waitingForMore &&
            std::chrono::steady_clock::now() - k.since >= std::chrono::milliseconds(EscapeWaitMs);
        uint8_t out[2];
        int outCount = 0;
        int used = DecodeKey(k.raw, k.rawCount, timedOut || !inTty, out, outCount);
        if (used == 0) {
            if (!k.waitingForMore) {
                k.waitingForMore = true;
                k.since = std::chrono::steady_clock::now();
            }
            break;
        }
        k.waitingForMore = false;
        for (int i = 0; i < outCount; ++i) k.keys.push_back(out[i]);
        std::memmove(k.raw, k.raw + used, static_cast<size_t>(k.rawCount - used));
        k.rawCount -= used;
    }
}

// Waits for terminal input for at most ms (-1: no limit), shortened to the
// ESC wait while a sequence is undecided.
void WaitInput(Keyboard& k, int ms) {
    if (k.waitingForMore && (ms < 0 || ms > EscapeWaitMs)) ms = EscapeWaitMs;
    if (!inTty) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms < 0 ? 1000 : ms));
        return;
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    poll(&p, 1, ms);
}

// PC scan codes of the letter keys, a to z.
constexpr uint8_t LetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// The scan code of an ALT combination, 0 when it has none.
uint8_t AltScan(uint8_t c) {
    if (c >= 'a' && c <= 'z') return LetterScan[c - 'a'];
    if (c >= 'A' && c <= 'Z') return LetterScan[c - 'A'];
    if (c >= '1' && c <= '9') return static_cast<uint8_t>(120 + (c - '1'));
    if (c == '0') return 129;
    if (c == '-') return 130;
    if (c == '=') return 131;
    if (c == '[') return 26;
    if (c == ']') return 27;
    return 0;
}

// The scan code of a cursor or function key sequence's final byte (and
// its first number, for the "~" form); 0 when unknown.
uint8_t SequenceScan(uint8_t final, int number) {
    switch (final) {
    case 'A': return 72;  // up
    case 'B': return 80;  // down
    case 'C': return 77;  // right
    case 'D': return 75;  // left
    case 'E': return 76;  // keypad 5
    case 'H': return 71;  // Home
    case 'F': return 79;  // End
    case 'P': return 59;  // F1-F4
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;
    case 'Z': return 15;  // shift-Tab
    case '~':
        switch (number) {
        case 1: case 7: return 71;
        case 2: return 82;  // Ins
        case 3: return 83;  // Del
        case 4: case 8: return 79;
        case 5: return 73;  // PgUp
        case 6: return 81;  // PgDn
        case 11: case 12: case 13: case 14: case 15: return static_cast<uint8_t>(59 + number - 11);
        case 17: case 18: case 19: case 20: case 21: return static_cast<uint8_t>(64 + number - 17);
        case 23: return 133;  // F11
        case 24: return 134;  // F12
        default: return 0;
        }
    default: return 0;
    }
}

void Extended(uint8_t scan, uint8_t out[2], int& outCount) {
    if (scan) {
        out[0] = 0;
        out[1] = scan;
        outCount = 2;
    } else {
        outCount = 0;
    }
}

// A typed character outside ASCII, to its code page 437 byte.
int FromUnicode(uint32_t u) {
    for (int c = 0x80; c < 0x100; ++c)
        if (HighGlyphs[c - 0x80] == u) return c;
    return -1;
}

int DecodeUtf8(const uint8_t* b, int count, bool timedOut, uint8_t out[2], int& outCount) {
    outCount = 0;
    int len = b[0] >= 0xF0 ? 4 : b[0] >= 0xE0 ? 3 : b[0] >= 0xC0 ? 2 : 1;
    if (len == 1) return 1;  // a stray continuation byte
    if (count < len) return timedOut ? count : 0;
    uint32_t u = b[0] & (0x3F >> (len - 1));
    for (int i = 1; i < len; ++i) {
        if ((b[i] & 0xC0) != 0x80) return i;  // broken: drop what came so far
        u = (u << 6) | (b[i] & 0x3F);
    }
    int c = FromUnicode(u);
    if (c >= 0) {
        out[0] = static_cast<uint8_t>(c);
        outCount = 1;
    }
    return len;
}

int DecodeSequence(const uint8_t* b, int count, bool timedOut, uint8_t out[2], int& outCount) {
    // b[0] ESC, b[1] '[' or 'O'.
    int i = 2;
    if (b[1] == '[' && count > 2 && b[2] == '[') {  // Linux console F1-F5
        if (count < 4) {
            if (!timedOut) return 0;
            Extended(AltScan('['), out, outCount);
            return 2;
        }
        uint8_t f = b[3];
        Extended(f >= 'A' && f <= 'E' ? static_cast<uint8_t>(59 + f - 'A') : 0, out, outCount);
        return 4;
    }
    // Only the first number matters; modifiers after ";" (shift, ALT,
    // CTRL) are ignored, as the PC's plain key is what the door knows.
    int number = 0;
    bool firstNumber = true;
    while (i < count && b[i] >= 0x20 && b[i] <= 0x3F) {
        if (b[i] == ';') firstNumber = false;
        else if (firstNumber && b[i] >= '0' && b[i] <= '9' && number < 100) number = number * 10 + (b[i] - '0');
        ++i;
    }
    if (i >= count) {
        if (!timedOut) return 0;
        // ESC [ or ESC O that went no further: ALT with that key.
        Extended(AltScan(b[1]), out, outCount);
        return 2;
    }
    uint8_t final = b[i];
    if (final < 0x40 || final > 0x7E) {  // not a sequence after all
        Extended(AltScan(b[1]), out, outCount);
        return 2;
    }
    Extended(SequenceScan(final, number), out, outCount);
    return i + 1;
}

}  // namespace

int DecodeKey(const uint8_t* b, int count, bool timedOut, uint8_t out[2], int& outCount) {
    outCount = 0;
    if (count <= 0) return 0;
    if (b[0] != 0x1B) {
        if (b[0] >= 0x80) return DecodeUtf8(b, count, timedOut, out, outCount);
        // Terminals send DEL for the backspace key; the PC sends BS.
        out[0] = b[0] == 0x7F ? 0x08 : b[0];
        outCount = 1;
        return 1;
    }
    if (count == 1) {
        if (!timedOut) return 0;
        out[0] = 0x1B;
        outCount = 1;
        return 1;
    }
    uint8_t c = b[1];
    if (c == '[' || c == 'O') return DecodeSequence(b, count, timedOut, out, outCount);
    uint8_t scan = AltScan(c);
    if (scan) {
        Extended(scan, out, outCount);
        return 2;
    }
    // ESC before something with no ALT form: the ESC key, then that byte.
    out[0] = 0x1B;
    outCount = 1;
    return 1;
}

uint8_t* Cells() { return TheScreen().cells; }
// Whether anything may have changed since the last flush: the cells
// (written under Lock, or straight into memory: see MarkChanged) or the
// cursor. An idle door's flushes then cost nothing.
std::atomic<bool> changed{true};

void MarkChanged() { changed.store(true); }

void Lock() { TheScreen().lock.lock(); }
void Unlock() {
    changed.store(true);
    TheScreen().lock.unlock();
}

void Start() {
    if (started.load()) return;
    std::lock_guard<std::mutex> g(startLock);
    if (started.load()) return;
    outTty = isatty(STDOUT_FILENO);
    inTty = isatty(STDIN_FILENO);
    if (inTty && tcgetattr(STDIN_FILENO, &savedModes) == 0) {
        modesSaved = true;
        termios raw = savedModes;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
        raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    if (outTty || modesSaved) {
        std::atexit(AtExit);
        CatchSignal(SIGTERM);
        CatchSignal(SIGHUP);
        CatchSignal(SIGINT);
        CatchSignal(SIGQUIT);
    }
    started.store(true);
}

void SetSignalHook(void (*hook)()) { signalHook.store(hook); }

void Flush() {
    Start();
    if (!outTty) return;
    if (!changed.exchange(false)) return;
    Screen& s = TheScreen();
    std::lock_guard<std::recursive_mutex> g(s.lock);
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
            AppendUtf8(out, Glyph(ch));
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
    if (!out.empty()) WriteAll(STDOUT_FILENO, out.data(), out.size());
}

void FlushSoon() {
    using Clock = std::chrono::steady_clock;
    static std::atomic<int64_t> lastMs{0};
    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    if (now - lastMs.load() < 20) return;
    lastMs.store(now);
    Flush();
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
        exitColumn.store(column);
        exitRow.store(row);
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

void Beep() {
    Start();
    if (outTty) WriteAll(STDOUT_FILENO, "\a", 1);
}

bool KeyWaiting() {
    Start();
    Keyboard& k = TheKeyboard();
    std::lock_guard<std::mutex> g(k.lock);
    Pump(k);
    return !k.keys.empty();
}

uint8_t ReadKey() {
    Start();
    Keyboard& k = TheKeyboard();
    for (;;) {
        {
            std::lock_guard<std::mutex> g(k.lock);
            Pump(k);
            if (!k.keys.empty()) {
                uint8_t key = k.keys.front();
                k.keys.pop_front();
                return key;
            }
        }
        WaitInput(k, -1);
    }
}

bool WaitKey(int milliseconds) {
    Start();
    Keyboard& k = TheKeyboard();
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(k.lock);
            Pump(k);
            if (!k.keys.empty()) return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        WaitInput(k, static_cast<int>(left));
    }
}

int PeekKeys(uint8_t* out, int max) {
    Start();
    Keyboard& k = TheKeyboard();
    std::lock_guard<std::mutex> g(k.lock);
    Pump(k);
    int n = 0;
    for (auto it = k.keys.begin(); it != k.keys.end() && n < max; ++it) out[n++] = *it;
    return n;
}

void SetSignalKeys(bool raw) {
    Start();
    if (!modesSaved) return;
    termios t;
    if (tcgetattr(STDIN_FILENO, &t) != 0) return;
    if (raw) t.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    else t.c_lflag |= ISIG;
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

bool HasTerminal() {
    Start();
    return outTty;
}

}  // namespace Terminal
