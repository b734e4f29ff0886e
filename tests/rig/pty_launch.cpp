#include "rig/pty_launch.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

extern char** environ;

namespace ptylaunch {

namespace {

void CloseOnExec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

// The console: both ends close-on-exec (the child takes the slave onto its
// standard streams), the master non-blocking for a reader that polls.
bool OpenConsole(int& master, int& slave, std::string& error) {
    winsize size{Rows, Columns, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        error = std::string("openpty for the console: ") + strerror(errno);
        return false;
    }
    CloseOnExec(master);
    CloseOnExec(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    return true;
}

// In the child, between fork and exec: only async-signal-safe calls. On
// failure the errno goes back through report and the child ends.
[[noreturn]] void RunChild(int console, const char* program, char* const* argv, char* const* envp, const char* workDir,
                           int keep, int keepAs, int report) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // A session of its own with the console pty as its controlling
    // terminal, and a process group that can be ended whole.
    setsid();
    ioctl(console, TIOCSCTTY, 0);
    dup2(console, 0);
    dup2(console, 1);
    dup2(console, 2);
    if (keepAs >= 0 && keep >= 0) {
        if (keep == keepAs) {
            fcntl(keepAs, F_SETFD, 0);
        } else {
            dup2(keep, keepAs);
        }
    }
    // Nothing else of the starting process leaks into the program:
    // descriptors opened without close-on-exec would keep lines open.
    if (keepAs >= 0) {
        close_range(3, unsigned(keepAs) - 1, CLOSE_RANGE_CLOEXEC);
        close_range(unsigned(keepAs) + 1, ~0U, CLOSE_RANGE_CLOEXEC);
    } else {
        close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    }
    int failure = 0;
    if (workDir && chdir(workDir) != 0) failure = errno;
    if (failure == 0) {
        execve(program, argv, envp);
        failure = errno;
    }
    (void)!write(report, &failure, sizeof failure);
    _exit(127);
}

// The errno the child sent before it ended, or 0 once exec closed the pipe.
int ExecFailure(int report) {
    int failure = 0;
    ssize_t got;
    do {
        got = read(report, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    return got == sizeof failure ? failure : 0;
}

}  // namespace

bool OpenRawPty(int& master, int& slave, std::string& devicePath) {
    char name[128] = {};
    termios raw{};
    cfmakeraw(&raw);
    cfsetspeed(&raw, B38400);
    winsize size{Rows, Columns, 0, 0};
    if (openpty(&master, &slave, name, &raw, &size) != 0) return false;
    CloseOnExec(master);
    CloseOnExec(slave);
    devicePath = name;
    return true;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        size_t eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const std::string& change : changes) {
        size_t eq = change.find('=');
        if (eq == std::string::npos) {
            vars.erase(change);
        } else {
            vars[change.substr(0, eq)] = change.substr(eq + 1);
        }
    }
    std::vector<std::string> out;
    for (auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

std::string ResolveProgram(const std::string& name, const std::vector<std::string>& env) {
    if (name.find('/') != std::string::npos) return name;
    std::string path = "/usr/local/bin:/usr/bin:/bin";
    for (const std::string& e : env) {
        if (e.rfind("PATH=", 0) == 0) path = e.substr(5);
    }
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string candidate = path.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return name;
}

Launched LaunchOnPty(const Launch& launch) {
    Launched out;
    if (launch.Argv.empty()) {
        out.Error = "no program given";
        return out;
    }
    int slave = -1;
    if (!OpenConsole(out.Console, slave, out.Error)) return out;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        out.Error = std::string("pipe: ") + strerror(errno);
        close(out.Console);
        close(slave);
        out.Console = -1;
        return out;
    }

    // Everything the child needs is made before fork.
    std::string program = ResolveProgram(launch.Argv[0], launch.Env);
    std::vector<std::string> args = launch.Argv, env = launch.Env;
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* workDir = launch.WorkDir.empty() ? nullptr : launch.WorkDir.c_str();

    pid_t pid = fork();
    if (pid == 0)
        RunChild(slave, program.c_str(), argv.data(), envp.data(), workDir, launch.Keep, launch.KeepAs, report[1]);
    close(slave);
    close(report[1]);
    if (pid < 0) {
        out.Error = std::string("fork: ") + strerror(errno);
        close(report[0]);
        close(out.Console);
        out.Console = -1;
        return out;
    }
    out.Pid = pid;
    if (int failure = ExecFailure(report[0])) out.Error = "could not start " + program + ": " + strerror(failure);
    close(report[0]);
    return out;
}

}  // namespace ptylaunch
