// System services: clock, sleep, thread, environment, program path,
// running a program, ending the process, and files. One implementation per
// build, chosen at link time.
#pragma once
#include <cstdint>
#include "base/text.h"

// Milliseconds on a clock that only moves forward and never wraps, from
// some moment before the door started.
uint64_t SystemMilliseconds();
void SystemSleep(uint32_t milliseconds);
// Starts proc on a thread of its own with the given stack size.
bool SystemStartThread(void (*proc)(), uint32_t stackBytes);
// Empty text when the variable is not set.
Text SystemGetEnv(const char* name);
// Full path of the running program file, as the platform reports it
// (backslash separators on every build).
Text SystemProgramPath();
// Runs program with the argument text the way a command line reaches it,
// and waits for it to end. False when it could not be started. Whatever
// the program starts in turn belongs to its run: SystemEndProgram ends it
// all where the platform can.
bool SystemRunProgram(const Text& program, const Text& arguments);
// Ends the program SystemRunProgram is running, and every process it has
// started, if any is left: the call is over and nothing may go on using
// the caller's line. Safe from any thread, and while the process ends.
void SystemEndProgram();
// Ends the process with the exit code; exit routines run.
[[noreturn]] void SystemExit(int code);

// Files, by DOS/OS/2-style paths: backslash or slash separators, names
// matched regardless of letter case. Handles are >= 0; -1 is failure.
int FileOpenRead(const Text& path);
// Bytes read, 0 at end of file, -1 on a read error.
int FileRead(int handle, void* buffer, int count);
void FileClose(int handle);
// Creates the file anew: whatever has that name already (a file, or a
// link to one) is removed first, and the create fails rather than open
// anything that takes the name in between. ownerOnly: readable and
// writable by its owner alone where the file system has such a notion.
int FileCreate(const Text& path, bool ownerOnly);
bool FileWrite(int handle, const void* buffer, int count);
// Puts the file at from in the place of to, replacing it whole.
bool FileReplace(const Text& from, const Text& to);
bool FileRemove(const Text& path);

// What tells one version of a file from another, as far as the platform
// keeps it: whether a file has the name, its size, its times (last write,
// and creation or status change) and the file system's number for it (0
// where there is none). Marks of one path taken at two moments are equal
// when nothing has written, replaced or created the file in between.
struct FileMark {
    bool Present = false;
    uint64_t Size = 0;
    uint64_t Written = 0;
    uint64_t Changed = 0;
    uint64_t Identity = 0;
    bool operator==(const FileMark&) const = default;
};
FileMark FileMarkOf(const Text& path);
