// The stand-in PC's software interrupts: the video and keyboard BIOS over
// the POSIX terminal, the system services' wait, the DOS calls the door
// makes, and the multitasker services, which answer as the host set for
// the machine (an OS/2 DOS session unless a test says otherwise).
#include <chrono>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "pc_parts.h"
#include "standin/dos/standin_pc.h"
#include "standin/posix/devices.h"
#include "standin/posix/terminal.h"

namespace {

using Clock = std::chrono::steady_clock;

// The terminal is the PC's screen and keyboard: it comes up when the door
// first uses either, and a program that never does (a test of the port)
// leaves the process's terminal alone.
std::atomic<bool> TerminalUp{false};

StandinPc::HostAnswers Host = StandinPc::Os2DosSession;
StandinPc::ReleaseEnd LastEnd = StandinPc::ReleaseEnd::None;

std::mutex RecordLock;
std::atomic<bool> Recording{false};  // read on every call without the lock
std::vector<StandinPc::Call> CallLog;

// ---- video
uint8_t CursorColumn = 0, CursorRow = 0;
uint8_t ShapeStart = 6, ShapeEnd = 7;
int BellCount = 0;

void PlaceCursor(int column, int row) {
    CursorColumn = static_cast<uint8_t>(column);
    CursorRow = static_cast<uint8_t>(row);
    Terminal::SetCursor(column, row);
}

void ScrollScreenUp() {
    uint8_t* cells = Terminal::Cells();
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
        Terminal::Beep();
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
        Terminal::Cells()[(row * 80 + column) * 2] = c;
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

// ---- the state kept in memory: its epoch moves on when all of it goes stale.
std::atomic<uint32_t> KeptEpoch{1};

// CLOCK_MONOTONIC is read in user space (vDSO): no system call.
int64_t MonotonicMicroseconds() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// ---- keyboard: a key that AH=01h has looked at waits here for AH=00h.
// When none has, whether the terminal has one is asked only when a
// refresh is due: the keyboard buffer as the door sees it between
// refreshes.
std::optional<uint16_t> PeekedKey;
PcParts::Freshness KeyboardKept;

uint16_t FetchKey() {
    const uint8_t first = Terminal::ReadKey();
    if (first != 0) return first;
    return static_cast<uint16_t>(Terminal::ReadKey() << 8);  // extended: AL 0, AH scan code
}

// Asks the terminal, whatever the budget.
bool KeyReadyNow() {
    if (PeekedKey) return true;
    if (!TerminalUp || !Terminal::KeyWaiting()) return false;
    PeekedKey = FetchKey();
    return true;
}

// ---- the multitasking host's side of a time-slice release
constexpr int MaxPorts = 8;

// News on the ports: a byte to read, or a line that hung up (the door's
// carrier test acts on it). With no descriptors there is none.
bool PortNews(const struct pollfd* polls, int n) {
    for (int i = 0; i < n; ++i) {
        if (polls[i].revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) return true;
        if ((polls[i].revents & POLLIN) && Devices::BytesWaiting(polls[i].fd) > 0) return true;
    }
    return false;
}

bool PortsHaveNewsNow() {
    struct pollfd polls[MaxPorts];
    int fds[MaxPorts];
    const int n = PcParts::OpenPortDescriptors(fds, MaxPorts);
    if (n <= 0 || n > MaxPorts) return false;
    for (int i = 0; i < n; ++i) polls[i] = {fds[i], POLLIN | POLLRDHUP, 0};
    return poll(polls, static_cast<nfds_t>(n), 0) > 0 && PortNews(polls, n);
}

// A host takes the processor away for the rest of the slice and gives it
// back when there is input for the program, or after a while. It sleeps
// in one wait on the ports and the keyboard together; only when a wait
// ends without news (half a key sequence on the keyboard, a keyboard that
// has gone) does it fall back to looking every few milliseconds.
void HostRelease() {
    PcParts::SendQueuedBytes();
    PcParts::ShowScreen(true);
    const auto deadline = Clock::now() + std::chrono::milliseconds(StandinPc::ReleaseMilliseconds);
    constexpr int SliceMs = 5;
    bool keyboardInWait = TerminalUp && isatty(STDIN_FILENO);
    bool slices = false;
    LastEnd = StandinPc::ReleaseEnd::TimeUp;
    for (;;) {
        if (KeyReadyNow() || PortsHaveNewsNow()) {
            LastEnd = StandinPc::ReleaseEnd::Input;
            break;
        }
        const auto now = Clock::now();
        if (now >= deadline) break;
        int wait = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
        if (slices && wait > SliceMs) wait = SliceMs;
        struct pollfd polls[MaxPorts + 1];
        int fds[MaxPorts];
        int n = PcParts::OpenPortDescriptors(fds, MaxPorts);
        if (n < 0 || n > MaxPorts) n = 0;
        for (int i = 0; i < n; ++i) polls[i] = {fds[i], POLLIN | POLLRDHUP, 0};
        const int ports = n;
        if (keyboardInWait) polls[n++] = {STDIN_FILENO, POLLIN, 0};
        if (n == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            continue;
        }
        if (poll(polls, static_cast<nfds_t>(n), wait) <= 0) continue;
        if (PortNews(polls, ports)) continue;  // reported at the top
        if (keyboardInWait && polls[ports].revents != 0 && KeyReadyNow()) continue;
        // Woken without news: what woke the wait stays as it is, so
        // waiting on it again would not sleep.
        keyboardInWait = keyboardInWait && polls[ports].revents == 0;
        slices = true;
    }
    PcParts::ForgetKeptState();
}

bool WindowsEnhanced() {
    const uint8_t al = Host.WindowsAl;
    return al != 0x00 && al != 0x80 && al != 0x01 && al != 0xFF;
}

void SystemServices(REGS& r) {
    if (r.h.ah == 0x86) {
        PcParts::WaitMicroseconds((static_cast<uint32_t>(r.x.cx) << 16) | r.x.dx);
        r.h.ah = 0;
        return;
    }
    if (r.x.ax == 0x1000 && Host.Desqview) {
        HostRelease();
        return;
    }
    r.h.ah = 0x86;  // function not supported
    r.x.cflag = 1;
    r.x.flags |= FLAG_CARRY;
}

void DosServices(REGS& r) {
    switch (r.h.ah) {
    case 0x2B:
        if (Host.Desqview && r.h.al == 0x01 && r.x.cx == 0x4445 && r.x.dx == 0x5351) {
            r.h.al = 0;
            r.x.bx = 0x0228;  // DESQview 2.40
            return;
        }
        r.h.al = 0xFF;  // the stand-in never sets the host's date
        return;
    case 0x2C: {
        struct dostime_t now;
        _dos_gettime(&now);
        r.h.ch = now.hour;
        r.h.cl = now.minute;
        r.h.dh = now.second;
        r.h.dl = now.hsecond;
        return;
    }
    case 0x30:
        r.h.al = Host.DosMajor;
        r.h.ah = Host.DosMinor;
        r.x.bx = 0;
        r.x.cx = 0;
        return;
    case 0x4C:
        PcParts::SendQueuedBytes();
        PcParts::ShowScreen(true);
        std::exit(r.h.al);
    default:
        r.x.ax = 1;  // invalid function
        r.x.cflag = 1;
        r.x.flags |= FLAG_CARRY;
        return;
    }
}

void Multiplex(REGS& r) {
    if (r.x.ax == 0x1600) {
        r.h.al = Host.WindowsAl;
        r.h.ah = WindowsEnhanced() ? 0x0A : 0x00;
        return;
    }
    if (r.x.ax == 0x1680) {
        // Enhanced-mode Windows and OS/2 DOS sessions take the release and
        // answer AL 0; elsewhere AL stays 80h (not supported).
        if (WindowsEnhanced() || Host.DosMajor >= 10) {
            HostRelease();
            r.h.al = 0;
        }
    }
}

void Record(int intno, const REGS& in, const REGS& out) {
    if (!Recording.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> hold(RecordLock);
    if (Recording) CallLog.push_back({intno, in.x.ax, in.x.bx, in.x.cx, in.x.dx, out.x.ax});
}

}  // namespace

int int86(int intno, union REGS* in, union REGS* out) {
    REGS r = *in;
    r.x.cflag = 0;
    r.x.flags = 0;
    switch (intno) {
    case 0x10: PcParts::Video(r); break;
    case 0x14: PcParts::Fossil(r); break;
    case 0x15: SystemServices(r); break;
    case 0x16: PcParts::Keyboard(r); break;
    case 0x21: DosServices(r); break;
    case 0x2F: Multiplex(r); break;
    default: break;
    }
    Record(intno, *in, r);
    *out = r;
    return r.x.ax;
}

void PcParts::StartTerminal() {
    static std::once_flag once;
    std::call_once(once, [] {
        Terminal::Start();
        // The keyboard BIOS hands Ctrl-C over as a key like any other.
        Terminal::SetSignalKeys(true);
        TerminalUp = true;
        // A signal that ends the program still lets the line have what
        // the driver had been given.
        Terminal::SetSignalHook(PcParts::SendQueuedBytesFromSignal);
        // Runs before the terminal's own exit routine, so the last screen
        // the door drew is the one left standing.
        std::atexit([] {
            Terminal::MarkChanged();
            Terminal::Flush();
        });
    });
}

void PcParts::ShowScreen(bool force) {
    static Clock::time_point last;
    const auto now = Clock::now();
    if (!force && now - last < std::chrono::milliseconds(20)) return;
    last = now;
    if (TerminalUp) {
        Terminal::MarkChanged();  // screen memory is written directly
        Terminal::Flush();
    }
}

void PcParts::WaitMicroseconds(uint32_t microseconds) {
    SendQueuedBytes();
    ShowScreen(true);
    SpeakerWaited(microseconds);
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

void PcParts::Video(REGS& r) {
    StartTerminal();
    switch (r.h.ah) {
    case 0x01:
        ShapeStart = r.h.ch;
        ShapeEnd = r.h.cl;
        // Bit 5 of the start line switches the cursor off; the terminal
        // has no scan lines to shape, only on and off.
        Terminal::SetCursorVisible((r.h.ch & 0x20) == 0);
        break;
    case 0x02:
        PlaceCursor(r.h.dl < 80 ? r.h.dl : 79, r.h.dh < 25 ? r.h.dh : 24);
        ShowScreen(false);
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

bool PcParts::RefreshDue(Freshness& f) {
    const int64_t now = MonotonicMicroseconds();
    const uint32_t epoch = KeptEpoch.load(std::memory_order_relaxed);
    constexpr int64_t Cost = 1000, Most = RefreshBurst * Cost;
    if (f.Epoch != epoch) {
        f.Epoch = epoch;
        f.At = now;
        f.Credit = Most - Cost;
        return true;
    }
    f.Credit += now - f.At;
    f.At = now;
    if (f.Credit > Most) f.Credit = Most;
    if (f.Credit < Cost) return false;
    f.Credit -= Cost;
    return true;
}

void PcParts::ForgetKeptState() { KeptEpoch.fetch_add(1, std::memory_order_relaxed); }

bool PcParts::KeyReady() {
    if (PeekedKey) return true;
    if (!RefreshDue(KeyboardKept)) return false;
    // A door that polls the keyboard without pause shows the screen it
    // has drawn meanwhile, a few times a second.
    ShowScreen(false);
    return KeyReadyNow();
}

void PcParts::Keyboard(REGS& r) {
    StartTerminal();
    switch (r.h.ah) {
    case 0x00:
    case 0x10:
        if (!PeekedKey) {
            ShowScreen(true);
            PeekedKey = FetchKey();
        }
        r.x.ax = *PeekedKey;
        PeekedKey.reset();
        // The terminal may hold more keys already (a pasted line): the
        // next check looks at once.
        KeyboardKept = Freshness{};
        break;
    case 0x01:
    case 0x11:
        if (KeyReady()) {
            r.x.ax = *PeekedKey;
        } else {
            r.x.flags |= FLAG_ZERO;
        }
        break;
    case 0x02:
        r.h.al = 0;  // no shift keys held
        break;
    default:
        break;
    }
}

void StandinPc::SetHost(const HostAnswers& answers) { Host = answers; }

void StandinPc::Record(bool on) {
    std::lock_guard<std::mutex> hold(RecordLock);
    Recording.store(on);
    CallLog.clear();
}

const std::vector<StandinPc::Call>& StandinPc::Calls() { return CallLog; }
StandinPc::ReleaseEnd StandinPc::LastRelease() { return LastEnd; }
uint8_t StandinPc::CursorStart() { return ShapeStart; }
uint8_t StandinPc::CursorEnd() { return ShapeEnd; }
int StandinPc::Bells() { return BellCount; }
