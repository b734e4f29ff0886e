// The system layer under the fuzz targets: a clock that sleeping
// advances, a recording program runner, real files (backslashes become
// slashes), and an end of the process that jumps back into FuzzRun.
//
// The readers sleep only on their way out (a set-up message stays on the
// screen for a while, then the process ends), so a sleep inside FuzzRun is
// taken as the end of the process. That also keeps the door's once-only
// exit guard from ever being set, which a real exit would leave behind.
#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "fakes/fakes.h"
#include "platform/system.h"
#include "rig.h"

extern std::jmp_buf* FuzzExitJump;

uint64_t FakeMillis = 0;
std::function<void()> FakeOnSleep;
std::map<std::string, std::string> FakeEnv;
std::string FakeProgramPath;

void FuzzSystemReset() {
    FakeMillis = 1000000;
    FakeOnSleep = nullptr;
    FakeEnv.clear();
    FakeProgramPath = (FuzzDir() + "/DUNVEL.EXE");
}

std::string FakeRealPath(const Text& path) {
    std::string s(path.Data, path.Length());
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

namespace {
[[noreturn]] void JumpOut(int code) {
    FuzzExitCode = code;
    if (!FuzzExitJump) {
        std::fprintf(stderr, "the door ended the process outside FuzzRun (code %d)\n", code);
        std::abort();
    }
    std::longjmp(*FuzzExitJump, 1);
}
}  // namespace

uint64_t SystemMilliseconds() { return FakeMillis; }
void SystemSleep(uint32_t milliseconds) {
    FakeMillis += milliseconds;
    if (FuzzExitJump) JumpOut(-1000);
}
// No monitor thread runs here: its wait is a sleep, and a signal nothing.
void SystemWaitSignal(uint32_t milliseconds) { SystemSleep(milliseconds); }
void SystemSignal() {}
bool SystemStartThread(void (*)(), uint32_t) { return true; }
Text SystemGetEnv(const char* name) {
    auto it = FakeEnv.find(name);
    return it == FakeEnv.end() ? Text() : Text(it->second.c_str());
}
Text SystemProgramPath() { return Text(FakeProgramPath.c_str()); }
DateTime SystemDateTime() { return {2027, 1, 4, 12, 0, 0}; }
ProgramSearch SystemFindProgram(const Text&) { return ProgramSearch::Found; }
ProgramRun SystemRunProgram(const Text&, const Text&) { return {true, 0, Text()}; }
void SystemEndProgram() {}
void SystemExit(int code) { JumpOut(code); }

int FileOpenRead(const Text& path) { return ::open(FakeRealPath(path).c_str(), O_RDONLY); }
int FileRead(int handle, void* buffer, int count) {
    return static_cast<int>(::read(handle, buffer, static_cast<size_t>(count)));
}
void FileClose(int handle) { ::close(handle); }
// The readers never write; a write would be a finding of its own.
int FileCreateNew(const Text&, bool, bool&) { FuzzFail("a reader created a file"); }
Text FileLastError() { return Text(); }
bool FileWrite(int, const void*, int) { FuzzFail("a reader wrote a file"); }
bool FileReplace(const Text&, const Text&) { FuzzFail("a reader replaced a file"); }
bool FileRemove(const Text&) { FuzzFail("a reader removed a file"); }
int FileOpenExclusive(const Text&, bool&) { FuzzFail("a reader held a file"); }
bool FileSetDirectory(const Text&) { FuzzFail("a reader changed the directory"); }
