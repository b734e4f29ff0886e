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
// The session monitor's wait: returns when SystemSignal has been called
// since the last return, or after milliseconds. The builds without a
// monitor thread (DOS) never wait on it.
void SystemWaitSignal(uint32_t milliseconds);
// Ends the monitor's wait now, or its next at once. Safe from any thread.
void SystemSignal();
// Starts proc on a thread of its own with the given stack size.
bool SystemStartThread(void (*proc)(), uint32_t stackBytes);
// Empty text when the variable is not set.
Text SystemGetEnv(const char* name);
// Full path of the running program file, as the platform reports it
// (backslash separators on every build).
Text SystemProgramPath();
// The local date and time, for the sysop's log lines.
struct DateTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};
DateTime SystemDateTime();
// Whether a program the command interpreter is to start can be found as
// the interpreter would find it: a name with a directory where it says, a
// bare name along the PATH, with the extensions the platform's programs
// take. Unknown where the build cannot tell: a bare name under DOS, whose
// COMMAND.COM searches a PATH of its own, and one of the interpreter's own
// commands (base/program_names.h), which no file holds.
enum class ProgramSearch : uint8_t { Found, Missing, Unknown };
ProgramSearch SystemFindProgram(const Text& name);
// How a run of SystemRunProgram went: whether the program started, its
// exit status when it did, and the system's reason when it did not.
struct ProgramRun {
    bool Started = false;
    int Status = 0;
    Text Why;
};
// Runs program with the argument text the way a command line reaches it,
// and waits for it to end. Whatever the program starts in turn belongs to
// its run: SystemEndProgram ends it all where the platform can. The
// program is known to SystemEndProgram before it can run: once the end
// has been claimed, no program starts any more. A run that
// SystemEndProgram ends returns too, with a status other than 0 (or the
// program's own, when it had ended by itself just before).
ProgramRun SystemRunProgram(const Text& program, const Text& arguments);
// Ends the program SystemRunProgram is running, and every process it has
// started, if any is left, and lets no program start after it: the call
// is over and nothing may go on using the caller's line. Safe from any
// thread, and while the process ends.
void SystemEndProgram();
// Ends the process with the exit code; exit routines run.
[[noreturn]] void SystemExit(int code);

// Files, by DOS/OS/2-style paths: backslash or slash separators, names
// matched regardless of letter case. Handles are >= 0; -1 is failure.
int FileOpenRead(const Text& path);
// Bytes read, 0 at end of file, -1 on a read error.
int FileRead(int handle, void* buffer, int count);
void FileClose(int handle);
// Creates a file under a name nobody uses yet: never removes or opens
// anything that has the name. -1 on failure, with taken set when
// something (a file, a directory, anything) has the name already.
int FileCreateNew(const Text& path, bool ownerOnly, bool& taken);
// The reason the last file call on this thread failed, in the system's
// words (for the sysop's console).
Text FileLastError();
bool FileWrite(int handle, const void* buffer, int count);
// Puts the file at from in the place of to, replacing it whole.
bool FileReplace(const Text& from, const Text& to);
bool FileRemove(const Text& path);
// Opens the file at path, made when missing, for this process alone: until
// the process closes it or ends, however it ends, no other process opens
// it. The handle is not inherited by the programs the door runs. -1 on
// failure, with busy set when another process has the file open.
int FileOpenExclusive(const Text& path, bool& busy);
// Makes path the current directory, the one relative paths start from.
bool FileSetDirectory(const Text& path);
