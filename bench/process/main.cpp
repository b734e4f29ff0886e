// The built programs as a BBS runs them: remote callers on ptys, the
// session monitor running. Prints each figure with its reference.
//   2. the output path: the introduction, credential, upload prompt and
//      result screens as the caller receives them, each build
//   3. idle cost at the introduction, each build (Win32 under Wine), and
//      how often the DOS build redraws its status bar meanwhile
//   4. key echo latency at the credential field
//   5. 1024 OS/2 doors at once
//   6. start-up to the first byte on the caller's line, peak memory, sizes
//   7. system calls per idle second and per screen, port writes per screen
//   8. wakes per idle second, thread by thread, each build
//   9. the telnet relay's throughput: ZMODEM uploads with lrzsz through
//      the relay and with /R, each build that has a relay
//  10. the door's receive program dvrecv against lrzsz's rz: throughput and
//      processor time per megabyte on a pty at a line rate, on a pty and a
//      socket at full speed, and through the OS/2 build's telnet relay
// Usage: process_bench [output|idle|echo|nodes|startup|calls|wakes|relay|receivers]... [os2|dos|win32]...
// (default: all parts; naming builds measures only those in 2., 3., 4.,
// 6., 7., 8. and 9.)
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <set>
#include <string>

#include "process/bench.h"

namespace fs = std::filesystem;

namespace {

// The machine's load beside the figures: on a shared machine they move
// with it, and a recorded figure says what it was taken beside.
void PrintLoad(const char* when) {
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0;
    in >> one >> five;
    std::printf("(%s: load average %.2f over the last minute, %.2f over five, on %u cores)\n", when, one, five,
                std::thread::hardware_concurrency());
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
        if (a == "os2" || a == "dos" || a == "win32" || a == "win64") NamedBuilds.insert(a == "win64" ? "win32" : a);
        else want.insert(a);
    }
    auto on = [&](const char* s) { return want.empty() || want.count(s); };
    fs::create_directories(DUNVEL_TEST_WORK);

    const bool wine = NamedBuilds.empty() || NamedBuilds.count("win32");
    if (wine && std::system("command -v wine >/dev/null 2>&1") == 0) {
        std::string why = wine::PreparePrefix();
        if (!why.empty()) std::printf("Wine prefix: %s\n", why.c_str());
    }
    PrintLoad("machine at the start");
    PumpStart();
    if (on("output")) OutputPath(20);
    if (on("idle")) Idle(20.0);
    if (on("echo")) Echo(200);
    if (on("nodes")) Nodes(1024, 20.0);
    if (on("startup")) Startup(10);
    if (on("calls")) Calls(5.0);
    if (on("wakes")) Wakes(10.0);
    if (on("relay")) Relay();
    if (on("receivers")) Receivers();
    PumpStop();
    PrintLoad("machine at the end");
    return 0;
}
