#include "process/harness.h"
#include "process/pty_launch.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace harness {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ConsoleSide = 0;
constexpr int CallerSide = 1;
// How long a side must stay quiet after the program has ended before its
// screen is taken as final. Output still in the pty when the process is
// reaped arrives within a few milliseconds.
constexpr auto SettleAfterExit = std::chrono::milliseconds(150);

constexpr char32_t Cp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Writes all of bytes to a non-blocking descriptor, waiting for room at
// most timeoutMs in all.
bool WriteAll(int fd, std::string_view bytes, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(size_t(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, int(left.count()));
    }
    return true;
}

const char* SideName(int side) { return side == ConsoleSide ? "console" : "caller's"; }

std::string Printable(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

// ---- the caller's line

Line::Line(Line&& other) noexcept { *this = std::move(other); }

Line& Line::operator=(Line&& other) noexcept {
    if (this != &other) {
        CloseFd(Ours);
        CloseFd(Theirs);
        Kind = other.Kind;
        Ours = other.Ours;
        Theirs = other.Theirs;
        DevicePath = std::move(other.DevicePath);
        other.Kind = LineKind::None;
        other.Ours = other.Theirs = -1;
    }
    return *this;
}

Line::~Line() {
    CloseFd(Ours);
    CloseFd(Theirs);
}

Line PtyLine() {
    Line line;
    int master = -1, slave = -1;
    if (!ptylaunch::OpenRawPty(master, slave, line.DevicePath)) {
        ADD_FAILURE() << "openpty for the caller's line: " << strerror(errno);
        return line;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    line.Kind = LineKind::Pty;
    line.Ours = master;
    line.Theirs = slave;
    return line;
}

Line SocketLine() {
    Line line;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        ADD_FAILURE() << "socketpair for the caller's line: " << strerror(errno);
        return line;
    }
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    line.Kind = LineKind::Socket;
    line.Ours = fds[0];
    line.Theirs = fds[1];
    return line;
}

// ---- the process and its reader

// One side: the descriptor the rig reads and writes, and the terminal
// that interprets what the program sends on it.
struct SideState {
    int Fd = -1;
    bool Open = false;   // still read
    bool Lent = false;   // another program talks on it (LendCaller)
    bool Paused = false; // not read for now: the terminal stopped reading (ReadConsole)
    bool Cp437 = false;  // bytes are code page 437, not UTF-8: a BBS caller's terminal
    VTerm* Term = nullptr;
    VTermScreen* Surface = nullptr;
    std::string Log;
    Clock::time_point LastData;
    // The window title the program's output set (OSC 0 or 2), if any.
    std::string Title;
    bool TitleSet = false;
};

namespace {

VTermScreenCell GetCell(const SideState& side, int column, int row) {
    VTermScreenCell cell{};
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return cell;
    vterm_screen_get_cell(side.Surface, VTermPos{row - 1, column - 1}, &cell);
    return cell;
}

std::string CellText(const VTermScreenCell& cell) {
    std::string out;
    if (cell.chars[0] == 0) return " ";
    // The second half of a wide character holds no text of its own.
    if (cell.chars[0] == uint32_t(-1)) return "";
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
        AppendUtf8(out, char32_t(cell.chars[i]));
    }
    return out;
}

std::string TrimRight(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

std::string RowText(const SideState& side, int row) {
    std::string out;
    for (int column = 1; column <= ScreenColumns; ++column) out += CellText(GetCell(side, column, row));
    return out;
}

std::string FileText(const std::string& path) {
    std::string out;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    close(fd);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\0')) out.pop_back();
    return out;
}

// A program that has not ended when a test expected it to: is it waiting
// for something (a key, a lock, a child) or is it the rig that waits in
// vain? Every process of the program's session (the rig makes it a session
// leader) with its state and where the kernel has it waiting, each thread
// likewise, and the console terminal's mode (a key typed while it is
// still in line mode waits in the terminal for a line end).
std::string SessionProcesses(pid_t session) {
    std::string out;
    std::error_code e;
    for (const auto& proc : std::filesystem::directory_iterator("/proc", e)) {
        std::string name = proc.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = FileText(proc.path() / "stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // After the name: state, ppid, pgrp, session.
        char state = 0;
        long ppid = 0, pgrp = 0, sid = 0;
        if (sscanf(stat.c_str() + close + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &sid) != 4 || sid != session)
            continue;
        std::string cmdline = FileText(proc.path() / "cmdline");
        for (char& c : cmdline)
            if (c == '\0') c = ' ';
        out += "  " + name + " ppid " + std::to_string(ppid) + " pgrp " + std::to_string(pgrp) + " " + state + " " +
               FileText(proc.path() / "wchan") + " : " + cmdline.substr(0, 100) + "\n";
        for (const auto& task : std::filesystem::directory_iterator(proc.path() / "task", e)) {
            std::string t = FileText(task.path() / "stat");
            size_t tc = t.rfind(')');
            if (tc == std::string::npos || tc + 2 >= t.size()) continue;
            out += "    thread " + task.path().filename().string() + " " + t[tc + 2] + " " +
                   FileText(task.path() / "wchan") + "\n";
        }
    }
    int fd = open(("/proc/" + std::to_string(session) + "/fd/0").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        termios modes{};
        if (tcgetattr(fd, &modes) == 0)
            out += std::string("  console terminal: ") + ((modes.c_lflag & ICANON) ? "line mode" : "raw") +
                   ((modes.c_lflag & ECHO) ? ", echoing" : "") + "\n";
        ::close(fd);
    }
    return out;
}

}  // namespace

struct ProcessState {
    mutable std::mutex Lock;
    std::condition_variable Changed;
    pid_t Pid = -1;
    bool Running = false;  // forked and not yet reaped
    bool Reaped = false;
    int Status = -1;
    Clock::time_point ReapedAt;
    bool Stop = false;
    bool HangUpRequested = false;
    SideState Sides[2];
    Screen Views[2];
    Line CallerLine;  // keeps the program's end (pty slave) open, see Start
    int Wake[2] = {-1, -1};
    std::thread Reader;

    ~ProcessState() {
        for (SideState& s : Sides) {
            if (s.Term) vterm_free(s.Term);
        }
        CloseFd(Wake[0]);
        CloseFd(Wake[1]);
    }

    // The final screens are known once the program has ended and both sides
    // have been quiet for a moment (or closed).
    bool SettledLocked() const {
        if (!Reaped) return false;
        auto now = Clock::now();
        if (now - ReapedAt < SettleAfterExit) return false;
        for (const SideState& s : Sides) {
            if (s.Open && now - s.LastData < SettleAfterExit) return false;
        }
        return true;
    }

    void Feed(SideState& side, const char* bytes, size_t n) {
        side.Log.append(bytes, n);
        side.LastData = Clock::now();
        if (side.Cp437) {
            // The caller's terminal is an xterm-type one, as libvterm is: its
            // clear leaves the cursor where it was, so a screen drawn in place
            // must home the cursor itself.
            std::string utf8 = Cp437ToUtf8(std::string_view(bytes, n));
            vterm_input_write(side.Term, utf8.data(), utf8.size());
        } else {
            vterm_input_write(side.Term, bytes, n);
        }
    }

    void ReadLoop() {
        char buffer[4096];
        for (;;) {
            pollfd fds[3];
            int sideOf[3];
            int count = 0;
            {
                std::lock_guard<std::mutex> guard(Lock);
                if (Stop) return;
                if (HangUpRequested) {
                    SideState& caller = Sides[CallerSide];
                    caller.Open = false;
                    // The program's end stays as it is; only the caller lets go.
                    CloseFd(CallerLine.Ours);
                    caller.Fd = -1;
                    HangUpRequested = false;
                    Changed.notify_all();
                }
                for (int i = 0; i < 2; ++i) {
                    if (Sides[i].Open && !Sides[i].Lent && !Sides[i].Paused) {
                        fds[count] = {Sides[i].Fd, POLLIN, 0};
                        sideOf[count++] = i;
                    }
                }
            }
            fds[count] = {Wake[0], POLLIN, 0};
            sideOf[count++] = -1;
            poll(fds, nfds_t(count), 20);

            std::lock_guard<std::mutex> guard(Lock);
            for (int i = 0; i < count; ++i) {
                if (fds[i].revents == 0) continue;
                if (sideOf[i] < 0) {
                    while (read(Wake[0], buffer, sizeof buffer) > 0) {}
                    continue;
                }
                SideState& side = Sides[sideOf[i]];
                if (side.Lent) continue;
                // A bounded helping per pass, so that a program that writes without
                // pause cannot keep the test from the lock.
                for (int reads = 0; reads < 16; ++reads) {
                    ssize_t n = read(side.Fd, buffer, sizeof buffer);
                    if (n > 0) {
                        Feed(side, buffer, size_t(n));
                        continue;
                    }
                    // EIO: every slave descriptor is closed; 0: the socket's far end.
                    if (n == 0 || (errno != EAGAIN && errno != EINTR)) side.Open = false;
                    break;
                }
            }
            if (Running) {
                int status = 0;
                if (waitpid(Pid, &status, WNOHANG) == Pid) {
                    Running = false;
                    Reaped = true;
                    ReapedAt = Clock::now();
                    Status = WIFEXITED(status)     ? WEXITSTATUS(status)
                             : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                                   : 255;
                }
            }
            Changed.notify_all();
        }
    }

    void WakeReader() {
        if (Wake[1] >= 0) {
            char c = 0;
            (void)!write(Wake[1], &c, 1);
        }
    }

    bool WaitFor(std::string_view what, const std::function<bool()>& test, int timeoutMs) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        bool ended = false;
        for (;;) {
            if (test()) return true;
            std::unique_lock<std::mutex> guard(Lock);
            // Nothing can change once the program has ended and gone quiet.
            ended = SettledLocked();
            if (ended || Clock::now() >= deadline) break;
            Changed.wait_until(guard, std::min(deadline, Clock::now() + std::chrono::milliseconds(50)));
        }
        if (test()) return true;
        ADD_FAILURE() << "gave up waiting for " << what
                      << (ended ? " (the program had ended)" : " after " + std::to_string(timeoutMs) + " ms") << "\n"
                      << Dump();
        return false;
    }

    std::string Dump() const {
        std::lock_guard<std::mutex> guard(Lock);
        std::string out;
        out += Reaped ? "program ended with status " + std::to_string(Status) + "\n"
                      : "program still running; its session:\n" + SessionProcesses(Pid);
        const char* names[2] = {"console", "caller"};
        for (int side = 0; side < 2; ++side) {
            const SideState& s = Sides[side];
            if (side == CallerSide && CallerLine.Kind == LineKind::None) continue;
            out += std::string("---- ") + names[side] + " screen, ";
            out += ScreenDump(side);
            size_t tail = s.Log.size() > 300 ? s.Log.size() - 300 : 0;
            out += std::string("---- last bytes on the ") + names[side] + " side (" + std::to_string(s.Log.size()) +
                   " in all): " + Printable(s.Log.substr(tail)) + "\n";
        }
        return out;
    }

    std::string ScreenDump(int side) const {
        std::string out;
        const SideState& s = Sides[side];
        VTermPos cursor{};
        vterm_state_get_cursorpos(vterm_obtain_state(s.Term), &cursor);
        out += "cursor at column " + std::to_string(cursor.col + 1) + ", row " + std::to_string(cursor.row + 1) + "\n";
        for (int row = 1; row <= ScreenRows; ++row) {
            char label[8];
            snprintf(label, sizeof label, "%2d|", row);
            out += label + TrimRight(RowText(s, row)) + "\n";
        }
        return out;
    }
};

namespace {

void OutputToProgram(const char* bytes, size_t len, void* user) {
    // A terminal answers queries (cursor position, device attributes) on the
    // same line; send the answers on so the program sees what it would see.
    auto* side = static_cast<SideState*>(user);
    if (side->Fd >= 0 && side->Open) (void)!write(side->Fd, bytes, len);
}

int KeepTitle(VTermProp prop, VTermValue* value, void* user) {
    if (prop != VTERM_PROP_TITLE && prop != VTERM_PROP_ICONNAME) return 0;
    SideState& side = *static_cast<SideState*>(user);
    side.Title = value->string ? value->string : "";
    side.TitleSet = true;
    return 1;
}

void MakeTerminal(SideState& side) {
    side.Term = vterm_new(ScreenRows, ScreenColumns);
    vterm_set_utf8(side.Term, 1);
    vterm_output_set_callback(side.Term, OutputToProgram, &side);
    side.Surface = vterm_obtain_screen(side.Term);
    static VTermScreenCallbacks callbacks{};
    callbacks.settermprop = KeepTitle;
    vterm_screen_set_callbacks(side.Surface, &callbacks, &side);
    // No alternate screen: what a program leaves behind when it switches
    // back stays readable, as on a console that keeps its last screen.
    vterm_screen_reset(side.Surface, 1);
}

// The program's environment: the test's own with the options' changes,
// and a terminal type for programs that look for one.
std::vector<std::string> ProgramEnvironment(const StartOptions& options) {
    std::vector<std::string> changes;
    if (!getenv("TERM")) changes.push_back("TERM=xterm");
    changes.insert(changes.end(), options.Env.begin(), options.Env.end());
    if (!options.CallerDeviceVar.empty() && options.Caller.Kind == LineKind::Pty) {
        changes.push_back(options.CallerDeviceVar + "=" + options.Caller.DevicePath);
    }
    return ptylaunch::EnvironmentWith(changes);
}

// Empty when Start can run the program as the options say.
std::string WhyOptionsWillNotDo(const StartOptions& options) {
    if (options.Argv.empty()) return "no program given";
    if (options.CallerFd >= 0 && options.CallerFd < 3)
        return "the caller's line cannot take descriptor " + std::to_string(options.CallerFd);
    return "";
}

// The rig's side of a started program: both terminals, the caller's line
// (when there is one) and the reader that pumps them.
void AttachSides(ProcessState& state, const ptylaunch::Launched& launched, Line caller, bool consoleCp437) {
    state.Pid = launched.Pid;
    state.Running = true;
    SideState& console = state.Sides[ConsoleSide];
    console.Fd = launched.Console;
    console.Cp437 = consoleCp437;
    console.Open = true;
    console.LastData = Clock::now();
    MakeTerminal(console);
    SideState& callerSide = state.Sides[CallerSide];
    callerSide.Cp437 = true;
    callerSide.LastData = Clock::now();
    MakeTerminal(callerSide);
    if (caller.Kind != LineKind::None) {
        callerSide.Fd = caller.Ours;
        callerSide.Open = true;
        state.CallerLine = std::move(caller);
        // A socket's program end must close here, or a program that hangs up
        // would never be seen to. A pty slave stays open in the rig: with no
        // slave open the master reports a hang-up, and a program that opens
        // the device by name may not have opened it yet.
        if (state.CallerLine.Kind == LineKind::Socket) CloseFd(state.CallerLine.Theirs);
    }
    for (int i = 0; i < 2; ++i) state.Views[i] = Screen{&state, i};
    ProcessState* raw = &state;
    state.Reader = std::thread([raw] { raw->ReadLoop(); });
}

}  // namespace

Process Start(StartOptions options) {
    Process process;
    if (std::string why = WhyOptionsWillNotDo(options); !why.empty()) {
        ADD_FAILURE() << "Start: " << why;
        return process;
    }
    auto state = std::make_unique<ProcessState>();
    if (pipe2(state->Wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return process;
    }
    ptylaunch::Launch launch{options.Argv, ProgramEnvironment(options), options.WorkDir, options.Caller.Theirs,
                             options.CallerFd};
    ptylaunch::Launched launched = ptylaunch::LaunchOnPty(launch);
    if (launched.Pid < 0) {
        ADD_FAILURE() << launched.Error;
        return process;
    }
    AttachSides(*state, launched, std::move(options.Caller), options.ConsoleCp437);
    process.State = std::move(state);
    // A program that could not be executed has ended (127): the test sees
    // that as well as this failure.
    if (!launched.Error.empty()) ADD_FAILURE() << launched.Error;
    return process;
}

Process::Process() = default;
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;

Process::~Process() {
    if (!State) return;
    {
        std::lock_guard<std::mutex> guard(State->Lock);
        State->Stop = true;
    }
    State->WakeReader();
    if (State->Reader.joinable()) State->Reader.join();
    if (State->Pid > 0) {
        // The whole group: the program and whatever it started on the way.
        kill(-State->Pid, SIGKILL);
        if (State->Running) {
            kill(State->Pid, SIGKILL);
            int status;
            waitpid(State->Pid, &status, 0);
        }
    }
    CloseFd(State->Sides[ConsoleSide].Fd);
}

bool Process::Started() const { return State != nullptr; }
pid_t Process::Pid() const { return State ? State->Pid : -1; }
Screen& Process::Console() { return State->Views[ConsoleSide]; }
Screen& Process::Caller() { return State->Views[CallerSide]; }

namespace {

// Bytes into one side while it is read, as its far end would send them;
// what names the side in the failure message.
// what: nullptr when a failed send is no test failure.
bool SendOn(ProcessState* state, int side, std::string_view bytes, const char* what) {
    if (!state) return false;
    int fd;
    {
        std::lock_guard<std::mutex> guard(state->Lock);
        fd = state->Sides[side].Open ? state->Sides[side].Fd : -1;
    }
    bool ok = fd >= 0 && WriteAll(fd, bytes, 5000);
    if (!ok && what) ADD_FAILURE() << "could not " << what << ": " << Printable(bytes);
    return ok;
}

}  // namespace

bool Process::TypeConsole(std::string_view bytes) {
    return SendOn(State.get(), ConsoleSide, bytes, "type on the console");
}

bool Process::TypeConsoleWhileItRuns(std::string_view bytes) {
    return SendOn(State.get(), ConsoleSide, bytes, nullptr);
}

bool Process::TypeCaller(std::string_view bytes) {
    return SendOn(State.get(), CallerSide, bytes, "send on the caller's line");
}

void Process::HangUpCaller() {
    if (!State) return;
    std::unique_lock<std::mutex> guard(State->Lock);
    if (State->CallerLine.Ours < 0) return;
    State->HangUpRequested = true;
    State->WakeReader();
    State->Changed.wait_for(guard, std::chrono::seconds(5), [this] { return !State->HangUpRequested; });
}

void Process::AttachCaller(Line line) {
    if (!State || line.Ours < 0) return;
    fcntl(line.Ours, F_SETFL, fcntl(line.Ours, F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard<std::mutex> guard(State->Lock);
        SideState& caller = State->Sides[CallerSide];
        caller.Fd = line.Ours;
        caller.Open = true;
        caller.LastData = Clock::now();
        State->CallerLine = std::move(line);
    }
    State->WakeReader();
}

int Process::LendCaller() {
    if (!State) return -1;
    std::lock_guard<std::mutex> guard(State->Lock);
    SideState& caller = State->Sides[CallerSide];
    if (!caller.Open || caller.Fd < 0) return -1;
    caller.Lent = true;
    fcntl(caller.Fd, F_SETFL, fcntl(caller.Fd, F_GETFL) & ~O_NONBLOCK);
    return caller.Fd;
}

void Process::ReadConsole(bool read) {
    if (!State) return;
    {
        std::lock_guard<std::mutex> guard(State->Lock);
        State->Sides[ConsoleSide].Paused = !read;
    }
    State->WakeReader();
}

void Process::TakeBackCaller() {
    if (!State) return;
    {
        std::lock_guard<std::mutex> guard(State->Lock);
        SideState& caller = State->Sides[CallerSide];
        if (!caller.Lent) return;
        caller.Lent = false;
        if (caller.Fd >= 0) fcntl(caller.Fd, F_SETFL, fcntl(caller.Fd, F_GETFL) | O_NONBLOCK);
    }
    State->WakeReader();
}

bool Process::Exited() const {
    if (!State) return true;
    std::lock_guard<std::mutex> guard(State->Lock);
    return State->Reaped;
}

int Process::WaitExit(int timeoutMs) {
    if (!State) return -1;
    {
        std::unique_lock<std::mutex> guard(State->Lock);
        // Waits for the screens to settle too, so a test that reads them after
        // the exit sees everything the program wrote.
        State->Changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return State->SettledLocked(); });
        if (State->Reaped) return State->Status;
    }
    ADD_FAILURE() << "the program did not end within " << timeoutMs << " ms\n" << State->Dump();
    return -1;
}

bool Process::WaitUntil(std::string_view what, const std::function<bool()>& test, int timeoutMs) {
    if (!State) {
        ADD_FAILURE() << "no program to wait for: " << what;
        return false;
    }
    return State->WaitFor(what, test, timeoutMs);
}

std::string Process::Dump() const { return State ? State->Dump() : "(no program)\n"; }

// ---- reading a screen

std::string Screen::Row(int row) const {
    std::lock_guard<std::mutex> guard(State->Lock);
    return RowText(State->Sides[Side], row);
}

std::string Screen::RowTrimmed(int row) const { return TrimRight(Row(row)); }

std::string Screen::Text() const {
    std::string out;
    for (int row = 1; row <= ScreenRows; ++row) out += RowTrimmed(row) + "\n";
    return out;
}

std::string Screen::Cell(int column, int row) const {
    std::lock_guard<std::mutex> guard(State->Lock);
    return CellText(GetCell(State->Sides[Side], column, row));
}

Colours Screen::CellColours(int column, int row) const {
    std::lock_guard<std::mutex> guard(State->Lock);
    VTermScreenCell cell = GetCell(State->Sides[Side], column, row);
    Colours c;
    if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) c.Fg = cell.fg.indexed.idx;
    if (VTERM_COLOR_IS_INDEXED(&cell.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) c.Bg = cell.bg.indexed.idx;
    c.Bold = cell.attrs.bold;
    c.Reverse = cell.attrs.reverse;
    return c;
}

namespace {

// ANSI numbers its colours red-green-blue from bit 0, the PC blue-green-red:
// swapping bits 0 and 2 turns either into the other.
int AnsiToPc(int index) {
    if (index > 15) return index;
    return (index & 0b1010) | ((index & 1) << 2) | ((index >> 2) & 1);
}

}  // namespace

int Colours::PcFg() const {
    int fg = AnsiToPc(Fg < 0 ? 7 : Fg);
    return (Bold && fg < 8) ? fg + 8 : fg;
}

int Colours::PcBg() const { return AnsiToPc(Bg < 0 ? 0 : Bg); }

Position Screen::Cursor() const {
    std::lock_guard<std::mutex> guard(State->Lock);
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(State->Sides[Side].Term), &pos);
    return Position{pos.col + 1, pos.row + 1};
}

std::string Screen::Log() const {
    std::lock_guard<std::mutex> guard(State->Lock);
    return State->Sides[Side].Log;
}

bool Screen::TitleSet(std::string* title) const {
    std::lock_guard<std::mutex> guard(State->Lock);
    if (title) *title = State->Sides[Side].Title;
    return State->Sides[Side].TitleSet;
}

bool Screen::WaitForText(std::string_view text, int timeoutMs) const {
    std::string wanted(text);
    return State->WaitFor(
        "\"" + wanted + "\" on the " + SideName(Side) + " screen",
        [&] {
            for (int row = 1; row <= ScreenRows; ++row) {
                if (Row(row).find(wanted) != std::string::npos) return true;
            }
            return false;
        },
        timeoutMs);
}

bool Screen::WaitForRow(int row, std::string_view text, int timeoutMs) const {
    std::string wanted = TrimRight(text);
    return State->WaitFor(
        "row " + std::to_string(row) + " of the " + SideName(Side) + " screen to read \"" + wanted + "\"",
        [&] { return RowTrimmed(row) == wanted; }, timeoutMs);
}

bool Screen::WaitForBytes(std::string_view bytes, int timeoutMs) const {
    std::string wanted(bytes);
    return State->WaitFor(
        "the bytes \"" + Printable(wanted) + "\" on the " + SideName(Side) + " side",
        [&] { return Log().find(wanted) != std::string::npos; }, timeoutMs);
}

std::string Cp437ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += char(c);
        } else {
            AppendUtf8(out, Cp437High[c - 0x80]);
        }
    }
    return out;
}

}  // namespace harness

namespace harness {

// ---- scratch directories

std::string ScratchDir() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "outside-test";
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    // Named after the test and this process, so two runs of the same test
    // (two people, or a bench beside the suite) never share one; the
    // directories of runs that have ended are cleared away here.
    std::filesystem::path work(DUNVEL_TEST_WORK);
    std::error_code ignored;
    std::filesystem::create_directories(work, ignored);
    const std::string prefix = name + ".";
    for (const auto& entry : std::filesystem::directory_iterator(work, ignored)) {
        std::string other = entry.path().filename().string();
        if (other.rfind(prefix, 0) != 0) continue;
        pid_t owner = static_cast<pid_t>(std::atol(other.c_str() + prefix.size()));
        if (owner > 0 && owner != getpid() && kill(owner, 0) != 0 && errno == ESRCH)
            std::filesystem::remove_all(entry.path(), ignored);
    }
    std::filesystem::path dir = work / (prefix + std::to_string(getpid()));
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::create_directories(dir);
    return dir.string();
}

int FreeLoopbackPort() {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return 0;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(probe);
    return bound ? ntohs(address.sin_port) : 0;
}

size_t TypeUntilEnded(Process& p, std::string_view key, std::string_view answer, std::chrono::seconds limit,
                      int intervalMs) {
    const auto end = Clock::now() + limit;
    while (!p.Exited() && Clock::now() < end) {
        p.TypeCaller(key);
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
    const std::string seen = p.Caller().Log();
    size_t count = 0;
    for (size_t at = seen.find(answer); at != std::string::npos; at = seen.find(answer, at + 1)) ++count;
    return count;
}

}  // namespace harness
