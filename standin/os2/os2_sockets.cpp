// OS/2's socket calls over POSIX sockets. A socket is a POSIX descriptor,
// as an HFILE is, so the file calls work on it the way OS/2's do.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "os2_socket_table.h"
#include "standin/posix/host_screen.h"
#include "standin/posix/transmit_queue.h"

namespace {

constexpr int SocketNotSocket = 10038;
constexpr int SocketWouldBlock = 10035;
thread_local int LastError = 0;

// The stack's own table of its sockets: a number found to be a socket
// stays one until it is closed (soclose, DosClose), so select, which
// refuses anything else, asks the host about each number once and not
// at every wait.
constexpr int TableSize = 4096;
std::atomic<bool> KnownSocket[TableSize];

bool IsSocket(int s) {
    if (s >= 0 && s < TableSize && KnownSocket[s].load(std::memory_order_relaxed)) return true;
    struct stat st;
    if (fstat(s, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
    if (s >= 0 && s < TableSize) KnownSocket[s].store(true, std::memory_order_relaxed);
    return true;
}

// The stack's numbers for the errors a program acts on.
int StackError(int e) { return e == EAGAIN || e == EWOULDBLOCK ? SocketWouldBlock : e; }

}  // namespace

void Os2SocketTable::Forget(int s) {
    if (s >= 0 && s < TableSize) KnownSocket[s].store(false, std::memory_order_relaxed);
}

extern "C" int sock_init(void) { return 0; }

int soclose(int s) {
    if (!IsSocket(s)) {
        LastError = SocketNotSocket;
        return -1;
    }
    Os2SocketTable::Forget(s);
    return close(s) == 0 ? 0 : -1;
}

int sock_errno(void) { return LastError; }

int os2_select(int* s, int noreads, int nowrites, int noexcepts, long timeout) {
    // A thread that may block gives the processor away, as in a wait on a
    // semaphore: the drivers finish what they hold first (the lines'
    // queues, the screen).
    if (timeout != 0) {
        TransmitQueue::DrainAll();
        HostScreen::Flush();
    }
    int total = noreads + nowrites + noexcepts;
    // The door waits on three at most; more take the heap.
    pollfd few[4];
    std::vector<pollfd> many(total > 4 ? static_cast<size_t>(total) : 0);
    pollfd* polled = total > 4 ? many.data() : few;
    for (int i = 0; i < total; ++i) {
        if (!IsSocket(s[i])) {
            LastError = SocketNotSocket;
            return -1;
        }
        short events = i < noreads ? POLLIN : i < noreads + nowrites ? POLLOUT : POLLPRI;
        polled[i] = {s[i], events, 0};
    }
    int ready;
    do {
        ready = poll(polled, static_cast<nfds_t>(total), timeout < 0 ? -1 : static_cast<int>(timeout));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        LastError = errno;
        return -1;
    }
    int count = 0;
    for (int i = 0; i < total; ++i) {
        // A closed or failed connection reads as ready: the read finds it.
        if (polled[i].revents)
            ++count;
        else
            s[i] = -1;
    }
    return count;
}

namespace {

// The stand-in machine's stack keeps its keep-alive timing short, as a BBS
// machine's stack is set up: a connection that has been quiet for half a
// minute is probed every five seconds, and four unanswered probes (or
// data unacknowledged for fifty seconds) fail it, so a caller whose link
// died is found within about a minute.
constexpr int KeepIdleSeconds = 30;
constexpr int KeepIntervalSeconds = 5;
constexpr int KeepProbes = 4;
constexpr unsigned UnansweredLimitMs = 50000;

constexpr int Os2SolSocket = 0xffff;
constexpr int Os2SoKeepAlive = 0x0008;
constexpr int Os2SoSndTimeo = 0x1005;
constexpr int Os2MsgPeek = 0x2;
constexpr int Os2FionBio = static_cast<int>(0x8004667EU);
constexpr int SocketInvalidArgument = 10022;

int HostFlags(int flags) { return (flags & Os2MsgPeek) ? MSG_PEEK : 0; }

}  // namespace

int send(int s, char* buffer, int length, int flags) {
    if (length < 0) return -1;
    const ssize_t n = ::send(s, static_cast<const void*>(buffer), static_cast<size_t>(length), HostFlags(flags) | MSG_NOSIGNAL);
    if (n < 0) LastError = StackError(errno);
    return static_cast<int>(n);
}

int recv(int s, char* buffer, int length, int flags) {
    if (length < 0) return -1;
    ssize_t n;
    do n = ::recv(s, static_cast<void*>(buffer), static_cast<size_t>(length), HostFlags(flags));
    while (n < 0 && errno == EINTR);
    if (n < 0) LastError = StackError(errno);
    return static_cast<int>(n);
}

int ioctl(int s, int request, char* data, int length) {
    if (!IsSocket(s)) {
        LastError = SocketNotSocket;
        return -1;
    }
    if (request != Os2FionBio || !data || length < static_cast<int>(sizeof(int))) {
        LastError = SocketInvalidArgument;
        return -1;
    }
    const int flags = fcntl(s, F_GETFL);
    const bool on = *reinterpret_cast<int*>(data) != 0;
    if (flags < 0 || fcntl(s, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0) {
        LastError = errno;
        return -1;
    }
    return 0;
}

int setsockopt(int s, int level, int option, char* value, int length) {
    if (!IsSocket(s)) {
        LastError = SocketNotSocket;
        return -1;
    }
    if (level != Os2SolSocket || !value) {
        LastError = SocketInvalidArgument;
        return -1;
    }
    if (option == Os2SoKeepAlive && length >= static_cast<int>(sizeof(int))) {
        int on = *reinterpret_cast<int*>(value) != 0;
        if (::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
            LastError = errno;
            return -1;
        }
        // The timing is the stack's, not the program's; a socket that is
        // not TCP (a local pair) has none.
        ::setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &KeepIdleSeconds, sizeof KeepIdleSeconds);
        ::setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &KeepIntervalSeconds, sizeof KeepIntervalSeconds);
        ::setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, &KeepProbes, sizeof KeepProbes);
        ::setsockopt(s, IPPROTO_TCP, TCP_USER_TIMEOUT, &UnansweredLimitMs, sizeof UnansweredLimitMs);
        return 0;
    }
    if (option == Os2SoSndTimeo && length >= static_cast<int>(2 * sizeof(long))) {
        const long* given = reinterpret_cast<const long*>(value);
        struct timeval t {given[0], static_cast<suseconds_t>(given[1])};
        if (::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t) != 0) {
            LastError = errno;
            return -1;
        }
        return 0;
    }
    LastError = SocketInvalidArgument;
    return -1;
}
