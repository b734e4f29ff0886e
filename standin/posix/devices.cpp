// The caller's line on POSIX. A serial device has modem lines; a pty or a
// socket (what a telnet front end hands over) has none, so for them the
// carrier is the connection itself: present while the far side is open.
#include "standin/posix/devices.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "standin/posix/host_tty.h"

namespace Devices {
namespace {

bool SocketConnected(int fd) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) < 0) return true;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) return false;
    if (p.revents & POLLIN) {
        // Readable: either data or the orderly close that reads as 0 bytes.
        char c;
        ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    }
    return true;
}

// A pty (either end), a pipe or a FIFO is hung up once the other end is
// closed, which a poll reports: what it found, -1 when it failed.
int PollLine(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) < 0 ? -1 : p.revents;
}
bool HungUp(int revents) { return revents > 0 && (revents & (POLLHUP | POLLERR | POLLNVAL)); }

}  // namespace

int OpenCom(int number) {
    if (number < 1) return -1;
    std::string var = "COM" + std::to_string(number);
    const char* named = std::getenv(var.c_str());
    std::string device = named && *named ? named : "/dev/ttyS" + std::to_string(number - 1);
    // Non-blocking while opening, so a serial line without carrier does
    // not hold the open; blocking reads and writes afterwards. No
    // O_CLOEXEC: the receive program inherits the descriptor.
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    HostTty::NoteLine(fd);
    // A serial driver hands the program the bytes as they come; a Linux
    // tty starts out cooked.
    HostTty::TakeLine(fd, true);
    return fd;
}

int BytesWaiting(int fd) {
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) != 0) return -1;
    return n;
}

LineKind KindOf(int fd) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) return LineKind::Socket;
    int lines = 0;
    if (isatty(fd) && ioctl(fd, TIOCMGET, &lines) == 0) return LineKind::ModemLines;
    return LineKind::HangsUp;
}

LineState ReadLineState(int fd, LineKind kind) {
    LineState state;
    switch (kind) {
    case LineKind::ModemLines: {
        int lines = 0;
        state.Carrier = ioctl(fd, TIOCMGET, &lines) == 0 && (lines & TIOCM_CAR) != 0;
        state.Waiting = BytesWaiting(fd);
        break;
    }
    case LineKind::Socket:
        state.Carrier = SocketConnected(fd);
        state.Waiting = BytesWaiting(fd);
        break;
    case LineKind::HangsUp: {
        // The poll that tells the hang-up also says whether there is
        // anything to count (a failed one counts anyway).
        const int revents = PollLine(fd);
        state.Carrier = !HungUp(revents);
        state.Waiting = revents < 0 || (revents & POLLIN) ? BytesWaiting(fd) : 0;
        break;
    }
    }
    if (state.Waiting < 0) state.Waiting = 0;
    return state;
}

bool SetDtr(int fd, bool on) {
    int bit = TIOCM_DTR;
    return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

}  // namespace Devices
