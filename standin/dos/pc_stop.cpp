// The stand-in PC stopped from outside. A DOS door cannot be told to end:
// what a PC honestly gives it is a line whose carrier has gone (the modem
// hangs up when the BBS machine goes down or is reset) and, for a program
// the door runs, the machine's own end of it. The door then ends the call
// as any hang-up ends it.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/eventfd.h>
#include <sys/types.h>
#include <unistd.h>

#include "pc_parts.h"
#include "standin/posix/stop_signals.h"

namespace {

std::atomic<bool> hungUp{false};
std::atomic<int> running{0};
// Made readable by the stop, so a time-slice release that sleeps on the
// lines ends at once, as the modem's lost carrier would end it.
std::atomic<int> stopWake{-1};

// The program and everything it started in turn, children before their
// parents are gone, so none is left behind reparented.
void Collect(pid_t pid, std::vector<pid_t>& tree) {
    tree.push_back(pid);
    const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return;
    std::vector<pid_t> children;
    long child;
    while (std::fscanf(f, "%ld", &child) == 1) children.push_back(static_cast<pid_t>(child));
    std::fclose(f);
    for (pid_t c : children) Collect(c, tree);
}

void Stop(int) {
    hungUp.store(true);
    const uint64_t one = 1;
    const int wake = stopWake.load();
    if (wake >= 0 && write(wake, &one, sizeof one) < 0) {
        // Already readable (its count is full): the waits end all the same.
    }
    const pid_t program = running.load();
    if (program <= 0) return;
    std::vector<pid_t> tree;
    Collect(program, tree);
    // Stopped first, so none starts another while the rest are ended.
    for (pid_t p : tree) kill(p, SIGSTOP);
    for (pid_t p : tree) kill(p, SIGKILL);
}

}  // namespace

void PcParts::TakeStops() {
    if (stopWake.load() < 0) stopWake.store(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    StopSignals::Take(Stop);
}
int PcParts::StopWakeDescriptor() { return stopWake.load(); }
bool PcParts::LinesHungUp() { return hungUp.load(); }
void PcParts::ProgramStarted(int pid) { running.store(pid); }
void PcParts::ProgramEnded() { running.store(0); }
