// The built programs as a BBS runs them: remote callers on ptys, the
// session monitor running. Prints each figure with its reference.
//   3. idle cost at the introduction, each build (Win32 under Wine), and
//      how often the DOS build redraws its status bar meanwhile
//   4. key echo latency at the credential field
//   5. 256 OS/2 doors at once
//   6. start-up to the first byte on the caller's line, peak memory, sizes
// Usage: process_bench [idle|echo|nodes|startup]... [os2|dos|win32]...
// (default: all parts; naming builds measures only those in 3., 4. and 6.)
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

// Starts a door of build b for a remote caller, waiting at the introduction.
bool StartAtIntro(PtyDoor& door, const Build& b, const std::string& dir, int node,
                  std::unique_ptr<wine::ComPortLock>& lock) {
    WriteDoorFiles(dir, b, node);
    if (!OpenCallerLine(door)) return false;
    std::vector<std::string> argv = {b.Path, "/N" + std::to_string(node)}, env;
    if (b.Wine) {
        lock = std::make_unique<wine::ComPortLock>(1);
        if (!wine::MapComPort(1, door.CallerDevice)) return false;
        argv = wine::Command(b.Path, {"/N" + std::to_string(node)});
        env = wine::Environment();
    }
    if (!StartDoor(door, argv, dir, env)) return false;
    PumpAdd(&door);
    return true;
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
        std::printf("6. start-up, %-5s build: first byte after %.2f ms = %.1fx the reference; peak memory "
                    "%ld kB = %.1fx%s\n", b.Name, ms, ms / refMs, kb, static_cast<double>(kb) / refKb,
                    b.Wine ? " (Wine's start included; peak is the door's Wine process)" : "");
    }
    std::string root = DUNVEL_SOURCE_DIR;
    for (const char* exe : {"build/os2/DUNVEL1", "build/dos/dunvel", "build/win32/dunvel.exe", "build/win64/dunvel.exe"}) {
        std::string path = root + "/" + exe;
        if (!fs::exists(path)) continue;
        std::printf("6. size, %-22s %6ld kB as built (with debugging information), %5ld kB stripped; "
                    "%.0fx the reference's %ld kB stripped\n", exe, FileKb(path, false), FileKb(path, true),
                    static_cast<double>(FileKb(path, true)) / std::max(1L, FileKb(single.Path, true)),
                    FileKb(single.Path, true));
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
    if (on("idle")) Idle(20.0);
    if (on("echo")) Echo(200);
    if (on("nodes")) Nodes(256, 20.0);
    if (on("startup")) Startup(10);
    PumpStop();
    return 0;
}
