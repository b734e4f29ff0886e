// System services: clock, sleep, thread, environment, program path,
// running a program, ending the process, and files. One implementation per
// build, chosen at link time.
#pragma once
#include <cstdint>
#include "base/text.h"

// The system's millisecond counter (wraps at 32 bits).
uint32_t SystemMilliseconds();
// The local time of day.
void SystemTimeOfDay(int& hours, int& minutes, int& seconds);
void SystemSleep(uint32_t milliseconds);
// Starts proc on a thread of its own with the given stack size.
bool SystemStartThread(void (*proc)(), uint32_t stackBytes);
// Empty text when the variable is not set.
Text SystemGetEnv(const char* name);
// Full path of the running program file, as the platform reports it
// (backslash separators on every build).
Text SystemProgramPath();
// Runs program with the argument text the way a command line reaches it,
// and waits for it to end. False when it could not be started.
bool SystemRunProgram(const Text& program, const Text& arguments);
// Ends the process with the exit code; exit routines run.
[[noreturn]] void SystemExit(int code);

// Files, by DOS/OS/2-style paths: backslash or slash separators, names
// matched regardless of letter case. Handles are >= 0; -1 is failure.
int FileOpenRead(const Text& path);
// Bytes read, 0 at end of file, -1 on a read error.
int FileRead(int handle, void* buffer, int count);
void FileClose(int handle);
// Creates or empties the file. ownerOnly: readable and writable by its
// owner alone where the file system has such a notion.
int FileCreate(const Text& path, bool ownerOnly);
bool FileWrite(int handle, const void* buffer, int count);
// Puts the file at from in the place of to, replacing it whole.
bool FileReplace(const Text& from, const Text& to);
bool FileRemove(const Text& path);
