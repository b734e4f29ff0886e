// The idle references the doors are measured beside, and the processes of
// the bench's Wine prefix.
#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "process/bench.h"

namespace {

// Reads up to end of file instead of asking for a size, because files under /proc report a size of
// 0. A file that cannot be opened, such as that of a process that has just ended, gives an empty
// string.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<pid_t> WinePids() {
    std::vector<pid_t> pids;
    std::string want = "WINEPREFIX=" + wine::Prefix();
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr) {
        pid_t pid = std::atoi(e->d_name);
        // atoi gives 0 for names that are not numbers, such as "self" or "meminfo", so only
        // process folders go on.
        if (pid <= 0) continue;
        std::string env = ReadWhole("/proc/" + std::to_string(pid) + "/environ");
        size_t at = env.find(want);
        // The value must end at a NUL or at the end of the block; otherwise a prefix /tmp/w would
        // also match /tmp/w2.
        if (at != std::string::npos && (at + want.size() == env.size() || env[at + want.size()] == '\0'))
            pids.push_back(pid);
    }
    if (d) closedir(d);
    return pids;
}

// With several matches the last one listed wins; -1 means none.
pid_t WineProcess(const std::string& program) {
    pid_t found = -1;
    for (pid_t p : WinePids()) {
        std::string cmd = ReadWhole("/proc/" + std::to_string(p) + "/cmdline");
        if (cmd.find(program) != std::string::npos) found = p;
    }
    return found;
}

uint64_t CpuOf(const std::vector<pid_t>& pids) {
    uint64_t total = 0;
    for (pid_t p : pids) total += CpuNanoseconds(p);
    return total;
}

bool StartReference(PtyDoor& p, const std::vector<std::string>& argv, bool underWine) {
    if (!OpenCallerLine(p)) return false;
    std::vector<std::string> args = argv;
    args.push_back(p.CallerDevice);
    std::vector<std::string> env;
    if (underWine) {
        // Under Wine only argv[0] is kept: the device name appended above is dropped.
        args = wine::Command(argv[0], {});
        env = wine::Environment();
    }
    if (!StartDoor(p, args, std::string(DUNVEL_TEST_WORK), env)) return false;
    PumpAdd(&p);
    return true;
}

std::string ReferenceProgram() { return std::string(DUNVEL_TEST_WORK) + "/../idle_reference"; }
