// The stand-in PC's DOS services for files, the clock and program
// execution, on the host's own: DOS paths through the case-blind path
// mapping, DOS error codes, and a command tail handed on the way a
// command interpreter receives it.
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pc_parts.h"
#include "standin_pc.h"
#include "standin/posix/dosfs.h"
#include "standin/posix/host_tty.h"
#include "standin/posix/share_lock.h"
#include "standin/posix/transmit_queue.h"

// dos.h leads these names to the DOS-path versions defined here; below
// they are the host's own.
#undef rename
#undef remove

extern char** environ;

namespace {

unsigned DosError(int error) {
    switch (error) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EBADF: return 6;
    default: return 5;  // access denied: DOS's answer for the rest
    }
}

// DOS opens files, never directories.
unsigned OpenHost(const char* path, int flags, int* handle) {
    const std::string host = DosFs::HostPath(path);
    // The door's files are never handed to the programs it starts.
    const int fd = ::open(host.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) return DosError(errno);
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return 5;
    }
    *handle = fd;
    return 0;
}

bool HostExists(const std::string& host) {
    struct stat st;
    return ::stat(host.c_str(), &st) == 0;
}

// The command tail as a command interpreter takes it apart: its first word
// (the switch, "/C") and the rest of the line, whole.
std::vector<std::string> InterpreterArguments(const std::string& tail) {
    std::vector<std::string> words;
    size_t at = tail.find_first_not_of(' ');
    if (at == std::string::npos) return words;
    size_t end = tail.find(' ', at);
    words.push_back(tail.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return words;
    at = tail.find_first_not_of(' ', end);
    if (at != std::string::npos) words.push_back(tail.substr(at));
    return words;
}

int SpawnWithTail(const char* path, const char* arg0, const std::string& tail) {
    // The program finds the line as if every byte had been written.
    TransmitQueue::DrainAll();
    HostTty::LinesBeforeProgram();
    PcParts::ShowScreen(true);
    const std::string host = DosFs::HostPath(path);
    std::vector<std::string> words = InterpreterArguments(tail);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(arg0 ? arg0 : path));
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t child;
    // The program gets the stop signals back, which the machine's first
    // thread holds for its other threads to take (StopSignals).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    sigdelset(&mask, SIGTERM);
    sigdelset(&mask, SIGHUP);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    // A program that cannot be started: -1 with the reason in errno, as
    // the C library's spawn gives it.
    const int rc = posix_spawn(&child, host.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        HostTty::LinesAfterProgram();
        errno = rc;
        return -1;
    }
    PcParts::ProgramStarted(child);
    int status = 0;
    pid_t ended;
    while ((ended = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    PcParts::ProgramEnded();
    HostTty::LinesAfterProgram();
    // The program may have read the port and the keyboard.
    PcParts::ForgetKeptState();
    if (ended < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 255;  // ended by a signal: no exit code of its own
}

}  // namespace

unsigned _dos_open(const char* path, unsigned mode, int* handle) {
    int flags = O_RDONLY;
    if ((mode & 3) == _O_WRONLY) flags = O_WRONLY;
    if ((mode & 3) == _O_RDWR) flags = O_RDWR;
    const unsigned rc = OpenHost(path, flags, handle);
    if (rc != 0 || ShareLock::Hold(*handle, (mode & 0x70) == SH_DENYRW)) return rc;
    ::close(*handle);
    return 32;
}

int _chdir(const char* path) { return ::chdir(DosFs::HostPath(path).c_str()) == 0 ? 0 : -1; }

unsigned _dos_creat(const char* path, unsigned, int* handle) {
    // DOS keeps no owners; on the host a created file stays with the
    // account that runs the door (the job file holds a password).
    return OpenHost(path, O_RDWR | O_CREAT | O_TRUNC, handle);
}

unsigned _dos_creatnew(const char* path, unsigned, int* handle) {
    // Never through a host link that has the name.
    const unsigned rc = OpenHost(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, handle);
    if (rc == 0) ShareLock::Hold(*handle, false);
    return rc == 0 || errno != EEXIST ? rc : 80;
}

unsigned _dos_findfirst(const char* path, unsigned attributes, struct find_t* info) {
    const std::string host = DosFs::HostPath(path);
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return 2;
    if (S_ISDIR(st.st_mode) && !(attributes & 0x10)) return 18;
    struct tm local {};
    localtime_r(&st.st_mtime, &local);
    const int year = local.tm_year + 1900 - 1980;
    *info = {};
    info->attrib = S_ISDIR(st.st_mode) ? 0x10 : 0;
    info->wr_time = static_cast<unsigned short>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    info->wr_date = static_cast<unsigned short>(((year < 0 ? 0 : year) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    info->size = static_cast<unsigned long>(static_cast<uint32_t>(st.st_size));
    const size_t slash = host.find_last_of('/');
    const std::string base = host.substr(slash == std::string::npos ? 0 : slash + 1).substr(0, 12);
    base.copy(info->name, base.size());
    return 0;
}

unsigned _dos_read(int handle, void far* buffer, unsigned count, unsigned* done) {
    ssize_t n;
    do {
        n = ::read(handle, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return DosError(errno);
    *done = static_cast<unsigned>(n);
    return 0;
}

unsigned _dos_write(int handle, const void far* buffer, unsigned count, unsigned* done) {
    // The host's standard error may be the caller's own line (a pty
    // daemon's terminal), which a DOS program's never is: what is written
    // there is dropped rather than sent to the caller.
    if (handle == 2 && HostTty::StandardErrorIsLine()) {
        *done = count;
        return 0;
    }
    const char* bytes = static_cast<const char*>(buffer);
    unsigned written = 0;
    while (written < count) {
        const ssize_t n = ::write(handle, bytes + written, count - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<unsigned>(n);
    }
    *done = written;
    // A full disk is no error to DOS: the write takes what fits, and the
    // count says how much that was.
    return written == count || errno == ENOSPC || errno == EFBIG ? 0 : 5;
}

unsigned _dos_close(int handle) { return ::close(handle) == 0 ? 0 : 6; }

// On a PC the time of day is a tick count in memory that the timer
// interrupt advances, and the door asks for it on every pass of its wait.
// Here it is the host's clock read in user space (vDSO) at the kernel's
// tick, a few milliseconds, still far finer than the PC's 55 ms; the
// local offset is worked out again only when the minute changes (zones
// move their clocks on whole minutes), never per call.
namespace {
bool timeHeld = false;
dostime_t heldTime;
}  // namespace

void StandinPc::HoldTimeOfDay(int hours, int minutes, int seconds, int hundredths) {
    heldTime = {static_cast<unsigned char>(hours), static_cast<unsigned char>(minutes),
                static_cast<unsigned char>(seconds), static_cast<unsigned char>(hundredths)};
    timeHeld = true;
}

void StandinPc::ReleaseTimeOfDay() { timeHeld = false; }

void _dos_gettime(struct dostime_t* time) {
    if (timeHeld) {
        *time = heldTime;
        return;
    }
    static int64_t offsetMinute = INT64_MIN;
    static int64_t offsetSeconds = 0;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    const int64_t seconds = now.tv_sec;
    const int64_t minute = seconds >= 0 ? seconds / 60 : (seconds - 59) / 60;
    if (minute != offsetMinute) {
        const time_t t = now.tv_sec;
        struct tm local;
        offsetSeconds = localtime_r(&t, &local) ? local.tm_gmtoff : 0;
        offsetMinute = minute;
    }
    constexpr int64_t Day = 24 * 60 * 60;
    const int64_t ofDay = ((seconds + offsetSeconds) % Day + Day) % Day;
    time->hour = static_cast<unsigned char>(ofDay / 3600);
    time->minute = static_cast<unsigned char>(ofDay / 60 % 60);
    time->second = static_cast<unsigned char>(ofDay % 60);
    time->hsecond = static_cast<unsigned char>(now.tv_nsec / 10000000);
}

int PcParts::MillisecondsToNextSecond() {
    if (timeHeld) return -1;
    // The time of day is read at the tick, which can lag the host's clock
    // by up to one: waiting a tick past the second makes sure it has moved.
    struct timespec now, tick;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) tick = {0, 10000000};
    const int64_t nanoseconds = 1000000000 - now.tv_nsec + tick.tv_sec * 1000000000 + tick.tv_nsec;
    return static_cast<int>((nanoseconds + 999999) / 1000000);
}

int StandinDosRename(const char* from, const char* to) {
    const std::string source = DosFs::HostPath(from);
    const std::string target = DosFs::HostPath(to);
    if (HostExists(target)) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(source.c_str(), target.c_str());
}

int StandinDosRemove(const char* path) {
    const std::string host = DosFs::HostPath(path);
    struct stat st;
    if (::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EACCES;  // DOS deletes files only
        return -1;
    }
    return ::unlink(host.c_str());
}

int spawnv(int mode, const char* path, char* const argv[]) {
    if (mode != P_WAIT || !argv || !argv[0]) return -1;
    std::string tail;
    for (int i = 1; argv[i]; ++i) {
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    return SpawnWithTail(path, argv[0], tail);
}

int spawnl(int mode, const char* path, const char* arg0, ...) {
    if (mode != P_WAIT || !arg0) return -1;
    std::string tail;
    va_list args;
    va_start(args, arg0);
    bool first = true;
    for (const char* a = va_arg(args, const char*); a; a = va_arg(args, const char*)) {
        if (!first) tail += ' ';
        tail += a;
        first = false;
    }
    va_end(args);
    return SpawnWithTail(path, arg0, tail);
}
