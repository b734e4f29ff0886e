// 7. what the door asks of the system: system calls per idle second at
// the introduction and per screen (the screen after it, the user name
// prompt), counted with strace on the door's process and all its threads;
// and port writes per screen: the platform calls that send (DosWrite, the
// FOSSIL driver's send calls) as the stand-ins count them, and under Wine
// the writes of the door's process on the caller's line, one for each
// WriteFile.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "process/bench.h"

namespace fs = std::filesystem;

namespace {

struct Trace {
    pid_t Pid = -1;
    std::string File;
};

// strace on every thread of pid, each call a line of its own in file.
bool StartTrace(Trace& t, pid_t pid, const std::string& file) {
    t.File = file;
    fs::remove(file);
    t.Pid = fork();
    if (t.Pid < 0) return false;
    if (t.Pid == 0) {
        execlp("strace", "strace", "-f", "-q", "-o", file.c_str(), "-p", std::to_string(pid).c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // Attached once its first line is written, or after a second.
    for (int i = 0; i < 100 && !(fs::exists(file) && fs::file_size(file) > 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
}

struct Counted {
    long Calls = 0;
    long WritesOn = 0;  // write calls on the descriptor asked about
};

Counted StopTrace(Trace& t, int fd) {
    kill(t.Pid, SIGINT);
    int status;
    waitpid(t.Pid, &status, 0);
    Counted c;
    std::ifstream in(t.File);
    const std::string write = "write(" + std::to_string(fd) + ",";
    const std::string writev = "writev(" + std::to_string(fd) + ",";
    for (std::string line; std::getline(in, line);) {
        // A call that another thread's interrupted is counted once, at its start.
        if (line.find("<... ") != std::string::npos || line.find("+++") != std::string::npos ||
            line.find("---") != std::string::npos)
            continue;
        ++c.Calls;
        if (line.find(write) != std::string::npos || line.find(writev) != std::string::npos) ++c.WritesOn;
    }
    fs::remove(t.File);
    return c;
}

// The descriptor of pid that is the caller's line; -1 when none is.
int LineDescriptor(pid_t pid, const std::string& device) {
    std::error_code e;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", e)) {
        std::error_code r;
        if (fs::read_symlink(entry.path(), r).string() == device) return std::atoi(entry.path().filename().c_str());
    }
    return -1;
}

std::string CountPath(const std::string& dir) { return dir + "/port-writes.count"; }

uint64_t ReadCount(const std::string& dir) {
    uint64_t n = 0;
    std::ifstream(CountPath(dir), std::ios::binary).read(reinterpret_cast<char*>(&n), sizeof n);
    return n;
}

}  // namespace

void Calls(double idleSeconds) {
    if (std::system("command -v strace >/dev/null 2>&1") != 0) {
        std::printf("7. system calls: strace is not installed here, skipped\n");
        return;
    }
    for (const Build& b : Builds()) {
        if (!CanRun(b)) continue;
        const std::string dir = WorkDir(std::string("calls-") + b.Name);
        const uint64_t zero = 0;
        std::ofstream(CountPath(dir), std::ios::binary).write(reinterpret_cast<const char*>(&zero), sizeof zero);
        PtyDoor door;
        std::unique_ptr<wine::ComPortLock> lock;
        if (!StartAtIntro(door, b, dir, 1, lock, {"STANDIN_PORT_WRITE_COUNT=" + CountPath(dir)}) ||
            !WaitCallerText(door, IntroWait, 60000)) {
            std::printf("7. system calls, %s build: the door did not reach the introduction\n", b.Name);
            PumpRemove(&door);
            StopDoor(door);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const int line = LineDescriptor(door.Pid, door.CallerDevice);
        Trace idle;
        Counted idleCalls;
        if (StartTrace(idle, door.Pid, dir + "/idle.trace")) {
            const auto from = Clock::now();
            std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
            const double took = std::chrono::duration<double>(Clock::now() - from).count();
            idleCalls = StopTrace(idle, line);
            idleCalls.Calls = static_cast<long>(static_cast<double>(idleCalls.Calls) / took + 0.5);
        }
        // The screen: from the caller's Enter until its last byte has come
        // and the line has been quiet a while (that quiet's idle calls
        // are counted too, and told apart below).
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Trace screen;
        Counted screenCalls;
        const uint64_t writesBefore = ReadCount(dir);
        double screenSeconds = 0;
        if (StartTrace(screen, door.Pid, dir + "/screen.trace")) {
            const auto from = Clock::now();
            SendCaller(door, "\r");
            WaitCallerText(door, "User Name", 10000);
            WaitCallerQuiet(door, 200, 5000);
            screenSeconds = std::chrono::duration<double>(Clock::now() - from).count();
            screenCalls = StopTrace(screen, line);
        }
        const uint64_t portWrites = b.Wine ? static_cast<uint64_t>(screenCalls.WritesOn) : ReadCount(dir) - writesBefore;
        PumpRemove(&door);
        StopDoor(door);
        const long idleShare = static_cast<long>(idleCalls.Calls * screenSeconds + 0.5);
        std::printf("7. system calls, %-5s build (the door's process, every thread): %ld per idle second at the "
                    "introduction; %ld for the user name screen (%ld of them the %.1f s of waiting around it)\n"
                    "   port writes for that screen: %llu %s (goal: 1 per screen)\n",
                    b.Name, idleCalls.Calls, screenCalls.Calls, idleShare, screenSeconds,
                    static_cast<unsigned long long>(portWrites),
                    b.Wine ? "WriteFile (writes of the door's process on the line)"
                           : (std::string(b.Name) == "dos" ? "FOSSIL send calls" : "DosWrite calls"));
    }
}
