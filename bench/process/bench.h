// The process bench's shared parts: the builds it measures, a door node's
// files, and starting a door for a remote caller; and the parts, one file
// each, every one printing its figures with their reference.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "process/pty_door.h"
#include "rig/node_files.h"
#include "rig/wine.h"

constexpr const char* IntroWait = "ENTER";  // the Enter pause under the introduction

struct Build {
    const char* Name;
    std::string Path;
    bool Wine;
};

extern std::set<std::string> NamedBuilds;  // empty: every build

std::vector<Build> AllBuilds();
// The builds named on the command line (all of them when none was).
std::vector<Build> Builds();
bool CanRun(const Build& b);
// A fresh, empty directory of that name under the bench's work tree
// (the rig's scratch directory).
std::string WorkDir(const std::string& name);
// The door lines of the bench's nodes: line 4 the inactivity limit (the
// DOS build: the rate).
rig::DoorConfig BenchConfig(const Build& b);
// A whole node in dir (rig/node_files.h) for a remote caller on COM1 with
// an ANSI terminal and an hour left: the program copied there beside a
// dunvel.cfg with all fifteen lines, an upload directory with stored
// credentials, and a receive step that makes the file (touch through the
// POSIX command interpreter, or under Wine cmd.exe's own type); the
// copy's path. Given shared (a program file), the node runs that one,
// as a sysop's nodes share one program folder, whose lines then name the
// node's folders relative to the node: the doors share the program's
// pages as on a BBS.
std::string PrepareNode(const std::string& dir, const Build& b, int node, const std::string& shared = {});
// Starts the program file of build b (its own, or a copy) in dir for a
// remote caller on COM1, with extra environment entries.
bool StartProgram(PtyDoor& door, const Build& b, const std::string& program, const std::string& dir, int node,
                  std::unique_ptr<wine::ComPortLock>& lock, std::vector<std::string> env = {});
// Starts a door of build b for a remote caller, waiting at the introduction.
bool StartAtIntro(PtyDoor& door, const Build& b, const std::string& dir, int node,
                  std::unique_ptr<wine::ComPortLock>& lock, std::vector<std::string> env = {});
// A door of build b (OS/2 or Win32) for a remote caller on a TCP
// connection handed over as a telnet front end does, node node, waiting at
// the introduction; the caller's end of the connection, which nobody
// reads further, in caller (relay.cpp).
bool StartOnSocketAtIntro(PtyDoor& door, const Build& b, int node, int& caller);
double Percent(uint64_t ns, double seconds);

// Every process of the bench's Wine prefix (the door's own and Wine's
// services, wineserver included); the last of them whose command line
// names program (a Windows program's process, not its loader's), or -1.
std::vector<pid_t> WinePids();
pid_t WineProcess(const std::string& program);
uint64_t CpuOf(const std::vector<pid_t>& pids);
// A reference program waiting on a caller's pty of its own, beside the
// doors: the bench's idle_reference (ReferenceProgram, "poll" or "block")
// or, under Wine, a program of tests/win32tools.
bool StartReference(PtyDoor& p, const std::vector<std::string>& argv, bool underWine);
std::string ReferenceProgram();

// The parts (tools/bench names them output, idle, echo, nodes, startup, calls,
// wakes, relay).
void OutputPath(int runs);              // 2.
void Idle(double seconds);              // 3., with the DOS status refresh
void Echo(int keys);                    // 4.
void Nodes(int count, double seconds);  // 5.
void Startup(int runs);                 // 6.
void Calls(double idleSeconds);         // 7., with strace
void Wakes(double seconds);             // 8.
void Relay();                           // 9.
void Receivers();                       // 10., with RelayReceivers (in relay.cpp)
void RelayReceivers();
