// The rig's own side of a started program, shared by its files: the two
// terminals, the caller's line, the reader thread that pumps them, and the
// small descriptor and text helpers they use. Not for tests: they see
// rig/harness.h.
#pragma once
#include <sys/types.h>
#include <vterm.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "rig/harness.h"

namespace harness {

using Clock = std::chrono::steady_clock;

constexpr int ConsoleSide = 0;
constexpr int CallerSide = 1;
// How long a side must stay quiet after the program has ended before its
// screen is taken as final. Output still in the pty when the process is
// reaped arrives within a few milliseconds.
constexpr auto SettleAfterExit = std::chrono::milliseconds(150);

// descriptors.cpp
void CloseFd(int& fd);
// Writes all of bytes to a non-blocking descriptor, waiting for room at
// most timeoutMs in all.
bool WriteAll(int fd, std::string_view bytes, int timeoutMs);

// diagnosis.cpp: bytes as text for a message, printable ASCII kept and
// the rest as \xNN; every process of the program's session.
std::string Printable(std::string_view bytes);
std::string SessionProcesses(pid_t session);

// cp437.cpp
void AppendUtf8(std::string& out, char32_t c);

// One side: the descriptor the rig reads and writes, and the terminal
// that interprets what the program sends on it.
struct SideState {
    int Fd = -1;
    bool Open = false;   // still read
    bool Lent = false;   // another program talks on it (LendCaller)
    bool Paused = false; // not read for now: the terminal stopped reading (ReadConsole)
    bool Cp437 = false;  // bytes are code page 437, not UTF-8: a BBS caller's terminal
    VTerm* Term = nullptr;
    VTermScreen* Surface = nullptr;
    std::string Log;
    Clock::time_point LastData;
    // The window title the program's output set (OSC 0 or 2), if any.
    std::string Title;
    bool TitleSet = false;
};


// terminal.cpp: the terminal of one side and what it shows.
void MakeTerminal(SideState& side);
VTermScreenCell GetCell(const SideState& side, int column, int row);
std::string CellText(const VTermScreenCell& cell);
std::string TrimRight(std::string_view s);
std::string RowText(const SideState& side, int row);
const char* SideName(int side);

struct ProcessState {
    mutable std::mutex Lock;
    std::condition_variable Changed;
    pid_t Pid = -1;
    bool Running = false;  // forked and not yet reaped
    bool Reaped = false;
    int Status = -1;
    Clock::time_point ReapedAt;
    bool Stop = false;
    bool HangUpRequested = false;
    SideState Sides[2];
    Screen Views[2];
    Line CallerLine;  // keeps the program's end (pty slave) open, see Start
    int Wake[2] = {-1, -1};
    std::thread Reader;


    ~ProcessState();
    // The final screens are known once the program has ended and both sides
    // have been quiet for a moment (or closed).
    bool SettledLocked() const;
    void Feed(SideState& side, const char* bytes, size_t n);
    // The reader thread: pumps both sides until Stop.
    void ReadLoop();
    void WakeReader();
    bool WaitFor(std::string_view what, const std::function<bool()>& test, int timeoutMs);
    // diagnosis.cpp: both screens, the exit state and the tails of the logs.
    std::string Dump() const;
    std::string ScreenDump(int side) const;
};

}  // namespace harness
