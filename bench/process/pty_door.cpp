#include "pty_door.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::mutex PumpLock;
std::vector<PtyDoor*> Doors;
std::atomic<bool> Running{false};
std::thread Pumper;
// Wakes the pump when a door is added, so its first bytes are read at once.
int Wake = -1;
constexpr size_t LogCap = 1 << 20;

void CloseOnExec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

void Pump() {
    std::vector<pollfd> fds;
    std::vector<std::pair<PtyDoor*, bool>> owners;  // door, is caller line
    char buffer[65536];
    while (Running) {
        fds.clear();
        owners.clear();
        fds.push_back({Wake, POLLIN, 0});
        owners.push_back({nullptr, false});
        {
            std::lock_guard<std::mutex> g(PumpLock);
            for (PtyDoor* d : Doors) {
                fds.push_back({d->Console, POLLIN, 0});
                owners.push_back({d, false});
                fds.push_back({d->Caller, POLLIN, 0});
                owners.push_back({d, true});
            }
        }
        if (poll(fds.data(), fds.size(), 20) <= 0) continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0 || !owners[i].first || !owners[i].second) continue;
            auto now = Clock::now();
            PtyDoor& d = *owners[i].first;
            std::lock_guard<std::mutex> g(d.Lock);
            if (d.CallerBytes == 0) d.FirstCallerByte = now;
            d.CallerBytes += static_cast<size_t>(n);
            d.LastCallerByte = now;
            if (d.Marked && !d.ArrivedAfterMark) {
                d.ArrivedAfterMark = true;
                d.ArrivalAfterMark = now;
            }
            if (d.CallerLog.size() < LogCap) d.CallerLog.append(buffer, static_cast<size_t>(n));
        }
        // A hung-up pty polls as readable for ever; do not spin on it.
        bool hangup = false;
        for (const pollfd& p : fds) hangup |= (p.revents & POLLHUP) != 0;
        if (hangup) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

bool OpenCallerLine(PtyDoor& door) {
    char name[128];
    struct winsize size = {25, 80, 0, 0};
    if (openpty(&door.Caller, &door.CallerSlave, name, nullptr, &size) != 0) return false;
    termios t;
    tcgetattr(door.CallerSlave, &t);
    cfmakeraw(&t);
    tcsetattr(door.CallerSlave, TCSANOW, &t);
    CloseOnExec(door.Caller);
    CloseOnExec(door.CallerSlave);
    door.CallerDevice = name;
    return true;
}

bool StartDoor(PtyDoor& door, const std::vector<std::string>& argv, const std::string& workDir,
               const std::vector<std::string>& env) {
    if (door.Caller < 0 && !OpenCallerLine(door)) return false;
    int consoleSlave = -1;
    struct winsize size = {25, 80, 0, 0};
    if (openpty(&door.Console, &consoleSlave, nullptr, nullptr, &size) != 0) return false;
    CloseOnExec(door.Console);
    door.Started = Clock::now();
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        setsid();
        ioctl(consoleSlave, TIOCSCTTY, 0);
        dup2(consoleSlave, 0);
        dup2(consoleSlave, 1);
        dup2(consoleSlave, 2);
        if (consoleSlave > 2) close(consoleSlave);
        setenv("COM1", door.CallerDevice.c_str(), 1);
        setenv("TERM", "xterm", 1);
        for (const std::string& e : env) {
            size_t eq = e.find('=');
            if (eq == std::string::npos) unsetenv(e.c_str());
            else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        if (chdir(workDir.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(consoleSlave);
    door.Pid = pid;
    return true;
}

void StopDoor(PtyDoor& door) {
    if (door.Pid > 0) {
        kill(-door.Pid, SIGKILL);
        waitpid(door.Pid, nullptr, 0);
        door.Pid = -1;
    }
    for (int* fd : {&door.Console, &door.Caller, &door.CallerSlave})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

void PumpStart() {
    Running = true;
    Wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    Pumper = std::thread(Pump);
}
void PumpAdd(PtyDoor* door) {
    {
        std::lock_guard<std::mutex> g(PumpLock);
        Doors.push_back(door);
    }
    uint64_t one = 1;
    if (write(Wake, &one, sizeof one) < 0) return;
}
void PumpRemove(PtyDoor* door) {
    {
        std::lock_guard<std::mutex> g(PumpLock);
        Doors.erase(std::remove(Doors.begin(), Doors.end(), door), Doors.end());
    }
    // The pump may be inside a poll with the door's descriptors.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}
void PumpStop() {
    Running = false;
    if (Pumper.joinable()) Pumper.join();
}

bool SendCaller(PtyDoor& door, const std::string& bytes) {
    return write(door.Caller, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

bool WaitCallerText(PtyDoor& door, const std::string& text, int timeoutMs) {
    auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < until) {
        {
            std::lock_guard<std::mutex> g(door.Lock);
            if (door.CallerLog.find(text) != std::string::npos) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void WaitCallerQuiet(PtyDoor& door, int quietMs, int timeoutMs) {
    auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard<std::mutex> g(door.Lock);
        if (Clock::now() - door.LastCallerByte > std::chrono::milliseconds(quietMs)) return;
    }
}

uint64_t CpuNanoseconds(pid_t pid, uint64_t* mainThread) {
    uint64_t total = 0;
    if (mainThread) *mainThread = 0;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(dir + "/" + e->d_name + "/schedstat");
        uint64_t ns = 0;
        in >> ns;
        total += ns;
        if (mainThread && std::atoi(e->d_name) == pid) *mainThread = ns;
    }
    closedir(d);
    return total;
}

long ProcKilobytes(pid_t pid, const char* file, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line, want = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.compare(0, want.size(), want) == 0) return std::atol(line.c_str() + want.size());
    return 0;
}
