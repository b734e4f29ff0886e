// 5. many nodes: 1024 OS/2 doors at the introduction at once, their
// processor time and memory together.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "process/bench.h"
#include "rig/doors.h"

namespace fs = std::filesystem;

// Starts the doors one by one, waits for their introductions, then takes processor readings on
// both sides of one sleep, so all doors are measured over the same seconds.
void Nodes(int count, double seconds) {
    // Taken from AllBuilds, not Builds, so build names on the command line do not change this
    // part.
    const Build b = AllBuilds()[0];
    if (!CanRun(b)) {
        std::printf("5. many nodes: the OS/2 build is not built, skipped\n");
        return;
    }
    std::vector<std::unique_ptr<PtyDoor>> doors;
    // Stays empty: StartProgram fills the lock only for a Wine build.
    std::unique_ptr<wine::ComPortLock> none;
    int started = 0;
    // One program folder for all the nodes, as a BBS has it.
    std::vector<std::string> dirs = {WorkDir("nodes-program")};
    // The program's folder is dirs[0], so the door at doors[i] runs in dirs[i + 1].
    const std::string program = rig::LayOutNode(dirs[0], b.Path).Program.string();
    for (int n = 1; n <= count; ++n) {
        auto d = std::make_unique<PtyDoor>();
        dirs.push_back(WorkDir("node-" + std::to_string(n)));
        // Given a shared program, PrepareNode lays out only the node's folders, and writes
        // dunvel.cfg beside the program if none is there yet.
        PrepareNode(dirs.back(), b, n, program);
        if (StartProgram(*d, b, program, dirs.back(), n, none, {harness::ComspecEntry(b.Wine)})) ++started;
        doors.push_back(std::move(d));
    }
    int waiting = 0;
    // The 60 s limit is for each door in turn, not for all together.
    for (auto& d : doors)
        if (d->Pid > 0 && WaitCallerText(*d, IntroWait, 60000)) ++waiting;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<uint64_t> before(doors.size()), beforeMain(doors.size());
    for (size_t i = 0; i < doors.size(); ++i) before[i] = CpuNanoseconds(doors[i]->Pid, &beforeMain[i]);
    auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    uint64_t total = 0, mainThreads = 0;
    long pss = 0, rss = 0;
    for (size_t i = 0; i < doors.size(); ++i) {
        uint64_t m = 0;
        uint64_t t = CpuNanoseconds(doors[i]->Pid, &m);
        total += t - before[i];
        mainThreads += m - beforeMain[i];
        // PSS splits a shared page among the processes mapping it, so its sum counts the page
        // once; the RSS sum counts it for every door.
        pss += ProcKilobytes(doors[i]->Pid, "smaps_rollup", "Pss");
        rss += ProcKilobytes(doors[i]->Pid, "status", "VmRSS");
    }
    // For example, 5 s of processor time over 20 s is 25 %, printed as 1.00x a quarter core.
    double pct = Percent(total, elapsed);
    std::printf("5. many nodes: %d OS/2 doors started, %d waiting at the introduction, over %.0f s:\n"
                "   processor %.2f %% of one core in all (%.3f %% each); %.2fx a quarter of one core "
                "(goal: 1024 doors under 1x)\n"
                "   of it: main threads (the key wait) %.1f %%, the other threads (the monitor, the line "
                "watcher, the keyboard reader) %.1f %%\n"
                "   memory: PSS %.1f MiB in all (RSS %.1f MiB); %.4fx 1 GiB (goal: under 1x)\n",
                started, waiting, elapsed, pct, pct / std::max(1, waiting), pct / 25.0,
                total ? 100.0 * static_cast<double>(mainThreads) / static_cast<double>(total) : 0.0,
                total ? 100.0 * static_cast<double>(total - mainThreads) / static_cast<double>(total) : 0.0,
                pss / 1024.0, rss / 1024.0, pss / 1024.0 / 1024.0);
    for (auto& d : doors) PumpRemove(d.get());
    for (auto& d : doors) StopDoor(*d);
    // Removed last, once the doors running in these folders are stopped.
    for (const std::string& dir : dirs) fs::remove_all(dir);
}
