// Runs a built door as a BBS would for a remote caller: its standard
// streams on an 80x25 pty (the local console, started by the process
// tests' launcher) and the caller on a second pty whose device the door
// opens as COM1. A pump thread drains every
// door's console and caller line all the time, so that no door ever
// stalls on a full pty, and notes when the caller's bytes arrive.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

struct PtyDoor {
    pid_t Pid = -1;
    int Console = -1, Caller = -1, CallerSlave = -1;
    std::string CallerDevice;
    Clock::time_point Started;

    std::mutex Lock;
    std::string CallerLog;           // what the caller received (capped)
    size_t CallerBytes = 0;
    Clock::time_point FirstCallerByte;
    Clock::time_point LastCallerByte;
    bool Marked = false;             // set by Mark: note the next arrival
    Clock::time_point ArrivalAfterMark;
    bool ArrivedAfterMark = false;

    // A file the door's run creates (a receive step's), watched by the
    // pump: Watch is an inotify descriptor on its folder, set before the
    // door is added. The pump reads it before the caller's line in every
    // pass, and a door writes what follows the file only after making it,
    // so the log's position noted here splits the caller's bytes exactly
    // at the file's creation, however late the bench's own thread runs.
    int Watch = -1;
    std::string WatchName;
    bool Created = false;
    Clock::time_point CreatedAt;
    size_t CreatedLogAt = 0, CreatedBytes = 0;
};

// The caller's pty pair only (the device is known before the door starts).
bool OpenCallerLine(PtyDoor& door);
// Starts argv in workDir with extra environment entries ("NAME=value", or
// "NAME" to remove); COM1 names the caller's device unless env says it.
bool StartDoor(PtyDoor& door, const std::vector<std::string>& argv, const std::string& workDir,
               const std::vector<std::string>& env);
// Kills the door's process group and reaps it; closes its ptys.
void StopDoor(PtyDoor& door);

// The pump: doors are added after they start and removed before they stop.
void PumpStart();
void PumpAdd(PtyDoor* door);
void PumpRemove(PtyDoor* door);
void PumpStop();

bool SendCaller(PtyDoor& door, const std::string& bytes);
// Waits until the caller's log holds text; false after timeoutMs.
bool WaitCallerText(PtyDoor& door, const std::string& text, int timeoutMs);
// Waits until the pump has seen the watched file created; false after
// timeoutMs.
bool WaitCreated(PtyDoor& door, int timeoutMs);
// Waits until the caller's line has been quiet for quietMs.
void WaitCallerQuiet(PtyDoor& door, int quietMs, int timeoutMs);

// Processor time in nanoseconds used so far by all threads of pid (0 when
// it is gone); by the main thread (tid = pid) alone into mainThread.
uint64_t CpuNanoseconds(pid_t pid, uint64_t* mainThread = nullptr);
// A /proc/<pid>/status or smaps_rollup value in kB ("VmHWM", "VmRSS", "Pss").
long ProcKilobytes(pid_t pid, const char* file, const char* key);
