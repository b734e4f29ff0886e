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

// The floor for a screen a key sets off: a C program blocked on the line
// that answers each key with that many bytes in one write, timed the same
// way (the key written, the pump's last read of the answer).
double ReferenceScreenMs(size_t bytes, int runs) {
    PtyDoor reference;
    if (!OpenCallerLine(reference)) return 0;
    std::vector<std::string> argv = {ReferenceProgram(), "screen", reference.CallerDevice, std::to_string(bytes)};
    if (!StartDoor(reference, argv, std::string(DUNVEL_TEST_WORK), {})) return 0;
    PumpAdd(&reference);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        ScreenStart at = BeginScreen(reference);
        SendCaller(reference, "\r");
        auto until = Clock::now() + std::chrono::seconds(5);
        for (;;) {
            {
                std::lock_guard<std::mutex> g(reference.Lock);
                if (reference.CallerBytes - at.Bytes >= bytes || Clock::now() > until) {
                    ms.push_back(Ms(reference.LastCallerByte - at.At));
                    reference.Marked = false;
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        WaitCallerQuiet(reference, 20, 1000);
    }
    PumpRemove(&reference);
    StopDoor(reference);
    return Median(ms);
}

}  // namespace

void OutputPath(int runs) {
    // The pty's own share of a key-triggered screen, for the sizes of the
    // door's two: the floor of what this measure can show.
    for (size_t bytes : {2560, 2648}) {
        const double ms = ReferenceScreenMs(bytes, runs);
        if (ms > 0)
            std::printf("2. output path reference: a C program answering the caller's key with %zu bytes in one "
                        "write: %.2f ms from the key to its last byte = %.0fx the 115200 bps line rate\n",
                        bytes, ms, static_cast<double>(bytes) / (ms / 1000.0) / LineRate);
    }
    const char* names[ScreenCount] = {"introduction", "credentials", "upload prompt", "result"};
    const char* triggers[ScreenCount] = {"the door's start", "the caller's Enter", "the caller's Y",
                                         "the receive step's end"};
    for (const Build& b : Builds()) {
        if (!CanRun(b)) {
            std::printf("2. output path, %s build: not built here, skipped\n", b.Name);
            continue;
        }
        OutputNode node = PrepareOutputNode(b);
        std::vector<double> rate[ScreenCount], ms[ScreenCount], drawRate[ScreenCount], bytes[ScreenCount];
        int failed = 0;
        for (int r = 0; r < runs; ++r) {
            ScreenTime t[ScreenCount];
            if (!OutputRun(b, node, t)) {
                ++failed;
                continue;
            }
            for (int s = 0; s < ScreenCount; ++s) {
                const double seconds = t[s].TotalMs / 1000.0;
                rate[s].push_back(seconds > 0 ? static_cast<double>(t[s].Bytes) / seconds : 0);
                ms[s].push_back(t[s].TotalMs);
                drawRate[s].push_back(t[s].DrawMs > 0 ? static_cast<double>(t[s].Bytes) / (t[s].DrawMs / 1000.0) : 0);
                bytes[s].push_back(static_cast<double>(t[s].Bytes));
            }
        }
        if (rate[0].empty()) {
            std::printf("2. output path, %s build: no door run reached the result screen\n", b.Name);
            continue;
        }
        for (int s = 0; s < ScreenCount; ++s) {
            const double r = Median(rate[s]), d = Median(drawRate[s]);
            // Goals: over 1000x natively, over 500x under Wine.
            const double goal = b.Wine ? 500 : 1000;
            std::printf("2. output path, %-5s build, %-13s screen (%.0f bytes): %.2f MB/s = %.0fx the 115200 bps "
                        "line rate of %.0f bytes/s; %.2fx the goal of %.0fx\n"
                        "   %.2f ms from %s to its last byte; ",
                        b.Name, names[s], Median(bytes[s]), r / 1e6, r / LineRate, LineRate, r / LineRate / goal,
                        goal, Median(ms[s]), triggers[s]);
            // A screen that arrives in one read has no first-to-last time.
            if (d > 0)
                std::printf("its first to last byte: %.2f MB/s = %.0fx\n", d / 1e6, d / LineRate);
            else
                std::printf("the screen arrived in one piece\n");
        }
        std::printf("   (medians of %zu door runs with the monitor running%s)\n", rate[0].size(),
                    failed ? ", some runs did not reach the result screen" : "");
        fs::remove_all(node.Dir);
    }
}
