// The built programs as a BBS runs them: remote callers on ptys, the
// session monitor running. Prints each figure with its reference.
//   2. the output path: the introduction, credential, upload prompt and
//      result screens as the caller receives them, each build
//   3. idle cost at the introduction, each build (Win32 under Wine), and
//      how often the DOS build redraws its status bar meanwhile
//   4. key echo latency at the credential field
//   5. 256 OS/2 doors at once
//   6. start-up to the first byte on the caller's line, peak memory, sizes
// Usage: process_bench [output|idle|echo|nodes|startup]... [os2|dos|win32]...
// (default: all parts; naming builds measures only those in 2., 3., 4. and 6.)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "process/pty_door.h"
#include "process/wine.h"

namespace fs = std::filesystem;

namespace {

constexpr double MenuIdleReference = 0.3;  // % of a core: a door-toolkit door at a menu
constexpr double PollPeriodMs = 25.0;
constexpr const char* IntroWait = "ENTER";  // the Enter pause under the introduction

struct Build {
    const char* Name;
    std::string Path;
    bool Wine;
};

std::set<std::string> NamedBuilds;  // empty: every build

std::vector<Build> AllBuilds() {
    std::string root = DUNVEL_SOURCE_DIR;
    return {{"os2", root + "/build/os2/DUNVEL1", false},
            {"dos", root + "/build/dos/dunvel", false},
            {"win32", root + "/build/win32/dunvel.exe", true}};
}

std::vector<Build> Builds() {
    std::vector<Build> builds;
    for (const Build& b : AllBuilds())
        if (NamedBuilds.empty() || NamedBuilds.count(b.Name)) builds.push_back(b);
    return builds;
}

bool CanRun(const Build& b) {
    if (!fs::exists(b.Path)) return false;
    if (!b.Wine) return true;
    return std::system("command -v wine >/dev/null 2>&1") == 0;
}

std::string WorkDir(const std::string& name) {
    std::string dir = std::string(DUNVEL_TEST_WORK) + "/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A remote caller on COM1 with an ANSI terminal and an hour left. Line 4
// of the configuration is the inactivity limit (the DOS build: the rate).
void WriteDoorFiles(const std::string& dir, const Build& b, int node) {
    std::ofstream(dir + "/dunvel.cfg", std::ios::binary)
        << "Dunvel\r\nThe Sysop\r\nDOOR.SYS\r\n" << (std::string(b.Name) == "dos" ? "38400" : "10") << "\r\n\r\n";
    std::ofstream ds(dir + "/DOOR.SYS", std::ios::binary);
    const char* lines[20] = {"COM1:", "", "", "", "38400", "", "", "", "", "John Smith",
                             "", "", "", "", "", "", "", "", "60", "GR"};
    std::string nodeText = std::to_string(node);
    lines[3] = nodeText.c_str();
    for (const char* l : lines) ds << l << "\r\n";
}

// Starts the program file of build b (its own, or a copy) in dir for a
// remote caller on COM1, with extra environment entries.
bool StartProgram(PtyDoor& door, const Build& b, const std::string& program, const std::string& dir, int node,
                  std::unique_ptr<wine::ComPortLock>& lock, std::vector<std::string> env = {}) {
    if (!OpenCallerLine(door)) return false;
    std::vector<std::string> argv = {program, "/N" + std::to_string(node)};
    if (b.Wine) {
        lock = std::make_unique<wine::ComPortLock>(1);
        if (!wine::MapComPort(1, door.CallerDevice)) return false;
        argv = wine::Command(program, {"/N" + std::to_string(node)});
        std::vector<std::string> wineEnv = wine::Environment();
        env.insert(env.begin(), wineEnv.begin(), wineEnv.end());
    }
    if (!StartDoor(door, argv, dir, env)) return false;
    PumpAdd(&door);
    return true;
}

// Starts a door of build b for a remote caller, waiting at the introduction.
bool StartAtIntro(PtyDoor& door, const Build& b, const std::string& dir, int node,
                  std::unique_ptr<wine::ComPortLock>& lock) {
    WriteDoorFiles(dir, b, node);
    return StartProgram(door, b, b.Path, dir, node, lock);
}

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

double Percent(uint64_t ns, double seconds) { return 100.0 * static_cast<double>(ns) / 1e9 / seconds; }

// ---- 2. the output path: the door's own screens as a caller on the line
// receives them, each timed from what sets it off (the door's start, a
// key of the caller's, the end of the receive step) to its last byte. The
// pump reads the caller's pty as soon as bytes arrive. The receive step
// only creates the file, so it costs nothing of its own; its moment is
// the file's creation, seen through inotify.
constexpr double LineRate = 115200.0 / 10.0;  // bytes/s: 8 data bits, start and stop bit
constexpr const char* ReceivedName = "DUNVEL.REP";

struct ScreenTime {
    size_t Bytes = 0;
    double TotalMs = 0;  // from what set it off to its last byte
    double DrawMs = 0;   // from its first byte to its last
};

// A node of its own for the output runs: the program copied beside a
// dunvel.cfg with all fifteen lines (it reads lines 6 to 15 beside its
// program file), stored credentials, and a receive step that creates the
// file: touch through the POSIX command interpreter, or under Wine its
// own cmd.exe writing nothing into it.
struct OutputNode {
    std::string Dir, Upload, Program;
};

OutputNode PrepareOutputNode(const Build& b) {
    OutputNode n;
    n.Dir = WorkDir(std::string("output-") + b.Name);
    n.Upload = n.Dir + "/upload";
    fs::create_directories(n.Upload);
    n.Program = n.Dir + "/" + fs::path(b.Path).filename().string();
    fs::copy_file(b.Path, n.Program);
    WriteDoorFiles(n.Dir, b, 1);
    std::string doorLines;
    {
        std::ifstream in(n.Dir + "/dunvel.cfg", std::ios::binary);
        doorLines.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string up = b.Wine ? wine::WindowsPath(n.Upload) + "\\" : n.Upload + "/";
    const std::string job = b.Wine ? wine::WindowsPath(n.Dir) + "\\job.bat" : n.Dir + "/job.sh";
    const char* receive = b.Wine ? "type" : "touch";
    const char* arguments = b.Wine ? "nul >" : "";
    std::ofstream(n.Dir + "/dunvel.cfg", std::ios::binary)
        << doorLines << ReceivedName << "\r\n" << up << "\r\n" << job << "\r\ncd /tmp; \r\n1\r\nbin/max\r\n;r;g\"\r\n"
        << receive << "\r\n(not used)\r\n" << arguments << "\r\n";
    std::ofstream(n.Upload + "/dunvdrp.txt", std::ios::binary) << "John Smith\r\nsecret\r\n";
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

// Waits until the receive step has created the file; false after timeoutMs.
bool WaitCreated(int watch, int timeoutMs) {
    auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    alignas(inotify_event) char buffer[4096];
    while (Clock::now() < until) {
        pollfd p = {watch, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        ssize_t n = read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; n > 0 && at < n;) {
            auto* e = reinterpret_cast<inotify_event*>(buffer + at);
            if (e->len && strcasecmp(e->name, ReceivedName) == 0) return true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    return false;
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
    std::vector<std::string> env = {b.Wine ? std::string("COMSPEC")
                                           : "COMSPEC=" + std::string(DUNVEL_SOURCE_DIR) + "/build/tools/cmd"};
    PtyDoor door;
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
            ok = WaitCreated(watch, 20000);
        }
        if (ok) {
            ScreenStart at = BeginScreen(door);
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

void OutputPath(int runs) {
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
            std::printf("2. output path, %-5s build, %-13s screen (%.0f bytes): %.2f MB/s = %.0fx the 115200 bps "
                        "line rate of %.0f bytes/s (goal: over 1000x)\n"
                        "   %.2f ms from %s to its last byte; ",
                        b.Name, names[s], Median(bytes[s]), r / 1e6, r / LineRate, LineRate, Median(ms[s]),
                        triggers[s]);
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

// ---- 3. the DOS build's status refresh: its wait loop redraws the
// minutes field of the status bar once per 1000 passes, between time-slice
// releases. The field is written into screen memory whether or not it
// changed, so the bench overwrites its first character in the door's
// memory (the door is its child) and times how long the door takes to
// write it again.
struct DoorMemory {
    int Fd = -1;
    explicit DoorMemory(pid_t pid) { Fd = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDWR); }
    ~DoorMemory() {
        if (Fd >= 0) close(Fd);
    }
    bool Read(uint64_t at, void* out, size_t n) { return pread(Fd, out, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n); }
    bool Write(uint64_t at, const void* in, size_t n) { return pwrite(Fd, in, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n); }
};

// The status bar's "Time Left:" as screen cells (character, attribute) in
// the door's writable memory; the screen cells come before the copy of
// what the terminal was last sent, 4000 bytes on. 0 when not found.
uint64_t FindTimeLeftCells(pid_t pid, DoorMemory& mem) {
    const std::string label = "Time Left:";
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<uint64_t> found;
    std::string line;
    while (std::getline(maps, line)) {
        unsigned long long from = 0, to = 0;
        char perms[8] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %7s", &from, &to, perms) != 3 || perms[0] != 'r' || perms[1] != 'w') continue;
        if (to - from > (64u << 20)) continue;
        std::vector<unsigned char> bytes(to - from);
        if (!mem.Read(from, bytes.data(), bytes.size())) continue;
        for (size_t i = 0; i + label.size() * 2 <= bytes.size(); ++i) {
            bool match = true;
            for (size_t k = 0; k < label.size() && match; ++k)
                match = bytes[i + 2 * k] == static_cast<unsigned char>(label[k]) && bytes[i + 2 * k + 1] == bytes[i + 1];
            if (match) found.push_back(from + i);
        }
    }
    for (uint64_t at : found)
        if (std::count(found.begin(), found.end(), at + 4000)) return at;
    return found.empty() ? 0 : found.front();
}

void StatusRefresh(PtyDoor& door, int marks) {
    DoorMemory mem(door.Pid);
    const uint64_t label = mem.Fd >= 0 ? FindTimeLeftCells(door.Pid, mem) : 0;
    if (label == 0) {
        std::printf("3. status refresh, dos build: the status bar was not found in the door's memory\n");
        return;
    }
    const uint64_t field = label + (73 - 62) * 2;  // the minutes field: column 73, the label at 62
    // Marked again as soon as it is redrawn, the field shows each redraw:
    // the time between two is the interval (the first wait is partial).
    std::vector<double> intervals;
    Clock::time_point last;
    for (int i = 0; i <= marks; ++i) {
        const unsigned char mark = '#';
        if (!mem.Write(field, &mark, 1)) break;
        const auto start = Clock::now();
        unsigned char now = mark;
        while (now == mark && Clock::now() - start < std::chrono::seconds(2)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (!mem.Read(field, &now, 1)) break;
        }
        if (now == mark) break;
        const auto redrawn = Clock::now();
        if (i > 0) intervals.push_back(std::chrono::duration<double, std::milli>(redrawn - last).count());
        last = redrawn;
    }
    if (intervals.empty()) {
        std::printf("3. status refresh, dos build: the minutes field was not redrawn\n");
        return;
    }
    std::sort(intervals.begin(), intervals.end());
    const double median = intervals[intervals.size() / 2], longest = intervals.back();
    std::printf("3. status refresh, dos build at the introduction: minutes field redrawn every %.0f ms = %.1f times "
                "a second (median of %zu intervals; longest %.0f ms) (goal: several times a second)\n",
                median, 1000.0 / median, intervals.size(), longest);
}

// ---- 3. idle cost
void Idle(double seconds) {
    struct Run {
        Build B;
        PtyDoor Door;
        std::unique_ptr<wine::ComPortLock> Lock;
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
        r->Ok = StartAtIntro(r->Door, b, WorkDir(std::string("idle-") + b.Name), 1, r->Lock) &&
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
        if (r->Ok && std::string(r->B.Name) == "dos") StatusRefresh(r->Door, 40);
        PumpRemove(&r->Door);
        StopDoor(r->Door);
    }
    std::printf("   (measured over %.0f s, the builds side by side)\n", elapsed);
}

// ---- 4. key echo latency
void Echo(int keys) {
    std::mt19937 random(42);
    for (const Build& b : Builds()) {
        if (!CanRun(b)) continue;
        PtyDoor door;
        std::unique_ptr<wine::ComPortLock> lock;
        if (!StartAtIntro(door, b, WorkDir(std::string("echo-") + b.Name), 1, lock) ||
            !WaitCallerText(door, IntroWait, 60000)) {
            std::printf("4. key echo, %s build: the door did not reach the introduction\n", b.Name);
            PumpRemove(&door);
            StopDoor(door);
            continue;
        }
        // No stored credentials: Enter leads to the user name field.
        SendCaller(door, "\r");
        WaitCallerText(door, "User Name", 10000);
        WaitCallerQuiet(door, 300, 5000);
        std::vector<double> ms;
        for (int i = 0; i < keys; ++i) {
            // Forty letters, then forty back-spaces: the field (45 wide) echoes each.
            std::string key = (i % 80) < 40 ? "a" : "\b";
            {
                std::lock_guard<std::mutex> g(door.Lock);
                door.Marked = true;
                door.ArrivedAfterMark = false;
            }
            auto sent = Clock::now();
            SendCaller(door, key);
            bool got = false;
            auto until = sent + std::chrono::seconds(2);
            while (!got && Clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                std::lock_guard<std::mutex> g(door.Lock);
                if (door.ArrivedAfterMark) {
                    got = true;
                    ms.push_back(std::chrono::duration<double, std::milli>(door.ArrivalAfterMark - sent).count());
                    door.Marked = false;
                }
            }
            WaitCallerQuiet(door, 3, 1000);
            // Keys arrive at any moment of the door's poll period.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        }
        PumpRemove(&door);
        StopDoor(door);
        if (ms.empty()) {
            std::printf("4. key echo, %s build: no echo\n", b.Name);
            continue;
        }
        std::sort(ms.begin(), ms.end());
        double median = ms[ms.size() / 2], p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
        std::printf("4. key echo, %-5s build: median %.1f ms, 99th percentile %.1f ms over %zu keys; "
                    "%.2fx and %.2fx the %.0f ms poll period that bounds it%s\n",
                    b.Name, median, p99, ms.size(), median / PollPeriodMs, p99 / PollPeriodMs, PollPeriodMs,
                    ms.size() < static_cast<size_t>(keys) ? " (some keys had no echo)" : "");
    }
}

// ---- 5. many nodes
void Nodes(int count, double seconds) {
    const Build b = AllBuilds()[0];
    if (!CanRun(b)) {
        std::printf("5. many nodes: the OS/2 build is not built, skipped\n");
        return;
    }
    std::vector<std::unique_ptr<PtyDoor>> doors;
    std::unique_ptr<wine::ComPortLock> none;
    int started = 0;
    for (int n = 1; n <= count; ++n) {
        auto d = std::make_unique<PtyDoor>();
        if (StartAtIntro(*d, b, WorkDir("nodes/" + std::to_string(n)), n, none)) ++started;
        doors.push_back(std::move(d));
    }
    int waiting = 0;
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
        pss += ProcKilobytes(doors[i]->Pid, "smaps_rollup", "Pss");
        rss += ProcKilobytes(doors[i]->Pid, "status", "VmRSS");
    }
    double pct = Percent(total, elapsed);
    std::printf("5. many nodes: %d OS/2 doors started, %d waiting at the introduction, over %.0f s:\n"
                "   processor %.2f %% of one core in all (%.3f %% each); %.3fx one core (goal: under 0.5x)\n"
                "   of it: main threads (the 25 ms key poll) %.1f %%, monitor threads (status bar, time and carrier) %.1f %%\n"
                "   memory: PSS %.1f MiB in all (RSS %.1f MiB); %.4fx 1 GiB (goal: under 1x)\n",
                started, waiting, elapsed, pct, pct / std::max(1, waiting), pct / 100.0,
                total ? 100.0 * static_cast<double>(mainThreads) / static_cast<double>(total) : 0.0,
                total ? 100.0 * static_cast<double>(total - mainThreads) / static_cast<double>(total) : 0.0,
                pss / 1024.0, rss / 1024.0, pss / 1024.0 / 1024.0);
    for (auto& d : doors) PumpRemove(d.get());
    for (auto& d : doors) StopDoor(*d);
    fs::remove_all(std::string(DUNVEL_TEST_WORK) + "/nodes");
}

// ---- 6. start-up and size
struct StartFigure {
    double Ms = 0;
    long PeakKb = 0;
    bool Ok = false;
};

StartFigure StartOnce(const Build& b, const std::string& dir) {
    StartFigure f;
    PtyDoor door;
    std::unique_ptr<wine::ComPortLock> lock;
    if (StartAtIntro(door, b, dir, 1, lock)) {
        auto until = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard<std::mutex> g(door.Lock);
            if (door.CallerBytes) {
                f.Ok = true;
                f.Ms = std::chrono::duration<double, std::milli>(door.FirstCallerByte - door.Started).count();
                break;
            }
        }
        WaitCallerText(door, b.Path.find("single_write") != std::string::npos ? "x" : IntroWait, 10000);
        f.PeakKb = ProcKilobytes(door.Pid, "status", "VmHWM");
    }
    PumpRemove(&door);
    StopDoor(door);
    return f;
}

long FileKb(const std::string& path, bool stripped) {
    std::string file = path;
    if (stripped) {
        file = std::string(DUNVEL_TEST_WORK) + "/stripped";
        std::string strip = path.size() > 4 && path.substr(path.size() - 4) == ".exe"
                                ? (path.find("win64") != std::string::npos ? "x86_64-w64-mingw32-strip" : "i686-w64-mingw32-strip")
                                : "strip";
        if (std::system((strip + " -o '" + file + "' '" + path + "' 2>/dev/null").c_str()) != 0) return -1;
    }
    struct stat st;
    return stat(file.c_str(), &st) == 0 ? static_cast<long>(st.st_size / 1024) : -1;
}

// Our own previous figures: the lines of the README's Benchmarks section
// that start with prefix, as the figures block holds them.
std::vector<std::string> ReadmeLines(const std::string& prefix) {
    std::ifstream in(std::string(DUNVEL_SOURCE_DIR) + "/README.md");
    std::vector<std::string> out;
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) inSection = line == "## Benchmarks";
        else if (inSection && line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
}

// The number after the first occurrence of before in the README line that
// starts with prefix; -1 when there is none.
double PreviousFigure(const std::string& prefix, const std::string& before) {
    for (const std::string& line : ReadmeLines(prefix)) {
        size_t at = line.find(before);
        if (at == std::string::npos) continue;
        return std::atof(line.c_str() + at + before.size());
    }
    return -1;
}

std::string AgainstPrevious(double now, double previous, const char* unit) {
    if (previous <= 0) return "no previous figure in the README";
    char text[96];
    std::snprintf(text, sizeof text, "%.2fx the README's %g %s", now / previous, previous, unit);
    return text;
}

void Startup(int runs) {
    std::string reference = std::string(DUNVEL_TEST_WORK) + "/../single_write";
    Build single{"single write", fs::canonical(reference).string(), false};
    auto measure = [&](const Build& b) {
        std::vector<double> ms;
        long peak = 0;
        for (int i = 0; i < runs; ++i) {
            StartFigure f = StartOnce(b, WorkDir(std::string("start-") + b.Name));
            if (f.Ok) ms.push_back(f.Ms);
            peak = std::max(peak, f.PeakKb);
        }
        std::sort(ms.begin(), ms.end());
        return std::make_pair(ms.empty() ? -1.0 : ms[ms.size() / 2], peak);
    };
    auto [refMs, refKb] = measure(single);
    std::printf("6. start-up reference: a C program doing one write: first byte after %.2f ms, peak %ld kB, "
                "file %ld kB (median of %d starts)\n", refMs, refKb, FileKb(single.Path, false), runs);
    for (const Build& b : Builds()) {
        if (!CanRun(b)) continue;
        auto [ms, kb] = measure(b);
        char label[16];
        std::snprintf(label, sizeof label, "%-5s", b.Name);
        const std::string previous = std::string("6. start-up, ") + label + " build:";
        std::printf("6. start-up, %-5s build: first byte after %.2f ms = %.1fx the reference; peak memory "
                    "%ld kB = %.1fx%s\n   against our previous figures: start-up %s, peak memory %s\n", b.Name, ms,
                    ms / refMs, kb, static_cast<double>(kb) / refKb,
                    b.Wine ? " (Wine's start included; peak is the door's Wine process)" : "",
                    AgainstPrevious(ms, PreviousFigure(previous, "first byte after "), "ms").c_str(),
                    AgainstPrevious(static_cast<double>(kb), PreviousFigure(previous, "peak memory "), "kB").c_str());
    }
    std::string root = DUNVEL_SOURCE_DIR;
    for (const char* exe : {"build/os2/DUNVEL1", "build/dos/dunvel", "build/win32/dunvel.exe", "build/win64/dunvel.exe"}) {
        std::string path = root + "/" + exe;
        if (!fs::exists(path)) continue;
        const std::string previous = std::string("6. size, ") + exe + " ";
        const long stripped = FileKb(path, true);
        const double before = PreviousFigure(previous, "(with debugging information),");
        std::printf("6. size, %-22s %6ld kB as built (with debugging information), %5ld kB stripped; "
                    "%.0fx the reference's %ld kB stripped; %s\n", exe, FileKb(path, false), stripped,
                    static_cast<double>(stripped) / std::max(1L, FileKb(single.Path, true)),
                    FileKb(single.Path, true),
                    AgainstPrevious(static_cast<double>(stripped), before, "kB stripped").c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    rlimit files;
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    signal(SIGPIPE, SIG_IGN);
    std::set<std::string> want;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "os2" || a == "dos" || a == "win32") NamedBuilds.insert(a);
        else want.insert(a);
    }
    auto on = [&](const char* s) { return want.empty() || want.count(s); };
    fs::create_directories(DUNVEL_TEST_WORK);

    const bool wine = NamedBuilds.empty() || NamedBuilds.count("win32");
    if (wine && std::system("command -v wine >/dev/null 2>&1") == 0) {
        std::string why = wine::PreparePrefix();
        if (!why.empty()) std::printf("Wine prefix: %s\n", why.c_str());
    }
    PumpStart();
    if (on("output")) OutputPath(20);
    if (on("idle")) Idle(20.0);
    if (on("echo")) Echo(200);
    if (on("nodes")) Nodes(256, 20.0);
    if (on("startup")) Startup(10);
    PumpStop();
    return 0;
}
