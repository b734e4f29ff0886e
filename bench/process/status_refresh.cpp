/*
 * Times how often a screen count changes, by polling a 64-bit counter in a file that a separate
 * process is expected to update. ScreenCountEntry has to come first: it zeroes the file and
 * returns the environment entry naming it. StatusRefresh later maps that same file, found through
 * the same folder, and turns the moments of change into intervals.
 */
#include "process/status_refresh.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using SharedCount = std::atomic<uint64_t>;

std::string CountPath(const std::string& dir) { return dir + "/screen.count"; }

// The count as the door keeps it; null when the file cannot be mapped.
const SharedCount* MapCount(const std::string& dir) {
    const int fd = open(CountPath(dir).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // MAP_SHARED lets later writes by the counting process show here; the mapping outlives the
    // descriptor closed next.
    void* at = mmap(nullptr, sizeof(SharedCount), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    return at == MAP_FAILED ? nullptr : static_cast<const SharedCount*>(at);
}

// Waits until the count moves from seen; false after two seconds without.
bool WaitForRedraw(const SharedCount& count, uint64_t& seen) {
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(2)) {
        const uint64_t now = count.load(std::memory_order_relaxed);
        // Several steps of the count within one 200 microsecond sleep pass as a single redraw.
        if (now != seen) {
            seen = now;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

}  // namespace

std::string ScreenCountEntry(const std::string& dir) {
    const uint64_t zero = 0;
    // The full eight bytes must exist before MapCount's mapping is read, as touching a page wholly
    // past the file's end raises SIGBUS. Truncating also drops an earlier run's count.
    std::ofstream(CountPath(dir), std::ios::binary).write(reinterpret_cast<const char*>(&zero), sizeof zero);
    return "STANDIN_PC_SCREEN_COUNT=" + CountPath(dir);
}

void StatusRefresh(const std::string& dir, int redraws) {
    const SharedCount* count = MapCount(dir);
    if (!count || count->load() == 0) {
        std::printf("3. status refresh, dos build: the stand-in PC kept no count of screen-memory accesses\n");
        if (count) munmap(const_cast<SharedCount*>(count), sizeof(SharedCount));
        return;
    }
    // The first wait is partial: the time between two redraws is the interval.
    std::vector<double> intervals;
    uint64_t seen = count->load(std::memory_order_relaxed);
    Clock::time_point last;
    // One wait more than intervals: redraws = 5 takes six waits. A time-out ends the loop early
    // and keeps the intervals gathered.
    for (int i = 0; i <= redraws && WaitForRedraw(*count, seen); ++i) {
        const auto redrawn = Clock::now();
        if (i > 0) intervals.push_back(std::chrono::duration<double, std::milli>(redrawn - last).count());
        last = redrawn;
    }
    munmap(const_cast<SharedCount*>(count), sizeof(SharedCount));
    if (intervals.empty()) {
        std::printf("3. status refresh, dos build: the minutes field was not redrawn\n");
        return;
    }
    std::sort(intervals.begin(), intervals.end());
    // With an even number this takes the upper middle: of four, the third smallest.
    const double median = intervals[intervals.size() / 2], longest = intervals.back();
    std::printf("3. status refresh, dos build at the introduction: minutes field looked at (and written where the "
                "screen no longer shows it) every %.0f ms = %.1f times a second (median of %zu intervals; longest "
                "%.0f ms) (goal: at least once a second while idle)\n",
                median, 1000.0 / median, intervals.size(), longest);
}
