#include "standin/posix/write_all.h"

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace HostIo {
namespace {

// A twin of a terminal descriptor: the same tty opened anew, non-blocking,
// for writing only. Kept with the identity of what it twins, so a number
// that was closed and reused gets a twin of its own.
struct Twin {
    dev_t Device = 0;
    ino_t Inode = 0;
    int Fd = -1;
};
std::mutex twinLock;
// Never destroyed: a write may still run on another thread at exit.
std::map<int, Twin>& twins = *new std::map<int, Twin>;

// A pty's master is the one terminal that opening anew does not reach:
// it makes a new pty pair. Its number is the multiplexer's.
bool IsPtyMaster(const struct stat& st) { return major(st.st_rdev) == 5 && minor(st.st_rdev) == 2; }

// The twin PrepareTwin made for fd; -1 when there is none (the write then
// polls before each small piece instead). Only looked up: the writing
// thread (a driver's sender) touches nothing of the descriptor itself.
int TwinOf(int fd) {
    // A signal's write-out may cut into a write holding the lock: it then
    // makes do without the twin.
    std::unique_lock<std::mutex> g(twinLock, std::try_to_lock);
    if (!g.owns_lock()) return -1;
    auto at = twins.find(fd);
    return at == twins.end() ? -1 : at->second.Fd;
}

}  // namespace

void PrepareTwin(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || IsPtyMaster(st)) return;
    std::lock_guard<std::mutex> g(twinLock);
    Twin& t = twins[fd];
    if (t.Fd >= 0 && t.Device == st.st_rdev && t.Inode == st.st_ino) return;
    if (t.Fd >= 0) close(t.Fd);
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    t.Fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    t.Device = st.st_rdev;
    t.Inode = st.st_ino;
}

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left of the stall allowance since the last byte went out.
int Left(Clock::time_point lastMoved, int stallMs) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastMoved).count();
    return spent >= stallMs ? 0 : static_cast<int>(stallMs - spent);
}

int WriteBounded(int fd, const char* p, size_t count, bool socket, size_t& done, int stallMs) {
    int target = fd;
    // Without a twin the descriptor blocks: only a poll says there is room,
    // and a small piece is all that room is sure to take.
    size_t piece = count;
    if (!socket) {
        const int twin = TwinOf(fd);
        if (twin >= 0) {
            target = twin;
        } else {
            piece = 1;
        }
    }
    Clock::time_point lastMoved = Clock::now();
    bool polled = false;
    while (done < count) {
        if (target == fd && !socket && !polled) {
            struct pollfd w{fd, POLLOUT, 0};
            const int ready = poll(&w, 1, Left(lastMoved, stallMs));
            if (ready == 0) return ETIMEDOUT;
            if (ready < 0 && errno != EINTR) return errno;
            polled = ready > 0;
            continue;
        }
        const size_t n0 = count - done < piece ? count - done : piece;
        const ssize_t n = socket ? send(fd, p + done, n0, MSG_NOSIGNAL | MSG_DONTWAIT) : write(target, p + done, n0);
        polled = false;
        if (n > 0) {
            done += static_cast<size_t>(n);
            lastMoved = Clock::now();
        } else if (n < 0 && errno == ENOTSOCK && socket) {
            socket = false;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int left = Left(lastMoved, stallMs);
            if (left == 0) return ETIMEDOUT;
            struct pollfd w{target, POLLOUT, 0};
            poll(&w, 1, left);
        } else if (n == 0 || errno != EINTR) {
            return n == 0 ? EIO : errno;
        }
    }
    return 0;
}

}  // namespace

int WriteAll(int fd, const void* bytes, size_t count, bool socket, size_t& done, int stallMs) {
    const char* p = static_cast<const char*>(bytes);
    done = 0;
    if (stallMs >= 0) return WriteBounded(fd, p, count, socket, done, stallMs);
    while (done < count) {
        const ssize_t n = socket ? send(fd, p + done, count - done, MSG_NOSIGNAL)
                                 : write(fd, p + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == ENOTSOCK && socket) {
            socket = false;
        } else if (n < 0 && errno == EAGAIN) {
            struct pollfd w{fd, POLLOUT, 0};
            poll(&w, 1, 100);
        } else if (n == 0 || errno != EINTR) {
            return n == 0 ? EIO : errno;
        }
    }
    return 0;
}

bool WriteNow(int fd, const void* bytes, size_t count, bool socket, size_t& done, int& error) {
    const char* p = static_cast<const char*>(bytes);
    done = 0;
    error = 0;
    const int target = socket ? fd : TwinOf(fd);
    if (target < 0) return false;
    while (done < count) {
        const ssize_t n = socket ? send(fd, p + done, count - done, MSG_NOSIGNAL | MSG_DONTWAIT)
                                 : write(target, p + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else if (n == 0 || errno != EINTR) {
            error = n == 0 ? EIO : errno;
            break;
        }
    }
    return true;
}

void ForgetTwin(int fd) {
    std::lock_guard<std::mutex> g(twinLock);
    auto at = twins.find(fd);
    if (at == twins.end()) return;
    if (at->second.Fd >= 0) close(at->second.Fd);
    twins.erase(at);
}

}  // namespace HostIo
