// Starts a program as a BBS starts a door: in a session of its own whose
// controlling terminal is an 80x25 pty (the local console, on its standard
// streams), so that its process group can be ended whole, with nothing of
// the starting process's descriptors but the one it is handed on purpose
// (the caller's line). Shared by the process tests and the process bench.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace ptylaunch {

constexpr int Columns = 80;
constexpr int Rows = 25;

// A pty pair in raw mode, 80x25, both ends close-on-exec: the caller's
// line, its device named by DevicePath. False when none could be made.
bool OpenRawPty(int& master, int& slave, std::string& devicePath);

// This process's environment with changes applied: "NAME=value" sets,
// "NAME" removes.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes);

// The program file for name: as it is when it holds a slash, else the first
// executable of that name in env's PATH; name itself when there is none.
std::string ResolveProgram(const std::string& name, const std::vector<std::string>& env);

struct Launch {
    std::vector<std::string> Argv;  // Argv[0] is resolved in Env's PATH
    std::vector<std::string> Env;   // the program's whole environment
    std::string WorkDir;            // empty: this process's current directory
    int Keep = -1;                  // a descriptor the program is handed...
    int KeepAs = -1;                // ...at this number (3 or more)
};

struct Launched {
    pid_t Pid = -1;     // the program (and its process group); -1: not forked
    int Console = -1;   // the console pty's master: non-blocking, close-on-exec
    std::string Error;  // why it did not start; empty when it did
};

// Forks and runs the program; returns once it has been executed (or has
// failed to be: then Pid has already ended with 127 and Error says why).
Launched LaunchOnPty(const Launch& launch);

}  // namespace ptylaunch
