// Starting a program on its ptys and talking to it: keys on either side,
// the caller's line lent and taken back, the wait for its end.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "rig/process_state.h"
#include "rig/pty_launch.h"

namespace harness {

namespace {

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
