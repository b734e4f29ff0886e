// 2. the output path: the door's own screens as a caller on the line
// receives them, each timed from what sets it off (the door's start, a
// key of the caller's, the end of the receive step) to its last byte. The
// pump reads the caller's pty as soon as bytes arrive. The receive step
// only creates the file, so it costs nothing of its own; its moment is
// the file's creation, seen through inotify by the pump itself (the door
// may draw the result screen before this thread would see the file).
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "process/bench.h"
#include "rig/doors.h"

namespace fs = std::filesystem;

namespace {

constexpr double LineRate = 115200.0 / 10.0;  // bytes/s: 8 data bits, start and stop bit
constexpr const char* ReceivedName = "DUNVEL.REP";

struct ScreenTime {
    size_t Bytes = 0;
    double TotalMs = 0;  // from what set it off to its last byte
    double DrawMs = 0;   // from its first byte to its last
};

// A node of its own for the output runs (builds.cpp).
struct OutputNode {
    std::string Dir, Upload, Program;
};

OutputNode PrepareOutputNode(const Build& b) {
    OutputNode n;
    n.Dir = WorkDir(std::string("output-") + b.Name);
    n.Upload = n.Dir + "/upload";
    n.Program = PrepareNode(n.Dir, b, 1);
    return n;
}

// Waits until the caller's log holds text at or after from.
bool WaitCallerTextFrom(PtyDoor& door, size_t from, const std::string& text, int timeoutMs) {
    auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < until) {
        {
            std::lock_guard<std::mutex> g(door.Lock);
            if (door.CallerLog.size() > from && door.CallerLog.find(text, from) != std::string::npos) return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Where the screen starts: the log's length and byte count now, and the
// next arrival noted.
struct ScreenStart {
    size_t LogAt = 0, Bytes = 0;
    Clock::time_point At;
};

ScreenStart BeginScreen(PtyDoor& door) {
    std::lock_guard<std::mutex> g(door.Lock);
    door.Marked = true;
    door.ArrivedAfterMark = false;
    return {door.CallerLog.size(), door.CallerBytes, Clock::now()};
}

// Waits for the screen's last text and then for the line to go quiet.
bool EndScreen(PtyDoor& door, const ScreenStart& start, const char* lastText, int quietMs, ScreenTime& t) {
    if (!WaitCallerTextFrom(door, start.LogAt, lastText, 20000)) return false;
    WaitCallerQuiet(door, quietMs, 5000);
    std::lock_guard<std::mutex> g(door.Lock);
    t.Bytes = door.CallerBytes - start.Bytes;
    t.TotalMs = Ms(door.LastCallerByte - start.At);
    t.DrawMs = door.ArrivedAfterMark ? Ms(door.LastCallerByte - door.ArrivalAfterMark) : 0;
    door.Marked = false;
    return true;
}

enum OutputScreen { Intro, Confirm, Prompt, Result, ScreenCount };

// One door run from its start to the result screen; false when a screen
// did not come.
bool OutputRun(const Build& b, const OutputNode& n, ScreenTime (&t)[ScreenCount]) {
    fs::remove(n.Upload + "/" + ReceivedName);
    const int quietMs = b.Wine ? 300 : 150;
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || inotify_add_watch(watch, n.Upload.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        if (watch >= 0) close(watch);
        return false;
    }
    std::vector<std::string> env = {harness::ComspecEntry(b.Wine)};
    PtyDoor door;
    door.Watch = watch;
    door.WatchName = ReceivedName;
    std::unique_ptr<wine::ComPortLock> lock;
    bool ok = false;
    if (StartProgram(door, b, n.Program, n.Dir, 1, lock, env)) {
        // The introduction follows the start: its screen is everything
        // the caller receives up to the Enter pause under it.
        ScreenStart start = {0, 0, door.Started};
        ok = EndScreen(door, start, IntroWait, quietMs, t[Intro]);
        if (ok) {
            std::lock_guard<std::mutex> g(door.Lock);
            t[Intro].DrawMs = Ms(door.LastCallerByte - door.FirstCallerByte);
        }
        // Enter: the stored credentials to confirm; Y: the upload prompt.
        struct Step { const char* Key; const char* LastText; OutputScreen Screen; } steps[] = {
            {"\r", "correct", Confirm}, {"Y", "pload", Prompt}};
        for (const Step& s : steps) {
            if (!ok) break;
            ScreenStart at = BeginScreen(door);
            SendCaller(door, s.Key);
            ok = EndScreen(door, at, s.LastText, quietMs, t[s.Screen]);
        }
        // Y: the receive step, then the result screen.
        if (ok) {
            SendCaller(door, "Y");
            ok = WaitCreated(door, 20000);
        }
        if (ok) {
            ScreenStart at = {door.CreatedLogAt, door.CreatedBytes, door.CreatedAt};
            ok = EndScreen(door, at, IntroWait, quietMs, t[Result]);
        }
    }
    PumpRemove(&door);
    StopDoor(door);
    close(watch);
    return ok;
}


double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The floor for a screen a key sets off: a program blocked on the line
// that answers each key with that many bytes in one write, timed the same
// way (the key written, the pump's last read of the answer). Natively a C
// program on the pty; under Wine a Win32 program on COM1 in the same
// prefix (tests/win32tools/key_screen.cpp). The times of runs keys; none
// when it could not run.
std::vector<double> ReferenceScreenMs(size_t bytes, int runs, bool underWine) {
    PtyDoor reference;
    std::unique_ptr<wine::ComPortLock> lock;
    if (underWine) {
        const std::string exe = wine::Tool("key_screen");
        const Build program{"Wine key screen", exe, true};
        if (exe.empty() || !StartProgram(reference, program, exe, std::string(DUNVEL_TEST_WORK), 1, lock,
                                         {"KEY_SCREEN_BYTES=" + std::to_string(bytes)}))
            return {};
    } else {
        if (!OpenCallerLine(reference)) return {};
        std::vector<std::string> argv = {ReferenceProgram(), "screen", reference.CallerDevice,
                                         std::to_string(bytes)};
        if (!StartDoor(reference, argv, std::string(DUNVEL_TEST_WORK), {})) return {};
        PumpAdd(&reference);
    }
    // One key answered before the timed ones: the program is then waiting
    // on its line (Wine takes a while to start one).
    std::vector<double> ms;
    for (int r = -1; r < runs; ++r) {
        ScreenStart at = BeginScreen(reference);
        SendCaller(reference, "\r");
        auto until = Clock::now() + std::chrono::seconds(r < 0 ? 30 : 5);
        bool answered = false;
        for (;;) {
            {
                std::lock_guard<std::mutex> g(reference.Lock);
                answered = reference.CallerBytes - at.Bytes >= bytes;
                if (answered || Clock::now() > until) {
                    if (answered && r >= 0) ms.push_back(Ms(reference.LastCallerByte - at.At));
                    reference.Marked = false;
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (!answered && r < 0) break;
        WaitCallerQuiet(reference, underWine ? 100 : 20, 1000);
    }
    PumpRemove(&reference);
    StopDoor(reference);
    return ms;
}

}  // namespace

void OutputPath(int runs) {
    // The screens the caller's keys set off are set beside a program that
    // answers a key with as many bytes in one write, natively or under
    // Wine: what the pty, the wake of a blocked program and the bench's own
    // reading cost. Half its keys before the doors and half after, as the
    // machine's load moves.
    std::vector<Build> builds;
    bool anyWine = false;
    for (const Build& b : Builds()) {
        if (!CanRun(b)) {
            std::printf("2. output path, %s build: not built here, skipped\n", b.Name);
            continue;
        }
        builds.push_back(b);
        anyWine = anyWine || b.Wine;
    }
    const size_t referenceBytes[2] = {2560, 2648};
    std::vector<double> referenceRuns[2][2];  // [under Wine][size]
    auto measureReferences = [&] {
        for (int w = 0; w < (anyWine ? 2 : 1); ++w)
            for (int i = 0; i < 2; ++i) {
                const std::vector<double> ms = ReferenceScreenMs(referenceBytes[i], runs / 2, w == 1);
                referenceRuns[w][i].insert(referenceRuns[w][i].end(), ms.begin(), ms.end());
            }
    };
    measureReferences();

    // The builds in turn, run by run, so that a change and the program
    // before it (DUNVEL_BENCH_ALSO) meet the same load.
    const char* names[ScreenCount] = {"introduction", "credentials", "upload prompt", "result"};
    const char* triggers[ScreenCount] = {"the door's start", "the caller's Enter", "the caller's Y",
                                         "the receive step's end"};
    struct Figures {
        std::vector<double> Rate[ScreenCount], Ms[ScreenCount], DrawRate[ScreenCount], Bytes[ScreenCount];
        int Failed = 0;
    };
    std::vector<OutputNode> nodes;
    std::vector<Figures> figures(builds.size());
    for (const Build& b : builds) nodes.push_back(PrepareOutputNode(b));
    for (int r = 0; r < runs; ++r) {
        for (size_t i = 0; i < builds.size(); ++i) {
            Figures& f = figures[i];
            ScreenTime t[ScreenCount];
            if (!OutputRun(builds[i], nodes[i], t)) {
                ++f.Failed;
                continue;
            }
            for (int s = 0; s < ScreenCount; ++s) {
                const double seconds = t[s].TotalMs / 1000.0;
                f.Rate[s].push_back(seconds > 0 ? static_cast<double>(t[s].Bytes) / seconds : 0);
                f.Ms[s].push_back(t[s].TotalMs);
                f.DrawRate[s].push_back(t[s].DrawMs > 0 ? static_cast<double>(t[s].Bytes) / (t[s].DrawMs / 1000.0)
                                                         : 0);
                f.Bytes[s].push_back(static_cast<double>(t[s].Bytes));
            }
        }
    }
    measureReferences();

    double referenceMs[2][2] = {};
    for (int w = 0; w < (anyWine ? 2 : 1); ++w) {
        for (int i = 0; i < 2; ++i) {
            const size_t bytes = referenceBytes[i];
            const double ms = referenceMs[w][i] = Median(referenceRuns[w][i]);
            if (ms <= 0) {
                std::printf("2. output path reference%s: did not run\n", w ? " under Wine (key_screen.exe)" : "");
                continue;
            }
            std::printf("2. output path reference%s: %s answering the caller's key with %zu bytes in one write: "
                        "%.2f ms from the key to its last byte = %.0fx the 115200 bps line rate (median of %zu)\n",
                        w ? " under Wine" : "", w ? "a Win32 program on COM1 in the same prefix" : "a C program",
                        bytes, ms, static_cast<double>(bytes) / (ms / 1000.0) / LineRate, referenceRuns[w][i].size());
        }
    }
    // The reference nearest in size to a screen of this many bytes.
    auto referenceFor = [&](bool underWine, double bytes) {
        const double(&ms)[2] = referenceMs[underWine ? 1 : 0];
        const size_t nearer = std::abs(bytes - referenceBytes[0]) <= std::abs(bytes - referenceBytes[1]) ? 0 : 1;
        return std::pair<size_t, double>(referenceBytes[nearer], ms[nearer]);
    };

    for (size_t i = 0; i < builds.size(); ++i) {
        const Build& b = builds[i];
        Figures& f = figures[i];
        fs::remove_all(nodes[i].Dir);
        if (f.Rate[0].empty()) {
            std::printf("2. output path, %s build: no door run reached the result screen\n", b.Name);
            continue;
        }
        for (int s = 0; s < ScreenCount; ++s) {
            const double r = Median(f.Rate[s]), d = Median(f.DrawRate[s]), ms = Median(f.Ms[s]);
            // Goals: over 1000x natively, over 500x under Wine.
            const double goal = b.Wine ? 500 : 1000;
            std::printf("2. output path, %-5s build, %-13s screen (%.0f bytes): %.2f MB/s = %.0fx the 115200 bps "
                        "line rate of %.0f bytes/s; %.2fx the goal of %.0fx\n"
                        "   %.2f ms from %s to its last byte; ",
                        b.Name, names[s], Median(f.Bytes[s]), r / 1e6, r / LineRate, LineRate, r / LineRate / goal,
                        goal, ms, triggers[s]);
            // A screen that arrives in one read has no first-to-last time.
            if (d > 0)
                std::printf("its first to last byte: %.2f MB/s = %.0fx\n", d / 1e6, d / LineRate);
            else
                std::printf("the screen arrived in one piece\n");
            if (s == Confirm || s == Prompt) {
                const auto [refBytes, refMs] = referenceFor(b.Wine, Median(f.Bytes[s]));
                // Goals: 1.3x a C program natively, 1.5x a Win32 one under Wine.
                const double keyGoal = b.Wine ? 1.5 : 1.3;
                if (refMs > 0)
                    std::printf("   %.2fx the %s reference's %.2f ms for %zu bytes; %.2fx the goal of %.1fx\n",
                                ms / refMs, b.Wine ? "Wine" : "C", refMs, refBytes, ms / refMs / keyGoal, keyGoal);
            }
        }
        std::printf("   (medians of %zu door runs with the monitor running, the builds in turn%s)\n",
                    f.Rate[0].size(), f.Failed ? ", some runs did not reach the result screen" : "");
    }
}
