/*
 * Runs each door on two ptys and measures what its caller receives. One background thread reads
 * the descriptors of the registered doors and writes the results into each PtyDoor under that
 * door's Lock; the waiting functions poll those fields from the bench's own thread. PumpStart must
 * come before PumpAdd, which needs the wake descriptor, and a door leaves the pump before StopDoor
 * closes its descriptors. The last two functions read processor time and memory figures from
 * /proc.
 */
#include "pty_door.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "rig/pty_launch.h"

namespace {

// Guards Doors only; a door's results are under its own Lock. The pump releases this one before it
// takes a door's, so the two are not nested.
std::mutex PumpLock;
std::vector<PtyDoor*> Doors;
std::atomic<bool> Running{false};
std::thread Pumper;
// Wakes the pump when a door is added, so its first bytes are read at once.
int Wake = -1;
// Checked before an append, so the log can pass it by one read: at 1,048,575 bytes a full 65,536
// still go in, making 1,114,111. CallerBytes goes on counting after that.
constexpr size_t LogCap = 1 << 20;

enum class Line { Wake, Console, Caller, Watch };

// Reads the door's watch; at the watched name's creation, notes where the
// caller's log stands and marks the door for the next arrival.
void ReadWatch(PtyDoor& d) {
    alignas(inotify_event) char events[4096];
    ssize_t n = read(d.Watch, events, sizeof events);
    for (ssize_t at = 0; n > 0 && at < n;) {
        auto* e = reinterpret_cast<inotify_event*>(events + at);
        // A record is the header plus len bytes of padded name. Stepping on before the checks
        // below lets a skipped event still advance the loop.
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        if (!e->len || strcasecmp(e->name, d.WatchName.c_str()) != 0) continue;
        std::lock_guard<std::mutex> g(d.Lock);
        // Only the first creation counts; a later one must not move the noted position.
        if (d.Created) continue;
        d.Created = true;
        d.CreatedAt = Clock::now();
        d.CreatedLogAt = d.CallerLog.size();
        d.CreatedBytes = d.CallerBytes;
        d.Marked = true;
        d.ArrivedAfterMark = false;
    }
}

// Rebuilds both lists on every pass, index for index, so that added and removed doors take effect
// at the next poll.
void Pump() {
    std::vector<pollfd> fds;
    std::vector<std::pair<PtyDoor*, Line>> owners;
    char buffer[65536];
    while (Running) {
        fds.clear();
        owners.clear();
        fds.push_back({Wake, POLLIN, 0});
        owners.push_back({nullptr, Line::Wake});
        {
            std::lock_guard<std::mutex> g(PumpLock);
            for (PtyDoor* d : Doors) {
                fds.push_back({d->Console, POLLIN, 0});
                owners.push_back({d, Line::Console});
                // Before the caller's line: in a pass where both are ready,
                // the creation is noted before the bytes that follow it.
                if (d->Watch >= 0) {
                    fds.push_back({d->Watch, POLLIN, 0});
                    owners.push_back({d, Line::Watch});
                }
                fds.push_back({d->Caller, POLLIN, 0});
                owners.push_back({d, Line::Caller});
            }
        }
        // The timeout bounds how long a cleared Running goes unnoticed; PumpRemove's 30 ms sleep
        // is chosen longer than these 20 ms.
        if (poll(fds.data(), fds.size(), 20) <= 0) continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
            if (owners[i].second == Line::Watch) {
                ReadWatch(*owners[i].first);
                continue;
            }
            // This read also resets the wake counter and empties the console, whose bytes are
            // dropped; only the caller's go further.
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0 || owners[i].second != Line::Caller) continue;
            // Taken before the lock, so that waiting for it does not make the arrival look later.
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
    return ptylaunch::OpenRawPty(door.Caller, door.CallerSlave, door.CallerDevice);
}

bool StartDoor(PtyDoor& door, const std::vector<std::string>& argv, const std::string& workDir,
               const std::vector<std::string>& env) {
    // A line opened earlier through OpenCallerLine is kept, so its device name stays valid.
    if (door.Caller < 0 && !OpenCallerLine(door)) return false;
    std::vector<std::string> changes = {"COM1=" + door.CallerDevice, "TERM=xterm"};
    changes.insert(changes.end(), env.begin(), env.end());
    door.Started = Clock::now();
    ptylaunch::Launched launched =
        ptylaunch::LaunchOnPty({argv, ptylaunch::EnvironmentWith(changes), workDir, -1, -1});
    door.Pid = launched.Pid;
    door.Console = launched.Console;
    if (!launched.Error.empty()) std::fprintf(stderr, "%s\n", launched.Error.c_str());
    return launched.Error.empty();
}

void StopDoor(PtyDoor& door) {
    if (door.Pid > 0) {
        // The negative pid signals the whole process group, so children of the door die too;
        // waitpid then reaps the door itself.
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
    // Set before the thread starts, or Pump could find it false and return at once.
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

// A short write counts as failure, so part of the bytes may have gone out even when this returns
// false.
bool SendCaller(PtyDoor& door, const std::string& bytes) {
    return write(door.Caller, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Searches the whole log each time, so text that came before the call matches too. The lock is
// released before each sleep to let the pump append.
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

bool WaitCreated(PtyDoor& door, int timeoutMs) {
    auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < until) {
        {
            std::lock_guard<std::mutex> g(door.Lock);
            if (door.Created) return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

void WaitCallerQuiet(PtyDoor& door, int quietMs, int timeoutMs) {
    auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < until) {
        // Sleeping before the lock is taken keeps the pump free to update LastCallerByte. A
        // timeout returns just as quiet does.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard<std::mutex> g(door.Lock);
        if (Clock::now() - door.LastCallerByte > std::chrono::milliseconds(quietMs)) return;
    }
}

// Adds up the first schedstat field, time on the processor, over the threads listed now; threads
// that have ended are no longer in the sum.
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
    // The colon keeps "Pss" from matching "Pss_Anon:". From "VmRSS:   1234 kB" atol skips the
    // blanks and stops at the unit, giving 1234. A missing file or key gives 0.
    std::string line, want = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.compare(0, want.size(), want) == 0) return std::atol(line.c_str() + want.size());
    return 0;
}
