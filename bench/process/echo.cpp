// 4. key echo latency at the credential field: forty letters and forty
// back-spaces, each timed from the key to the first byte of its echo on
// the caller's line, against a 25 ms poll period (a door that looked for
// keys on a timer would answer within it). The keys come from
// the caller's line, and then from the sysop's keyboard (the door's
// console pty), whose keys the field echoes to the caller as well.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include <unistd.h>

#include "process/bench.h"

namespace {

constexpr double PollPeriodMs = 25.0;

// Where a key comes from: the caller's line or the local keyboard.
struct KeySource {
    const char* What;
    bool Local;
};

bool SendKey(PtyDoor& door, const KeySource& source, const std::string& key) {
    if (!source.Local) return SendCaller(door, key);
    return write(door.Console, key.data(), key.size()) == static_cast<ssize_t>(key.size());
}

// The echo times in milliseconds of keys keys from source. A source whose
// first keys bring no echo at all (a build that cannot take keys from its
// console pty) is given up early.
// Key number counts on from source to source, so the field never fills.
std::vector<double> TimeEchoes(PtyDoor& door, const KeySource& source, int keys, int& number,
                               std::mt19937& random) {
    std::vector<double> ms;
    for (int i = 0; i < keys; ++i, ++number) {
        if (i == 10 && ms.empty()) break;
        // Forty letters, then forty back-spaces: the field (45 wide) echoes each.
        std::string key = (number % 80) < 40 ? "a" : "\b";
        {
            std::lock_guard<std::mutex> g(door.Lock);
            door.Marked = true;
            door.ArrivedAfterMark = false;
        }
        auto sent = Clock::now();
        SendKey(door, source, key);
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
        // Keys arrive at any moment, unrelated to any timer of the door's.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    }
    return ms;
}

void PrintEchoes(const Build& b, const KeySource& source, std::vector<double> ms, int keys) {
    if (ms.empty()) {
        std::printf("4. key echo, %s build, %s: no echo\n", b.Name, source.What);
        return;
    }
    std::sort(ms.begin(), ms.end());
    double median = ms[ms.size() / 2], p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    // Goals: under 1 ms and 3 ms natively, 5 ms and 10 ms under Wine.
    const double goalMedian = b.Wine ? 5 : 1, goalP99 = b.Wine ? 10 : 3;
    std::printf("4. key echo, %-5s build, %s: median %.1f ms, 99th percentile %.1f ms over %zu keys; "
                "%.2fx and %.2fx the goals of %.0f ms and %.0f ms; %.2fx and %.2fx a %.0f ms poll period%s\n",
                b.Name, source.What, median, p99, ms.size(), median / goalMedian, p99 / goalP99, goalMedian,
                goalP99, median / PollPeriodMs, p99 / PollPeriodMs, PollPeriodMs,
                ms.size() < static_cast<size_t>(keys) ? " (some keys had no echo)" : "");
}

}  // namespace

void Echo(int keys) {
    const KeySource sources[] = {{"caller's key", false}, {"local key ", true}};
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
        std::vector<std::vector<double>> times;
        int number = 0;
        for (const KeySource& source : sources) times.push_back(TimeEchoes(door, source, keys, number, random));
        PumpRemove(&door);
        StopDoor(door);
        for (size_t i = 0; i < times.size(); ++i) PrintEchoes(b, sources[i], times[i], keys);
    }
}
