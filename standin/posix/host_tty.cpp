// The process's terminal taken over and given back. Its modes are saved
// at the first use and put back by the exit routine and by the handler of
// every signal that ends the process; what the handler does is
// async-signal-safe, as it may cut into any call.
#include "standin/posix/host_tty.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

void SettleSysops() {
    int expected = Unknown;
    owner.compare_exchange_strong(expected, Sysops);
}

// Only async-signal-safe calls here: it runs from signal handlers too.
void RestoreModes() {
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
        ssize_t ignored = write(STDOUT_FILENO, buf, static_cast<size_t>(p - buf));
        (void)ignored;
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
            if (isatty(fd)) NoteLine(fd);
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
