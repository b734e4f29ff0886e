// Wine prefix, COM port mapping and command lines for the process tests.
#include "rig/wine.h"
#include "rig/pty_launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace wine {

namespace fs = std::filesystem;

namespace {

// Marks a prefix that wineboot finished making; a directory without it is
// the remains of an interrupted start and is made afresh.
constexpr const char* ReadyMark = ".dunvel-ready";

fs::path WorkDir() { return fs::path(DUNVEL_TEST_WORK); }

int RunQuietIn(const std::vector<std::string>& argv, const std::vector<std::string>& environment, bool wait);
int RunQuiet(const std::vector<std::string>& argv, bool wait = true) { return RunQuietIn(argv, Environment(), wait); }

// Debian's wine script always picks the 32-bit loader when wine32 is
// installed, and a kernel that runs no i386 executables refuses it ("Exec
// format error", exit 126) even for a 64-bit program. Such a machine is
// served by the 64-bit loader itself, which Debian keeps off PATH.
struct Loaders {
    bool Runs32 = false;
    std::string Loader = "wine";
};

const Loaders& Probe() {
    static const Loaders found = [] {
        Loaders l;
        const std::vector<std::string> env = BaseEnvironment();
        l.Runs32 = RunQuietIn({"wine", "--version"}, env, true) == 0;
        if (!l.Runs32) {
            for (const char* candidate : {"wine64", "/usr/lib/wine/wine64"}) {
                if (RunQuietIn({candidate, "--version"}, env, true) == 0) {
                    l.Loader = candidate;
                    break;
                }
            }
        }
        return l;
    }();
    return found;
}

// Holds an exclusive lock on a file under the work tree until closed.
int LockFile(const fs::path& path) {
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) flock(fd, LOCK_EX);
    return fd;
}

// Runs a program with its output discarded; its exit status, or -1. Not
// waited for: its process id.
int RunQuietIn(const std::vector<std::string>& argv, const std::vector<std::string>& environment, bool wait) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env = ptylaunch::EnvironmentWith(environment);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A session of its own: a Wine start must not take the test's terminal,
    // and whatever Wine starts from it (see KeepServer) must not belong to
    // the test's session.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid;
    int failed = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed) return -1;
    if (!wait) return pid;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Wine starts its boot and system processes (wineboot, services.exe,
// winedevice.exe and the rest) from whichever program first starts the
// prefix's wineserver: in that program's session, on its terminal, and
// they outlive it. Were that a door under test, its test's end (the hang-up
// of its session, the rig's kill of its process group) would take them
// from under every other test running in the prefix at the time. So a
// keeper the rig starts in a session of its own starts the server first
// and holds it, and the system processes with it, for the run (ten
// minutes at most; a later test starts a new one). Called with the
// prefix's lock held.
void KeepServer() {
    fs::path pidFile = WorkDir() / "wine-keeper.pid";
    pid_t keeper = 0;
    std::ifstream(pidFile) >> keeper;
    if (keeper > 0 && kill(keeper, 0) == 0) {
        std::ifstream cmdline("/proc/" + std::to_string(keeper) + "/cmdline");
        std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (args.find("keeper.exe") != std::string::npos) return;
    }
    std::string tool = Tool("keeper");
    if (tool.empty()) return;
    keeper = RunQuiet({Loader(), tool, "600"}, false);
    std::ofstream(pidFile) << keeper << "\n";
    // The server is up and booted once a program has run to its end in it.
    RunQuiet({Loader(), "cmd", "/c", "exit"});
}

}  // namespace

std::string Prefix() { return (WorkDir() / "wineprefix").string(); }

std::string PreparePrefix() {
    fs::path prefix = Prefix();
    int lock = LockFile(WorkDir() / "wineprefix.lock");
    std::string why;
    if (!fs::exists(prefix / ReadyMark)) {
        std::error_code ignored;
        // A prefix that a door run made by itself is whole once its registry
        // has been written; anything less is made again.
        if (!fs::exists(prefix / "system.reg")) {
            fs::remove_all(prefix, ignored);
            if (RunQuiet({Loader(), "wineboot", "-i"}) != 0) why = "wineboot -i failed in " + prefix.string();
            // The registry reaches the disk when the prefix's wineserver ends.
            RunQuiet({"wineserver", "-w"});
        }
        if (why.empty() && !fs::exists(prefix / "system.reg")) why = "wineboot made no prefix at " + prefix.string();
        if (why.empty()) std::ofstream(prefix / ReadyMark) << "made by the process tests\n";
    }
    if (why.empty()) KeepServer();
    if (lock >= 0) close(lock);
    return why;
}

std::vector<std::string> BaseEnvironment() {
    return {"WINEPREFIX=" + Prefix(), "WINEDEBUG=-all",
            // No offer to install Mono or Gecko into a new prefix.
            "WINEDLLOVERRIDES=mscoree,mshtml=",
            // Console programs only: no window may open.
            "DISPLAY"};
}

std::vector<std::string> Environment() {
    std::vector<std::string> env = BaseEnvironment();
    // The programs Wine starts from a program (the command interpreter, a
    // receive program) are started with the same loader.
    if (!Probe().Runs32) env.push_back("WINELOADER=" + Probe().Loader);
    return env;
}

bool Runs32BitPrograms() { return Probe().Runs32; }

std::string Loader() { return Probe().Loader; }

std::string Why32BitCannotRun() {
    if (Runs32BitPrograms()) return "";
    return "this machine runs no 32-bit programs (its kernel refuses i386 executables, so Wine's 32-bit loader "
           "cannot start): the 32-bit build is run on a machine that can";
}

std::vector<std::string> Command(const std::string& exe, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {Loader(), exe};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

std::string WindowsPath(const std::string& unixPath) {
    std::string out = "Z:";
    for (char c : fs::absolute(unixPath).string()) out += c == '/' ? '\\' : c;
    return out;
}

std::string Tool(const std::string& name) {
    // The 32-bit tools serve both builds where 32-bit programs run; the
    // 64-bit tree's own where they do not.
    const char* tree = Runs32BitPrograms() ? "win32" : "win64";
    fs::path path = fs::path(DUNVEL_SOURCE_DIR) / "build" / tree / "tools" / (name + ".exe");
    return fs::exists(path) ? path.string() : "";
}

ComPortLock::ComPortLock(int number) { Fd = LockFile(WorkDir() / ("wine-com" + std::to_string(number) + ".lock")); }

ComPortLock::~ComPortLock() {
    if (Fd >= 0) close(Fd);
}

bool MapComPort(int number, const std::string& device) {
    std::string name = "COM" + std::to_string(number);
    // Wine's mount manager links dosdevices/comN to the device the registry
    // names, whenever the prefix's services start, which may be while a test
    // is already running. So the registry and the link always name one fixed
    // path of the test run's own, and only that path is pointed at this
    // test's pty (swapped in whole, never missing); Wine follows it on every
    // open of the port.
    std::error_code error;
    fs::path fixed = WorkDir() / ("wine-" + name + ".device");
    fs::path swap = fixed.string() + ".new";
    fs::remove(swap, error);
    fs::create_symlink(device, swap, error);
    if (error) return false;
    fs::rename(swap, fixed, error);
    if (error) return false;
    fs::path link = fs::path(Prefix()) / "dosdevices" / ("com" + std::to_string(number));
    if (fs::is_symlink(link) && fs::read_symlink(link, error) == fixed) return true;
    bool registry =
        RunQuiet({Loader(), "reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", name, "/d", fixed.string(), "/f"}) == 0;
    fs::remove(link, error);
    fs::create_symlink(fixed, link, error);
    return registry && !error;
}

}  // namespace wine
