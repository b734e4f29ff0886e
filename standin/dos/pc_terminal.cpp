// The terminal behind the stand-in PC's screen and keyboard.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "pc_parts.h"
#include "standin/posix/host_screen.h"
#include "standin/posix/host_tty.h"

namespace {

using Clock = std::chrono::steady_clock;

// The terminal is the PC's screen and keyboard: it comes up when the door
// first uses either, and a program that never does (a test of the port)
// leaves the process's terminal alone.
std::atomic<bool> TerminalStarted{false};

}  // namespace

bool PcParts::TerminalUp() { return TerminalStarted; }

void PcParts::StartTerminal() {
    static std::once_flag once;
    std::call_once(once, [] {
        HostTty::Start();
        // The keyboard BIOS hands Ctrl-C over as a key like any other.
        HostTty::SetSignalKeys(true);
        TerminalStarted = true;
        // Runs before the terminal's own exit routine, so the last screen
        // the door drew is the one left standing.
        std::atexit([] {
            HostScreen::MarkChanged();
            HostScreen::Flush();
        });
    });
}

namespace {
Clock::time_point lastShown;
bool drawnSinceShown = false;
Clock::time_point drawnSince;
}  // namespace

void PcParts::ShowScreen(bool force) {
    const auto now = Clock::now();
    if (!force && now - lastShown < std::chrono::milliseconds(20)) return;
    lastShown = now;
    drawnSinceShown = false;
    if (TerminalStarted) {
        HostScreen::MarkChanged();  // screen memory is written directly
        HostScreen::Flush();
    }
}

void PcParts::ScreenDrawn() {
    const auto now = Clock::now();
    if (!drawnSinceShown) {
        drawnSinceShown = true;
        drawnSince = now;
        return;
    }
    if (now - drawnSince >= std::chrono::milliseconds(20)) ShowScreen(true);
}

