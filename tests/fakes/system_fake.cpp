// A fake clock that sleeping advances, a recording program runner, and
// real files under the test's own directories.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "fakes.h"
#include "platform/system.h"

uint64_t FakeMillis = 0;
std::map<std::string, std::string> FakeEnv;
std::string FakeProgramPath;
std::vector<FakeRun> FakeRuns;
std::function<void(const FakeRun&)> FakeOnRun;
ProgramRun FakeRunResult;
std::function<void()> FakeOnSleep;
std::function<void()> FakeOnFileWrite;
int FakeThreadsStarted = 0;
bool FakeThreadStartResult = true;
std::string FakeReadErrorFile;
int FakeReadErrorAfter = 0;
int FakeReadPiece = 0;
std::map<std::string, ProgramSearch> FakeProgramSearch;

namespace {
// The handle whose reads fail, and how many bytes it may still give.
int FailingHandle = -1;
int FailingLeft = 0;
}  // namespace

void FakeSystemReset() {
    FakeMillis = 1000000;
    FakeEnv.clear();
    FakeProgramPath = "C:\\DOORS\\DUNVEL.EXE";
    FakeRuns.clear();
    FakeOnRun = nullptr;
    FakeRunResult = {true, 0, Text()};
    FakeOnSleep = nullptr;
    FakeOnFileWrite = nullptr;
    FakeThreadsStarted = 0;
    FakeSignals = 0;
    FakeThreadStartResult = true;
    FakeReadErrorFile.clear();
    FakeReadErrorAfter = 0;
    FakeReadPiece = 0;
    FailingHandle = -1;
    FakeProgramSearch.clear();
}

// Only the backslashes change; a drive letter and the case of the name stay, so "C:\UP\A.TXT"
// opens "C:/UP/A.TXT" relative to the current directory.
std::string FakeRealPath(const Text& path) {
    std::string s(path.Data, path.Length());
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

uint64_t SystemMilliseconds() { return FakeMillis; }

void SystemSleep(uint32_t milliseconds) {
    FakeMillis += milliseconds;
    // Time has already moved when the hook runs, so it sees the clock as it stands after the
    // sleep.
    if (FakeOnSleep) FakeOnSleep();
    // A test that forgot to give the door a key would wait for ever.
    if (FakeMillis - 1000000 > 20u * 3600 * 1000) {
        std::fprintf(stderr, "fake clock: the door waited 20 hours for input\n");
        std::abort();
    }
}

// The rig's monitor runs on the test's thread: its wait is a sleep, and a
// signal only counted.
int FakeSignals = 0;
void SystemWaitSignal(uint32_t milliseconds) { SystemSleep(milliseconds); }
void SystemSignal() { ++FakeSignals; }

bool SystemStartThread(void (*)(), uint32_t) {
    ++FakeThreadsStarted;
    return FakeThreadStartResult;
}

Text SystemGetEnv(const char* name) {
    auto it = FakeEnv.find(name);
    return it == FakeEnv.end() ? Text() : Text(it->second.c_str());
}

Text SystemProgramPath() { return Text(FakeProgramPath.c_str()); }

// The fake clock's day, and its time from the milliseconds.
DateTime SystemDateTime() {
    const uint64_t seconds = FakeMillis / 1000;
    return {2027, 1, 4, static_cast<int>(seconds / 3600 % 24), static_cast<int>(seconds / 60 % 60),
            static_cast<int>(seconds % 60)};
}

ProgramSearch SystemFindProgram(const Text& name) {
    auto it = FakeProgramSearch.find(std::string(name.Data, name.Length()));
    return it == FakeProgramSearch.end() ? ProgramSearch::Found : it->second;
}

ProgramRun SystemRunProgram(const Text& program, const Text& arguments) {
    FakeRun run{std::string(program.Data, program.Length()), std::string(arguments.Data, arguments.Length())};
    // Recorded before the hook runs, so the hook finds its own run last in FakeRuns. FakeRunResult
    // is read after it, so the hook can still choose the outcome.
    FakeRuns.push_back(run);
    if (FakeOnRun) FakeOnRun(run);
    return FakeRunResult;
}

void SystemEndProgram() {}

void SystemExit(int code) {
    std::fflush(nullptr);
    std::exit(code);
}

// A directory is no file to read, as on the door's own platforms.
int FileOpenRead(const Text& path) {
    int fd = ::open(FakeRealPath(path).c_str(), O_RDONLY);
    struct stat st;
    // POSIX lets a directory be opened for reading, so it has to be turned away here.
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // The comparison uses the translated path, so FakeReadErrorFile must be written with forward
    // slashes.
    if (fd >= 0 && !FakeReadErrorFile.empty() && FakeRealPath(path) == FakeReadErrorFile) {
        FailingHandle = fd;
        FailingLeft = FakeReadErrorAfter;
    }
    return fd;
}
int FileRead(int handle, void* buffer, int count) {
    if (handle == FailingHandle) {
        if (FailingLeft == 0) return -1;
        // Shortens the read so the failure falls on the exact byte: with 10 allowed, reads of 8
        // give 8, then 2, then -1.
        if (count > FailingLeft) count = FailingLeft;
    }
    // Imitates short reads, so callers must loop until they get 0 or an error.
    if (FakeReadPiece > 0 && count > FakeReadPiece) count = FakeReadPiece;
    int n = static_cast<int>(::read(handle, buffer, static_cast<size_t>(count)));
    if (handle == FailingHandle && n > 0) FailingLeft -= n;
    return n;
}
void FileClose(int handle) {
    // Descriptor numbers are reused, so a mark left behind would make an unrelated file fail
    // later.
    if (handle == FailingHandle) FailingHandle = -1;
    ::close(handle);
}
namespace {
std::string LastFileError;
}  // namespace

int FileCreateNew(const Text& path, bool ownerOnly, bool& taken) {
    int fd = ::open(FakeRealPath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, ownerOnly ? 0600 : 0666);
    if (fd >= 0) return fd;
    LastFileError = std::strerror(errno);
    struct stat st;
    taken = ::lstat(FakeRealPath(path).c_str(), &st) == 0;
    return -1;
}
Text FileLastError() { return Text(LastFileError.c_str()); }
bool FileWrite(int handle, const void* buffer, int count) {
    if (FakeOnFileWrite) FakeOnFileWrite();
    if (::write(handle, buffer, static_cast<size_t>(count)) == count) return true;
    LastFileError = std::strerror(errno);
    return false;
}
bool FileReplace(const Text& from, const Text& to) {
    if (std::rename(FakeRealPath(from).c_str(), FakeRealPath(to).c_str()) == 0) return true;
    LastFileError = std::strerror(errno);
    return false;
}
bool FileRemove(const Text& path) { return ::unlink(FakeRealPath(path).c_str()) == 0; }
// A record lock: held against other processes only, so that a test may
// open one session after another in its process.
int FileOpenExclusive(const Text& path, bool& busy) {
    int fd = ::open(FakeRealPath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (fd >= 0 && ::fcntl(fd, F_SETLK, &whole) == 0) return fd;
    LastFileError = std::strerror(errno);
    busy = fd >= 0 && (errno == EACCES || errno == EAGAIN);
    if (fd >= 0) ::close(fd);
    return -1;
}
bool FileSetDirectory(const Text& path) {
    if (::chdir(FakeRealPath(path).c_str()) == 0) return true;
    LastFileError = std::strerror(errno);
    return false;
}
