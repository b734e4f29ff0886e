// The process's terminal taken over and given back. Its modes are saved
// at the first use and put back by the exit routine and by the handler of
// every signal that ends the process; what the handler does is
// async-signal-safe, as it may cut into any call.
#include "standin/posix/host_tty.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace HostTty {
namespace {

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

// Whose the terminal is: not known until the program uses its line, asks
// for a key or ends; nobody's when there is none on stdout or it is the
// caller's line.
enum : int { Unknown, Sysops, Nobodys };
std::atomic<int> owner{Unknown};

// The terminal on stdout opened anew for writing, non-blocking, so that a
// full terminal refuses a write rather than holding it; its own open file,
// so the mode does not reach the description others share (the shell's, a
// program's the door runs). -1: none could be had (a pty's master end,
// which opening anew does not reach), and the terminal is polled instead.
int screenOut = -1;

// The terminal devices on stdin and stdout (0: not a terminal).
dev_t inDevice = 0, outDevice = 0;

// The lines noted: their file identities, for the standard error test.
struct Identity {
    dev_t Device;
    ino_t Inode;
};
constexpr int MaxLines = 16;
Identity lines[MaxLines];
int lineCount = 0;
std::mutex linesLock;
// Descriptors already looked at, so a use costs one load.
constexpr int KnownFds = 256;
std::atomic<bool> known[KnownFds];

// The terminals taken as lines, with their modes as found and as the
// program drives them. Slots are filled under linesLock and read by the
// exit and signal paths without it (Held says a slot is complete).
struct TakenLine {
    std::atomic<bool> Held{false};
    int Fd = -1;
    dev_t Device = 0;
    ino_t Inode = 0;
    termios Found;
    termios Driven;  // before a program ran
};
TakenLine taken[MaxLines];
// Descriptors TakeLine has looked at (taken, or no terminal), so that the
// calls a driver makes many times a second (the carrier question) cost one
// load; GiveLineBack forgets the descriptor.
std::atomic<bool> lookedAt[KnownFds];

// Only async-signal-safe calls here: it runs from signal handlers too.
// TCSANOW: a line whose far end stopped reading must not hold the end.
void RestoreLines() {
    for (TakenLine& line : taken)
        if (line.Held.exchange(false)) tcsetattr(line.Fd, TCSANOW, &line.Found);
}

void SettleSysops() {
    int expected = Unknown;
    owner.compare_exchange_strong(expected, Sysops);
}

// Only async-signal-safe calls (write, poll): the signal path writes too.
size_t WriteNow(const char* bytes, size_t count) {
    int fd = screenOut;
    size_t done = 0;
    if (fd < 0) {
        // No twin: only as much as a poll says there is room for.
        struct pollfd w{STDOUT_FILENO, POLLOUT, 0};
        if (poll(&w, 1, 0) != 1 || !(w.revents & POLLOUT)) return 0;
        fd = STDOUT_FILENO;
        if (count > 256) count = 256;
    }
    while (done < count) {
        const ssize_t n = write(fd, bytes + done, count - done);
        if (n > 0) done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else break;
        if (fd == STDOUT_FILENO) break;
    }
    return done;
}

// Only async-signal-safe calls here: it runs from signal handlers too.
void RestoreModes() {
    RestoreLines();
    if (modesSaved) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
    if (outTty && owner.load() == Sysops) {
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
        WriteNow(buf, static_cast<size_t>(p - buf));
    }
}

std::atomic<void (*)()> exitDraw{nullptr};

void AtExit() {
    SettleSysops();
    if (void (*draw)() = exitDraw.load()) draw();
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
    // Ignored (started under nohup), or taken over already (a stand-in
    // that turns the stop signals into its platform's own): left so.
    if (old.sa_handler != SIG_DFL) return;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(sig, &sa, nullptr);
}

}  // namespace

void Start() {
    if (started.load()) return;
    std::lock_guard<std::mutex> g(startLock);
    if (started.load()) return;
    outTty = isatty(STDOUT_FILENO);
    inTty = isatty(STDIN_FILENO);
    struct stat st;
    if (outTty && fstat(STDOUT_FILENO, &st) == 0) outDevice = st.st_rdev;
    // A pty's master (5, 2) opened anew would be a new pty.
    if (outTty && !(major(outDevice) == 5 && minor(outDevice) == 2))
        screenOut = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (inTty && fstat(STDIN_FILENO, &st) == 0) inDevice = st.st_rdev;
    if (!outTty) owner.store(Nobodys);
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
    // A handle passed on the command line is a descriptor inherited open:
    // one on this very terminal is the caller's line (a pty daemon's
    // terminal handed on as the port), known before anything is drawn.
    if (outTty || inTty)
        for (int fd = 3; fd < 64; ++fd)
            if (fd != screenOut && isatty(fd)) NoteLine(fd);
}

namespace {

// The slot of the terminal fd is open on, if it was taken.
TakenLine* TakenSlot(int fd, const struct stat& st) {
    for (TakenLine& line : taken)
        if (line.Held.load() && line.Fd == fd && line.Device == st.st_rdev && line.Inode == st.st_ino) return &line;
    return nullptr;
}

// The exit routine and the signal handlers give the lines back even when
// the process has no terminal of its own.
void CatchEnds() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (outTty || modesSaved) return;  // Start has done it
        std::atexit([] { RestoreLines(); });
        for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) CatchSignal(sig);
    });
}

}  // namespace

void TakeLine(int fd, bool justOpened) {
    if (fd < 0) return;
    if (!justOpened && fd < KnownFds && lookedAt[fd].load(std::memory_order_relaxed)) return;
    Start();
    struct stat st;
    if (fstat(fd, &st) != 0) return;
    std::lock_guard<std::mutex> g(linesLock);
    if (fd < KnownFds) lookedAt[fd].store(true, std::memory_order_relaxed);
    if (!S_ISCHR(st.st_mode) || !isatty(fd) || TakenSlot(fd, st)) return;
    TakenLine* slot = nullptr;
    for (TakenLine& line : taken)
        if (!line.Held.load()) slot = &line;
    if (!slot) return;
    termios found;
    // The process's own terminal as the line (a pty daemon's): its modes
    // were found before the keyboard was set up on it.
    if (modesSaved && inTty && st.st_rdev == inDevice) found = savedModes;
    else if (tcgetattr(fd, &found) != 0) return;
    termios raw = found;
    cfmakeraw(&raw);
    // No modem lines decide whether the line may be read; the carrier is
    // asked for as the driver would ask.
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) != 0) return;
    CatchEnds();
    slot->Fd = fd;
    slot->Device = st.st_rdev;
    slot->Inode = st.st_ino;
    slot->Found = found;
    slot->Driven = raw;
    slot->Held.store(true);
}

void GiveLineBack(int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return;
    std::lock_guard<std::mutex> g(linesLock);
    if (fd < KnownFds) lookedAt[fd].store(false, std::memory_order_relaxed);
    if (TakenLine* line = TakenSlot(fd, st))
        if (line->Held.exchange(false)) tcsetattr(fd, TCSANOW, &line->Found);
}

void LinesBeforeProgram() {
    std::lock_guard<std::mutex> g(linesLock);
    for (TakenLine& line : taken)
        if (line.Held.load()) tcgetattr(line.Fd, &line.Driven);
}

void LinesAfterProgram() {
    std::lock_guard<std::mutex> g(linesLock);
    for (TakenLine& line : taken)
        if (line.Held.load()) tcsetattr(line.Fd, TCSANOW, &line.Driven);
}

size_t WriteScreen(const char* bytes, size_t count) {
    Start();
    return outTty ? WriteNow(bytes, count) : 0;
}

void WaitScreenRoom(int milliseconds) {
    struct pollfd w{STDOUT_FILENO, POLLOUT, 0};
    const int ready = poll(&w, 1, milliseconds);
    // A terminal that has gone answers at once: the wait is slept.
    if (ready != 0 && !(ready > 0 && (w.revents & POLLOUT)))
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetSignalHook(void (*hook)()) { signalHook.store(hook); }
void SetExitDraw(void (*draw)()) { exitDraw.store(draw); }

void SetExitCursor(int column, int row) {
    exitColumn.store(column);
    exitRow.store(row);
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
    return outTty && owner.load() == Sysops;
}

bool HasKeyboard() {
    Start();
    SettleSysops();
    return inTty && owner.load() == Sysops;
}

bool Shown() {
    Start();
    SettleSysops();
    return owner.load() == Sysops;
}

void NoteLine(int fd) {
    if (fd < 0) return;
    if (fd < KnownFds && known[fd].load(std::memory_order_relaxed)) return;
    Start();
    struct stat st;
    if (fstat(fd, &st) != 0) return;
    if (fd < KnownFds) known[fd].store(true, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> g(linesLock);
        bool seen = false;
        for (int i = 0; i < lineCount; ++i)
            seen = seen || (lines[i].Device == st.st_dev && lines[i].Inode == st.st_ino);
        if (!seen && lineCount < MaxLines) lines[lineCount++] = {st.st_dev, st.st_ino};
    }
    bool terminalsLine = S_ISCHR(st.st_mode) && st.st_rdev != 0 &&
                         ((outTty && st.st_rdev == outDevice) || (inTty && st.st_rdev == inDevice));
    if (terminalsLine) owner.store(Nobodys);
    else SettleSysops();
}

bool StandardErrorIsLine() {
    Start();
    struct stat st;
    if (fstat(STDERR_FILENO, &st) != 0) return false;
    if (S_ISCHR(st.st_mode) && owner.load() == Nobodys && st.st_rdev != 0 &&
        ((outTty && st.st_rdev == outDevice) || (inTty && st.st_rdev == inDevice)))
        return true;
    {
        std::lock_guard<std::mutex> g(linesLock);
        for (int i = 0; i < lineCount; ++i)
            if (lines[i].Device == st.st_dev && lines[i].Inode == st.st_ino) return true;
    }
    if (S_ISSOCK(st.st_mode)) {
        sockaddr_storage address {};
        socklen_t length = sizeof address;
        if (getsockname(STDERR_FILENO, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            (address.ss_family == AF_INET || address.ss_family == AF_INET6))
            return true;
    }
    return false;
}

}  // namespace HostTty
