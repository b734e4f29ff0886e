// 3. idle cost at the introduction, each build side by side with its
// references measured over the same seconds: a bare 25 ms poll loop on a
// pty and a blocking wait on one (the floor) for the native builds, and
// for the Win32 build a Wine program that only sleeps, in the same prefix
// (most of a prefix's idle cost is Wine's own, beside any program); the
// door's process and the whole prefix apart. And the DOS build's status
// refresh meanwhile.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "process/bench.h"
#include "process/status_refresh.h"

namespace {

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
    // The references wait beside the doors, over the same seconds.
    const std::string referenceProgram = ReferenceProgram();
    PtyDoor pollLoop, floor, sleeper;
    const bool pollOk = StartReference(pollLoop, {referenceProgram, "poll"}, false);
    const bool floorOk = StartReference(floor, {referenceProgram, "block"}, false);
    bool anyWine = false;
    for (auto& r : runs) anyWine = anyWine || (r->B.Wine && r->Ok);
    const std::string sleeperExe = wine::Tool("sleeper");
    const bool sleeperOk = anyWine && !sleeperExe.empty() && StartReference(sleeper, {sleeperExe}, true);
    // Wine starts a program through a loader process; the sleeper's own
    // process is the one of the prefix whose command line names it.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const pid_t sleeperPid = sleeperOk ? WineProcess("sleeper.exe") : -1;
    uint64_t pollBefore = CpuNanoseconds(pollLoop.Pid), floorBefore = CpuNanoseconds(floor.Pid);
    uint64_t sleeperBefore = sleeperPid > 0 ? CpuNanoseconds(sleeperPid) : 0;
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
    const double pollPct = pollOk ? Percent(CpuNanoseconds(pollLoop.Pid) - pollBefore, elapsed) : 0;
    const double floorPct = floorOk ? Percent(CpuNanoseconds(floor.Pid) - floorBefore, elapsed) : 0;
    const double sleeperPct = sleeperPid > 0 ? Percent(CpuNanoseconds(sleeperPid) - sleeperBefore, elapsed) : 0;
    for (PtyDoor* p : {&pollLoop, &floor, &sleeper}) {
        if (p->Pid <= 0) continue;
        PumpRemove(p);
        StopDoor(*p);
    }
    if (pollOk && floorOk)
        std::printf("3. idle references beside the doors: a bare 25 ms poll loop on a pty %.3f %% of one core; "
                    "a blocking wait on a pty (the floor) %.3f %%\n",
                    pollPct, floorPct);
    // Ratios over a reference that measured 0 (a clock tick is 10 ms)
    // take the tick's share as the reference's least.
    const double tick = Percent(10000000ull, elapsed);
    auto over = [&](double pct, double reference) { return pct / (reference > tick ? reference : tick); };
    for (auto& r : runs) {
        if (!r->Ok) {
            std::printf("3. idle cost, %s build: the door did not reach the introduction\n", r->B.Name);
        } else if (!r->B.Wine) {
            double pct = Percent(r->After - r->Before, elapsed);
            std::printf("3. idle cost, %-5s build at the introduction: %.3f %% of one core = %.2f s of processor per "
                        "minute; %.2fx the bare 25 ms poll loop (goal: at or below 0.25x)\n",
                        r->B.Name, pct, pct * 60 / 100, over(pct, pollPct));
        } else {
            double whole = Percent(r->After - r->Before, elapsed);
            double own = Percent(r->DoorAfter - r->DoorBefore, elapsed);
            std::printf("3. idle cost, %-5s build at the introduction: the door's own process %.3f %% of one core",
                        r->B.Name, own);
            if (sleeperPid > 0)
                std::printf("; %.2fx a Wine program that only sleeps (25 ms steps) in the same prefix, %.3f %% "
                            "(goal: within 1.2x)",
                            over(own, sleeperPct), sleeperPct);
            std::printf("\n   the whole prefix meanwhile (wineserver and Wine's services%s): %.3f %%; the door's "
                        "share of it %.0f %%\n",
                        sleeperPid > 0 ? ", the sleeper included" : "", whole, whole > 0 ? 100 * own / whole : 0);
        }
        if (r->Ok && IsDos(r->B)) StatusRefresh(r->Dir, 40);
        PumpRemove(&r->Door);
        StopDoor(r->Door);
    }
    std::printf("   (measured over %.0f s, the builds and the references side by side)\n", elapsed);
}
