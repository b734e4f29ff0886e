// The multitasking host the stand-in PC runs under, as the host set for
// the machine answers (an OS/2 DOS session unless a test says otherwise):
// its time-slice release, which waits on the ports and the keyboard, and
// its multiplex services (int 2Fh) where Windows and OS/2 answer.
#include <chrono>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include "pc_parts.h"
#include "standin/dos/standin_pc.h"
#include "standin/posix/devices.h"
#include "standin/posix/transmit_queue.h"

namespace {

using Clock = std::chrono::steady_clock;

StandinPc::HostAnswers TheHost = StandinPc::Os2DosSession;
StandinPc::ReleaseEnd LastEnd = StandinPc::ReleaseEnd::None;

constexpr int MaxPorts = 8;

// News on the ports: a byte to read, or a line that hung up (the door's
// carrier test acts on it). With no descriptors there is none.
bool PortNews(const struct pollfd* polls, int n) {
    for (int i = 0; i < n; ++i) {
        if (polls[i].revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) return true;
        if ((polls[i].revents & POLLIN) && Devices::BytesWaiting(polls[i].fd) > 0) return true;
    }
    return false;
}

bool PortsHaveNewsNow() {
    struct pollfd polls[MaxPorts];
    int fds[MaxPorts];
    const int n = PcParts::OpenPortDescriptors(fds, MaxPorts);
    if (n <= 0 || n > MaxPorts) return false;
    for (int i = 0; i < n; ++i) polls[i] = {fds[i], POLLIN | POLLRDHUP, 0};
    return poll(polls, static_cast<nfds_t>(n), 0) > 0 && PortNews(polls, n);
}

bool WindowsEnhanced() {
    const uint8_t al = TheHost.WindowsAl;
    return al != 0x00 && al != 0x80 && al != 0x01 && al != 0xFF;
}

// How long a release may give away. A program that releases now and then
// gets a plain slice back. One that only polls and releases (its release
// comes after one that nothing ended) is idle: the host lets it sleep
// until input, or until the time of day shows its next second (a door
// counts its limits and minutes in whole seconds of it). The release after
// such a sleep
// is a plain slice again, so a program that checks the clock between two
// releases (the door's status routine releases at its end) runs those
// checks within a slice of the new second. A program run since the last
// release (its screen may have scrolled over the status row) gets a plain
// slice too, as after input. A serial line's lost carrier
// signals nothing, so while one is open the sleep is cut to a few times a
// second for the program to look.
constexpr int CarrierLookMs = 250;
bool lastSlept = false;  // the last release was an idle one's sleep
uint32_t epochAtLastEnd = 0;  // the kept state's epoch as the last release left it

int ReleaseLength() {
    const bool idle = LastEnd == StandinPc::ReleaseEnd::TimeUp && !lastSlept &&
                      PcParts::KeptEpochNow() == epochAtLastEnd;
    lastSlept = idle;
    if (!idle) return StandinPc::ReleaseMilliseconds;
    constexpr int Day = 24 * 60 * 60 * 1000;
    int ms = PcParts::MillisecondsToNextSecond();
    if (ms < 0) ms = Day;  // the clock is held: only input ends the sleep
    if (!PcParts::PortsTellHangUps() && ms > CarrierLookMs) ms = CarrierLookMs;
    return ms;
}

// Input for the program: a key, news on a port, or the machine stopped
// (its lines have hung up).
bool NewsNow() { return PcParts::KeyReadyNow() || PortsHaveNewsNow() || PcParts::LinesHungUp(); }

// The machine has been stopped (its lines have hung up).
bool Stopped(const struct pollfd& p) { return p.fd >= 0 && p.revents != 0; }

}  // namespace

const StandinPc::HostAnswers& PcParts::Host() { return TheHost; }

// A host takes the processor away for the rest of the slice and gives it
// back when there is input for the program, or after a while. It sleeps
// in one wait on the ports, the keyboard and the machine's stop together;
// only when a wait ends without news (half a key sequence on the keyboard,
// a keyboard that has gone) does it fall back to looking every few
// milliseconds.
void PcParts::HostRelease() {
    TransmitQueue::DrainAll();
    // With input already there the processor comes straight back: the
    // program is kept from nothing, so the screen need not be shown first
    // (a caller's key is on its way to its answer).
    if (NewsNow()) {
        LastEnd = StandinPc::ReleaseEnd::Input;
        lastSlept = false;
        PcParts::ForgetKeptState();
        epochAtLastEnd = PcParts::KeptEpochNow();
        return;
    }
    PcParts::ShowScreen(true);
    const auto deadline = Clock::now() + std::chrono::milliseconds(ReleaseLength());
    constexpr int SliceMs = 5;
    bool keyboardInWait = TerminalUp() && isatty(STDIN_FILENO);
    bool slices = false;
    LastEnd = StandinPc::ReleaseEnd::TimeUp;
    for (bool first = true;; first = false) {
        if (!first && NewsNow()) {
            LastEnd = StandinPc::ReleaseEnd::Input;
            break;
        }
        const auto now = Clock::now();
        if (now >= deadline) break;
        int wait = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
        if (slices && wait > SliceMs) wait = SliceMs;
        struct pollfd polls[MaxPorts + 2];
        int fds[MaxPorts];
        int n = PcParts::OpenPortDescriptors(fds, MaxPorts);
        if (n < 0 || n > MaxPorts) n = 0;
        for (int i = 0; i < n; ++i) polls[i] = {fds[i], POLLIN | POLLRDHUP, 0};
        const int ports = n;
        const int stop = n;
        polls[n++] = {PcParts::StopWakeDescriptor(), POLLIN, 0};  // ignored while -1
        const int keyboard = n;
        if (keyboardInWait) polls[n++] = {STDIN_FILENO, POLLIN, 0};
        if (n == 1 && polls[stop].fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            continue;
        }
        if (poll(polls, static_cast<nfds_t>(n), wait) <= 0) continue;
        if (PortNews(polls, ports) || Stopped(polls[stop])) {
            LastEnd = StandinPc::ReleaseEnd::Input;
            break;
        }
        if (keyboardInWait && polls[keyboard].revents != 0 && KeyReadyNow()) continue;
        // Woken without news: what woke the wait stays as it is, so
        // waiting on it again would not sleep.
        keyboardInWait = keyboardInWait && polls[keyboard].revents == 0;
        slices = true;
    }
    // A release that saw input leaves the kept state stale; one that ran
    // its time out has just seen there is none, so the program's spin
    // until its next release asks the host nothing.
    if (LastEnd == StandinPc::ReleaseEnd::Input)
        PcParts::ForgetKeptState();
    else
        PcParts::ConfirmKeptState();
    epochAtLastEnd = PcParts::KeptEpochNow();
}

void PcParts::Multiplex(REGS& r) {
    if (r.x.ax == 0x1600) {
        r.h.al = TheHost.WindowsAl;
        r.h.ah = WindowsEnhanced() ? 0x0A : 0x00;
        return;
    }
    if (r.x.ax == 0x1680) {
        // Enhanced-mode Windows and OS/2 DOS sessions take the release and
        // answer AL 0; elsewhere AL stays 80h (not supported).
        if (WindowsEnhanced() || TheHost.DosMajor >= 10) {
            HostRelease();
            r.h.al = 0;
        }
    }
}

void StandinPc::SetHost(const HostAnswers& answers) { TheHost = answers; }

StandinPc::ReleaseEnd StandinPc::LastRelease() { return LastEnd; }
