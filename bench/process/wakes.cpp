// 8. wakes per idle second at the introduction, thread by thread: each
// build's door beside the references over the same seconds (the bare
// 25 ms poll loop, the blocking wait that is the floor, and under Wine the
// program that only sleeps). A wake is a voluntary context switch: the
// thread blocked or slept and was woken again.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "process/bench.h"

namespace {

struct ThreadCount {
    std::string Name;
    long Switches = 0;
};

// Voluntary context switches so far of every thread of pid, by thread id.
std::map<pid_t, ThreadCount> Switches(pid_t pid) {
    std::map<pid_t, ThreadCount> out;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    // A directory that cannot be opened, as when the process has ended, gives an empty map.
    while (dirent* e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] == '.') continue;
        ThreadCount t;
        std::ifstream status(dir + "/" + e->d_name + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Name:", 0) == 0) t.Name = line.substr(line.find_first_not_of(" \t", 5));
            // The match is at the start of the line only, so "nonvoluntary_ctxt_switches:" is not
            // taken. 24 is the length of the label, and atol skips the blank space after it.
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) t.Switches = std::atol(line.c_str() + 24);
        }
        out[std::atoi(e->d_name)] = t;
    }
    if (d) closedir(d);
    return out;
}

// One process under measurement. A Pid of -1 means there is nothing to measure, and Wakes passes
// over it. Before holds the counts at the start of the interval; Measure fills Total and PerThread
// from it.
struct Watched {
    std::string What;
    pid_t Pid = -1;
    std::map<pid_t, ThreadCount> Before;
    double Total = 0;
    std::string PerThread;  // "main 40.0, 2nd 10.0, ..."
};

// Takes a second snapshot and turns the difference from Before into wakes per second. It adds to
// Total and PerThread, so it is meant to run once for each Watched.
void Measure(Watched& w, double elapsed) {
    std::map<pid_t, ThreadCount> after = Switches(w.Pid);
    std::vector<std::pair<double, std::string>> threads;
    // On Linux the main thread's id is the process id. A new thread inherits its maker's name
    // unless renamed, so a name equal to this one tells nothing and is replaced by a number below.
    const std::string processName = after.count(w.Pid) ? after[w.Pid].Name : "";
    int number = 0;
    for (const auto& [tid, t] : after) {
        // The main thread takes number 1, so the next unnamed one is shown as "thread 2".
        ++number;  // thread ids rise in the order the threads were made
        auto b = w.Before.find(tid);
        // A thread made during the interval has no earlier count, so all its switches belong to
        // the interval.
        long from = b == w.Before.end() ? 0 : b->second.Switches;
        // 400 more switches over 10 s give 40.0.
        double rate = static_cast<double>(t.Switches - from) / elapsed;
        w.Total += rate;
        std::string name = tid == w.Pid                ? "main"
                           : t.Name == processName ? "thread " + std::to_string(number)
                                                   : t.Name;
        threads.push_back({rate, name});
    }
    // The busiest first; threads that never woke are counted, not listed.
    std::stable_sort(threads.begin(), threads.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    size_t quiet = 0;
    for (const auto& [rate, name] : threads) {
        // Below 0.05 the rate would print as 0.0.
        if (rate < 0.05) {
            ++quiet;
            continue;
        }
        char piece[96];
        std::snprintf(piece, sizeof piece, "%s%s %.1f", w.PerThread.empty() ? "" : ", ", name.c_str(), rate);
        w.PerThread += piece;
    }
    if (quiet) w.PerThread += (w.PerThread.empty() ? "" : ", ") + std::to_string(quiet) + " more at 0";
    // The count in front includes the quiet threads: one at 40.0 and two at rest read "3 threads:
    // main 40.0, 2 more at 0".
    w.PerThread = std::to_string(threads.size()) + (threads.size() == 1 ? " thread: " : " threads: ") + w.PerThread;
}

constexpr int SocketNode = 40;  // the doors on a socket, beside those on COM1's pty at node 1

// The Windows process of the door of that node (its command line names
// dunvel.exe and /N<node>), or -1.
pid_t WineDoor(int node) {
    pid_t found = -1;
    const std::string want = "/N" + std::to_string(node);
    for (pid_t p : WinePids()) {
        std::ifstream in("/proc/" + std::to_string(p) + "/cmdline", std::ios::binary);
        std::string cmd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bool program = false, number = false;
        for (size_t at = 0; at < cmd.size();) {
            const size_t end = cmd.find('\0', at);
            const std::string arg = cmd.substr(at, end == std::string::npos ? std::string::npos : end - at);
            program = program || arg.find("dunvel.exe") != std::string::npos;
            number = number || arg == want;
            at = end == std::string::npos ? cmd.size() : end + 1;
        }
        if (program && number && cmd.find("launch.exe") == std::string::npos) found = p;
    }
    return found;
}

}  // namespace

void Wakes(double seconds) {
    struct Run {
        Build B;
        PtyDoor Door;
        std::unique_ptr<wine::ComPortLock> Lock;
        Watched W;
        bool Socket = false;  // on a TCP connection, not on COM1's pty
        int Caller = -1;
    };
    std::vector<std::unique_ptr<Run>> runs;
    bool anyWine = false;
    for (const Build& b : Builds()) {
        if (!CanRun(b)) {
            std::printf("8. wakes, %s build: not built here, skipped\n", b.Name);
            continue;
        }
        auto r = std::make_unique<Run>();
        r->B = b;
        r->W.What = b.Name;
        if (StartAtIntro(r->Door, b, WorkDir(std::string("wakes-") + b.Name), 1, r->Lock) &&
            WaitCallerText(r->Door, IntroWait, 60000)) {
            r->W.Pid = r->Door.Pid;
            anyWine = anyWine || b.Wine;
        }
        runs.push_back(std::move(r));
        // The same build on a socket, where the line tells of a hang-up by
        // itself (the DOS build has none).
        if (std::string(b.Name) == "dos") continue;
        auto s = std::make_unique<Run>();
        s->B = b;
        s->Socket = true;
        s->W.What = b.Name;
        if (StartOnSocketAtIntro(s->Door, b, SocketNode, s->Caller)) s->W.Pid = s->Door.Pid;
        runs.push_back(std::move(s));
    }
    PtyDoor pollLoop, floor, sleeper;
    Watched pollW, floorW, sleeperW;
    if (StartReference(pollLoop, {ReferenceProgram(), "poll"}, false)) pollW.Pid = pollLoop.Pid;
    if (StartReference(floor, {ReferenceProgram(), "block"}, false)) floorW.Pid = floor.Pid;
    const std::string sleeperExe = wine::Tool("sleeper");
    const bool sleeperOk = anyWine && !sleeperExe.empty() && StartReference(sleeper, {sleeperExe}, true);
    // Start-up's own waking settles; Wine starts a program through a
    // loader, and the Windows process is the one naming the program.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (sleeperOk) sleeperW.Pid = WineProcess("sleeper.exe");
    for (auto& r : runs)
        if (r->W.Pid > 0 && r->B.Wine) r->W.Pid = WineDoor(r->Socket ? SocketNode : 1);
    std::vector<Watched*> all = {&pollW, &floorW, &sleeperW};
    for (auto& r : runs) all.push_back(&r->W);
    for (Watched* w : all)
        if (w->Pid > 0) w->Before = Switches(w->Pid);
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    for (Watched* w : all)
        if (w->Pid > 0) Measure(*w, elapsed);
    if (pollW.Pid > 0 && floorW.Pid > 0)
        std::printf("8. wakes per idle second, references beside the doors: a bare 25 ms poll loop %.1f (%s); "
                    "a blocking wait on a pty (the floor) %.1f\n",
                    pollW.Total, pollW.PerThread.c_str(), floorW.Total);
    if (sleeperW.Pid > 0)
        std::printf("8. wakes per idle second, reference under Wine: a program that only sleeps (25 ms steps) "
                    "%.1f (%s)\n",
                    sleeperW.Total, sleeperW.PerThread.c_str());
    for (auto& r : runs) {
        if (r->W.Pid <= 0) {
            std::printf("8. wakes, %s build%s: the door did not reach the introduction\n", r->B.Name,
                        r->Socket ? " on a socket" : "");
        } else if (!r->B.Wine) {
            std::printf("8. wakes per idle second, %-5s build at the introduction, %s: %.1f (%s); %.2fx the poll "
                        "loop's%s\n",
                        r->B.Name, r->Socket ? "on a socket" : "on a pty (COM1)", r->W.Total, r->W.PerThread.c_str(),
                        pollW.Total > 0 ? r->W.Total / pollW.Total : 0.0,
                        // A pty tells of its hang-up as a socket does; the
                        // DOS door's idle loop looks at its clock every second.
                        std::string(r->B.Name) == "dos" ? " (its idle loop looks at the clock every second)"
                                                        : " (goal: one a minute, 0.02)");
        } else {
            std::printf("8. wakes per idle second, %-5s build at the introduction, %s, the door's process: %.1f (%s)",
                        r->B.Name, r->Socket ? "on a socket" : "on COM1 (a pty)", r->W.Total, r->W.PerThread.c_str());
            if (sleeperW.Pid > 0)
                std::printf("; %.2fx the sleeper's",
                            sleeperW.Total > 0 ? r->W.Total / sleeperW.Total : 0.0);
            // On COM1 Win32 sees a comm device, whose carrier is asked.
            std::printf(r->Socket ? " (goal: at most 3)" : " (a comm device: its carrier is asked twice a second)");
            std::printf("\n");
        }
    }
    std::printf("   (voluntary context switches over %.0f s, the builds and the references side by side)\n", elapsed);
    for (PtyDoor* p : {&pollLoop, &floor, &sleeper})
        if (p->Pid > 0) {
            PumpRemove(p);
            StopDoor(*p);
        }
    for (auto& r : runs) {
        PumpRemove(&r->Door);
        StopDoor(r->Door);
        if (r->Caller >= 0) close(r->Caller);
    }
}
