// 3. idle cost at the introduction, each build side by side (Win32 under
// Wine: every process of its prefix), and the DOS build's status refresh
// meanwhile.
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "process/bench.h"
#include "process/status_refresh.h"

namespace {

constexpr double MenuIdleReference = 0.3;  // % of a core: a door-toolkit door at a menu

// Every process of the Wine prefix: the door's own and Wine's services,
// wineserver included.
std::vector<pid_t> WinePids() {
    std::vector<pid_t> pids;
    std::string want = "WINEPREFIX=" + wine::Prefix();
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr) {
        pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
        std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t at = env.find(want);
        if (at != std::string::npos && (at + want.size() == env.size() || env[at + want.size()] == '\0'))
            pids.push_back(pid);
    }
    if (d) closedir(d);
    return pids;
}

uint64_t CpuOf(const std::vector<pid_t>& pids) {
    uint64_t total = 0;
    for (pid_t p : pids) total += CpuNanoseconds(p);
    return total;
}

bool IsDos(const Build& b) { return std::string(b.Name) == "dos"; }

}  // namespace

void Idle(double seconds) {
    struct Run {
        Build B;
        PtyDoor Door;
        std::unique_ptr<wine::ComPortLock> Lock;
        std::string Dir;
        bool Ok = false;
        uint64_t Before = 0, After = 0, DoorBefore = 0, DoorAfter = 0;
        std::vector<pid_t> Pids;
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (const Build& b : Builds()) {
        if (!CanRun(b)) {
            std::printf("3. idle cost, %s build: not built here, skipped\n", b.Name);
            continue;
        }
        auto r = std::make_unique<Run>();
        r->B = b;
        r->Dir = WorkDir(std::string("idle-") + b.Name);
        std::vector<std::string> env;
        if (IsDos(b)) env.push_back(ScreenCountEntry(r->Dir));
        r->Ok = StartAtIntro(r->Door, b, r->Dir, 1, r->Lock, env) &&
                WaitCallerText(r->Door, IntroWait, 60000);
        runs.push_back(std::move(r));
    }
    // The three wait side by side: each figure is its own processes' time.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (auto& r : runs) {
        r->Pids = r->B.Wine ? WinePids() : std::vector<pid_t>{r->Door.Pid};
        r->Before = CpuOf(r->Pids);
        r->DoorBefore = CpuNanoseconds(r->Door.Pid);
    }
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& r : runs) {
        r->After = CpuOf(r->B.Wine ? WinePids() : r->Pids);
        r->DoorAfter = CpuNanoseconds(r->Door.Pid);
    }
    for (auto& r : runs) {
        if (!r->Ok) {
            std::printf("3. idle cost, %s build: the door did not reach the introduction\n", r->B.Name);
        } else {
            double pct = Percent(r->After - r->Before, elapsed);
            std::printf("3. idle cost, %-5s build at the introduction: %.3f %% of one core = %.2f s of "
                        "processor per minute; %.2fx the %.1f %% of a door-toolkit door at a menu (goal: under 1x)%s\n",
                        r->B.Name, pct, pct * 60 / 100, pct / MenuIdleReference, MenuIdleReference,
                        r->B.Wine ? "\n   (Wine: all processes of the prefix, wineserver and Wine's services included;" : "");
            if (r->B.Wine)
                std::printf("    the door's own process alone: %.3f %% of one core)\n",
                            Percent(r->DoorAfter - r->DoorBefore, elapsed));
        }
        if (r->Ok && IsDos(r->B)) StatusRefresh(r->Dir, 40);
        PumpRemove(&r->Door);
        StopDoor(r->Door);
    }
    std::printf("   (measured over %.0f s, the builds side by side)\n", elapsed);
}
