// 6. start-up to the first byte on the caller's line and peak memory,
// against a C program doing one write, and the programs' sizes; each also
// against the figures of the run before (bench/figures.txt).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "process/bench.h"
#include "process/previous_figures.h"

namespace fs = std::filesystem;

namespace {

// Ok stays false when no byte arrived; Ms is then left out of the median, while PeakKb still
// counts.
struct StartFigure {
    double Ms = 0;
    long PeakKb = 0;
    bool Ok = false;
};

// Polls for the first byte, but the time itself comes from the pump's own stamp, so the 200
// microsecond sleep here does not add to the figure.
StartFigure StartOnce(const Build& b, const std::string& dir) {
    StartFigure f;
    PtyDoor door;
    // Released on return, after StopDoor, so whatever StartAtIntro puts in it outlasts the door.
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
        // The first byte comes before the program has finished its start, so the peak is read
        // after the intro text, or after the single byte "x" for the one-write programs. The
        // result is ignored: after 10 seconds the peak is taken as it stands.
        WaitCallerText(door, b.Path.find("single_write") != std::string::npos ? "x" : IntroWait, 10000);
        // Must come before StopDoor, since the /proc entry goes away once the process is reaped.
        // VmHWM is a high-water mark, so memory already given back still counts.
        f.PeakKb = ProcKilobytes(door.Pid, "status", "VmHWM");
    }
    PumpRemove(&door);
    StopDoor(door);
    return f;
}

// Size in whole kB, rounded down (2047 bytes give 1), or -1 when strip or stat fails. Stripping
// writes to one shared file in the work folder, overwritten by each call, and leaves the built
// program as it is.
long FileKb(const std::string& path, bool stripped) {
    std::string file = path;
    if (stripped) {
        file = std::string(DUNVEL_TEST_WORK) + "/stripped";
        // Windows programs need the MinGW strip of their own word size, chosen by "win64" in the
        // path; programs without .exe take the host's.
        std::string strip = path.size() > 4 && path.substr(path.size() - 4) == ".exe"
                                ? (path.find("win64") != std::string::npos ? "x86_64-w64-mingw32-strip" : "i686-w64-mingw32-strip")
                                : "strip";
        if (std::system((strip + " -o '" + file + "' '" + path + "' 2>/dev/null").c_str()) != 0) return -1;
    }
    struct stat st;
    return stat(file.c_str(), &st) == 0 ? static_cast<long>(st.st_size / 1024) : -1;
}

}  // namespace

void Startup(int runs) {
    std::string reference = std::string(DUNVEL_TEST_WORK) + "/../single_write";
    // canonical throws when the reference program does not exist, so nothing is measured without
    // it.
    Build single{"single write", fs::canonical(reference).string(), false};
    // Gives the median time of the starts that succeeded and the highest peak of all starts; the
    // time is -1 when none succeeded.
    auto measure = [&](const Build& b) {
        std::vector<double> ms;
        long peak = 0;
        for (int i = 0; i < runs; ++i) {
            StartFigure f = StartOnce(b, WorkDir(std::string("start-") + b.Name));
            if (f.Ok) ms.push_back(f.Ms);
            peak = std::max(peak, f.PeakKb);
        }
        std::sort(ms.begin(), ms.end());
        // With 5 times this takes the third; with 4 it takes the upper of the middle two.
        return std::make_pair(ms.empty() ? -1.0 : ms[ms.size() / 2], peak);
    };
    const Figures previous = ReadFigures();
    // Starts as a copy, so builds that cannot run here keep their earlier figures when the file is
    // written again.
    Figures now = previous;
    auto [refMs, refKb] = measure(single);
    std::printf("6. start-up reference: a C program doing one write: first byte after %.2f ms, peak %ld kB, "
                "file %ld kB (median of %d starts)\n", refMs, refKb, FileKb(single.Path, false), runs);
    // Under Wine the door's first byte is also set beside a Win32 program
    // doing one write on the same COM port in the same prefix: the rest is
    // Wine's own start of any program.
    double wineRefMs = -1;
    const std::string wineReference = wine::Tool("single_write");
    // Measured once, for the first Wine build that can run; if that fails, wineRefMs is still
    // negative and the next Wine build tries again.
    for (const Build& b : Builds())
        if (b.Wine && CanRun(b) && !wineReference.empty() && wineRefMs < 0) {
            Build wineSingle{"Wine single write", wineReference, true};
            wineRefMs = measure(wineSingle).first;
            std::printf("6. start-up reference under Wine: a Win32 program doing one write on COM1 in the same "
                        "prefix: first byte after %.2f ms (median of %d starts)\n", wineRefMs, runs);
        }
    for (const Build& b : Builds()) {
        if (!CanRun(b)) continue;
        auto [ms, kb] = measure(b);
        const std::string startName = std::string("start-up/") + b.Name + "/ms";
        const std::string peakName = std::string("start-up/") + b.Name + "/peak-kB";
        std::printf("6. start-up, %-5s build: first byte after %.2f ms = %.1fx the reference; peak memory "
                    "%ld kB = %.1fx%s\n   against our previous figures: start-up %s, peak memory %s\n", b.Name, ms,
                    ms / refMs, kb, static_cast<double>(kb) / refKb,
                    b.Wine ? " (Wine's start included; peak is the door's Wine process)"
                           : " (goal: start-up under 1.5x)",
                    AgainstPrevious(ms, previous, startName, "ms").c_str(),
                    AgainstPrevious(static_cast<double>(kb), previous, peakName, "kB").c_str());
        // For example, 900 ms against a reference of 600 ms prints 300 ms after it and 1.50x.
        if (b.Wine && wineRefMs > 0 && ms > 0)
            std::printf("   %.2f ms after the Win32 one-write program's first byte = %.2fx it\n", ms - wineRefMs,
                        ms / wineRefMs);
        // A failed measurement (-1 ms or 0 kB) must not replace the figure the next run compares
        // with.
        if (ms > 0) now[startName] = ms;
        if (kb > 0) now[peakName] = static_cast<double>(kb);
    }
    std::string root = DUNVEL_SOURCE_DIR;
    for (const char* exe : {"build/os2/DUNVEL1", "build/dos/dunvel", "build/win32/dunvel.exe", "build/win64/dunvel.exe"}) {
        std::string path = root + "/" + exe;
        if (!fs::exists(path)) continue;
        const std::string sizeName = std::string("size/") + exe + "/stripped-kB";
        const long stripped = FileKb(path, true);
        // The divisor is held at 1 or more, because FileKb gives 0 for a file under 1 kB and -1
        // when strip fails.
        std::printf("6. size, %-22s %6ld kB as built (with debugging information), %5ld kB stripped; "
                    "%.0fx the reference's %ld kB stripped; %s\n", exe, FileKb(path, false), stripped,
                    static_cast<double>(stripped) / std::max(1L, FileKb(single.Path, true)),
                    FileKb(single.Path, true),
                    AgainstPrevious(static_cast<double>(stripped), previous, sizeName, "kB stripped").c_str());
        if (stripped > 0) now[sizeName] = static_cast<double>(stripped);
    }
    // Written once at the end, so every comparison above is against the earlier run, and a run
    // that is broken off leaves the old figures in place.
    WriteFigures(now);
}
