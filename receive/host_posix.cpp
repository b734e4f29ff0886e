// Stops and messages on a POSIX system (receive/host.h): SIGTERM (a
// service manager, the door ending the call), SIGHUP (the terminal gone)
// and SIGINT end the session; a write to a closed socket is a failed
// write, not a signal.
#include "receive/host.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int> StopSignal{0};

void OnStop(int number) { StopSignal.store(number); }

}  // namespace

void HostWatchStops() {
    struct sigaction action = {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait under way ends with EINTR.
    for (int number : {SIGTERM, SIGHUP, SIGINT}) sigaction(number, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

bool HostStopAsked() { return StopSignal.load() != 0; }

std::string HostStopWhy() {
    return StopSignal.load() == SIGHUP ? "hung up (SIGHUP)" : StopSignal.load() == SIGINT ? "interrupted" : "stopped";
}

void HostStopsDone() {}

void HostSay(const std::string& text) {
    std::string line = "dvrecv: " + text + "\n";
    ssize_t ignored = write(2, line.data(), line.size());
    (void)ignored;
}
