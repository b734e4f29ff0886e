// End-to-end rig: starts a built program with its standard streams on an
// 80x25 pty (the door's local console) and, when asked, a second line for
// the caller (a pty pair or a connected socketpair). Both sides are read
// through libvterm screens, as a person at the console and a caller with
// an ANSI terminal would see them, and their raw bytes are logged for
// exact checks.
//
// A reader thread pumps both sides all the time, so a program never stalls
// on a full pty while the test is busy. Every wait has a timeout; a wait
// that fails adds a test failure carrying both screens. A Process kills its
// whole process group when it goes out of scope.
#pragma once
#include <sys/types.h>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rig/pty_launch.h"

namespace harness {

constexpr int ScreenColumns = ptylaunch::Columns;
constexpr int ScreenRows = ptylaunch::Rows;

enum class LineKind { None, Pty, Socket };

// The caller's line before it is handed to a program. Move-only; closes
// its descriptors when dropped.
struct Line {
    LineKind Kind = LineKind::None;
    int Ours = -1;           // pty master, or the caller's socket end
    int Theirs = -1;         // pty slave, or the program's socket end
    std::string DevicePath;  // the slave's /dev/pts/N (pty only)

    Line() = default;
    Line(Line&& other) noexcept;
    Line& operator=(Line&& other) noexcept;
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    ~Line();
};

// A pty pair in raw mode, 80x25. The program may open DevicePath itself
// (a COM port mapped to it) or inherit the slave (StartOptions::CallerFd).
Line PtyLine();
// A connected stream socketpair; the program's end can only be inherited.
Line SocketLine();

struct StartOptions {
    std::vector<std::string> Argv{};  // Argv[0] without a slash is looked up in PATH
    // Over the test's own environment: "NAME=value" sets, "NAME" removes.
    std::vector<std::string> Env{};
    std::string WorkDir{};  // empty: the test's current directory
    Line Caller{};          // LineKind::None: no caller's line
    int CallerFd = -1;      // >= 3: the program's end is inherited at this number
    // Pty only, when not empty: NAME=/dev/pts/N is put in the environment.
    std::string CallerDeviceVar{};
    // The console pty's terminal reads code page 437, as a BBS caller's
    // terminal program does: for a program that is itself the caller's
    // client (a telnet client), whose terminal this is.
    bool ConsoleCp437 = false;
};

struct Colours {
    // Index into the terminal's palette as libvterm reports it (ANSI order:
    // 1 is red, 4 blue); -1 is the terminal's default colour.
    int Fg = -1, Bg = -1;
    bool Bold = false, Reverse = false;
    // The PC text colour number these make (PC order: 1 is blue, 4 red):
    // bold lifts 0-7 to 8-15; the defaults count as 7 on 0.
    int PcFg() const;
    int PcBg() const;
};

struct Position {
    int Column = 0, Row = 0;  // 1-based
};

struct ProcessState;

// One side of the program as a terminal shows it. Rows and columns count
// from 1. Obtained from Process; valid while the Process lives.
struct Screen {
    // Every cell of the row as UTF-8, blank cells as spaces (80 columns).
    std::string Row(int row) const;
    // The row without its trailing blanks.
    std::string RowTrimmed(int row) const;
    // The whole screen, rows trimmed, joined with line ends.
    std::string Text() const;
    std::string Cell(int column, int row) const;
    Colours CellColours(int column, int row) const;
    Position Cursor() const;
    // Every byte the program wrote on this side so far, unconverted.
    std::string Log() const;
    // Whether the program's output set the terminal's window or icon
    // title (and to what).
    bool TitleSet(std::string* title = nullptr) const;

    // Waits until text appears on any one row.
    bool WaitForText(std::string_view text, int timeoutMs) const;
    // Waits until the row, trimmed, equals text trimmed.
    bool WaitForRow(int row, std::string_view text, int timeoutMs) const;
    // Waits until the raw log holds bytes.
    bool WaitForBytes(std::string_view bytes, int timeoutMs) const;

    ProcessState* State = nullptr;
    int Side = 0;
};

struct Process {
    Process();
    Process(Process&&) noexcept;
    Process& operator=(Process&&) noexcept;
    ~Process();  // kills the process group if it still runs

    bool Started() const;
    pid_t Pid() const;
    Screen& Console();
    Screen& Caller();

    // Bytes into the console pty: keys typed at the local keyboard. ALT-C is
    // "\x1b" "c", as a terminal sends it.
    bool TypeConsole(std::string_view bytes);
    // The same for keys typed while the program may end at any moment: false
    // once it has gone, and no test failure for that.
    bool TypeConsoleWhileItRuns(std::string_view bytes);
    // Bytes the caller sends down the line.
    bool TypeCaller(std::string_view bytes);
    // Closes the caller's end of the line: the connection drops.
    void HangUpCaller();
    // Gives a program started without a caller's line its caller now: a
    // connection the program made once it ran (an emulator's serial port
    // that connects to the test's listener). Ours is the caller's end.
    void AttachCaller(Line line);
    // Lends the caller's end of the line to another program (a file
    // transfer): the rig stops reading it and makes it blocking, until
    // TakeBackCaller. The descriptor stays the rig's. -1 when there is none.
    int LendCaller();
    void TakeBackCaller();
    // The console's terminal stops reading (false), as a sysop's terminal
    // after Ctrl-S or a frozen SSH client does: the console pty fills and
    // takes no more; true reads it again.
    void ReadConsole(bool read);

    // The exit status (a Windows or OS/2 -1 is 255; a signal is 128 + its
    // number), or -1 with a test failure when it has not ended in time.
    int WaitExit(int timeoutMs);
    bool Exited() const;
    // Waits until test() holds; what names it in the failure message.
    bool WaitUntil(std::string_view what, const std::function<bool()>& test, int timeoutMs);
    // Both screens, the exit state and the tail of both logs, for messages.
    std::string Dump() const;

    std::unique_ptr<ProcessState> State;
};

Process Start(StartOptions options);

// Types key on the caller's line every intervalMs until the program has
// ended or limit has passed. How often the caller's log then holds answer.
size_t TypeUntilEnded(Process& p, std::string_view key, std::string_view answer, std::chrono::seconds limit,
                      int intervalMs);

// Code page 437 bytes as the UTF-8 of their characters; bytes below 0x80
// are kept as they are, so ANSI sequences pass through untouched.
std::string Cp437ToUtf8(std::string_view bytes);

// A fresh, empty directory for the running test under the test work tree.
std::string ScratchDir();
// The same named name, for a program that is no test (the bench).
std::string ScratchDir(std::string name);
// A loopback TCP port that was free a moment ago, for a listener the test
// cannot hand a socket to (0 when none could be had).
int FreeLoopbackPort();

}  // namespace harness
