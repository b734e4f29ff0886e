// The byte line (port/line.h) on a plain POSIX system, the calls a
// receive program needs of it: an inherited descriptor, a tty or pty (put
// into raw 8-bit mode for the session, as a ZMODEM line must be: no echo,
// no CR translation, no XON/XOFF taken by the driver), a socket or a pipe.
#include "port/line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

termios FoundModes;
bool ModesChanged = false;
// The modem's carrier, watched only where it was there at the start: a
// line wired without it (a null-modem cable, a pty) never has it.
bool WatchCarrier = false;

int Fd(const ByteLine& line) { return static_cast<int>(line.Handle); }

void MarkGone(ByteLine& line) {
    if (!line.Gone.exchange(true) && line.Lost) line.Lost();
}

bool CarrierNow(int fd) {
    int bits = 0;
    return ioctl(fd, TIOCMGET, &bits) == 0 && (bits & TIOCM_CD);
}

}  // namespace

bool LineOpenHandle(ByteLine& line, intptr_t handle, long baud) {
    const int fd = static_cast<int>(handle);
    if (handle < 0 || fcntl(fd, F_GETFD) < 0) return false;
    line.Handle = handle;
    line.Baud = baud;
    struct stat st {};
    fstat(fd, &st);
    if (isatty(fd)) {
        line.Kind = LineComm;
        if (tcgetattr(fd, &FoundModes) == 0) {
            termios raw = FoundModes;
            raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
            raw.c_oflag &= ~OPOST;
            raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
            raw.c_cflag &= ~(CSIZE | PARENB);
            raw.c_cflag |= CS8;
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            ModesChanged = tcsetattr(fd, TCSANOW, &raw) == 0;
        }
        WatchCarrier = !(FoundModes.c_cflag & CLOCAL) && CarrierNow(fd);
    } else if (S_ISSOCK(st.st_mode)) {
        line.Kind = LineSocket;
    } else if (S_ISFIFO(st.st_mode)) {
        line.Kind = LinePipe;
    } else {
        line.Kind = LineOther;
    }
    return true;
}

void LineRelease(ByteLine& line) {
    if (ModesChanged) tcsetattr(Fd(line), TCSADRAIN, &FoundModes);
    ModesChanged = false;
}

int LineRead(ByteLine& line, uint8_t* bytes, int size, uint32_t milliseconds) {
    if (line.Gone.load()) return -1;
    pollfd in = {Fd(line), POLLIN, 0};
    const int ready = poll(&in, 1, static_cast<int>(milliseconds));
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if (ready == 0) return 0;
    const ssize_t got = read(Fd(line), bytes, static_cast<size_t>(size));
    if (got > 0) return static_cast<int>(got);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    // The peer's close (0), a reset, or a pty whose other side has gone (EIO).
    MarkGone(line);
    return -1;
}

bool LineWrite(ByteLine& line, const uint8_t* bytes, int count) {
    while (count > 0 && !line.Gone.load()) {
        const ssize_t wrote = line.Kind == LineSocket ? send(Fd(line), bytes, static_cast<size_t>(count), MSG_NOSIGNAL)
                                                      : write(Fd(line), bytes, static_cast<size_t>(count));
        if (wrote > 0) {
            bytes += wrote;
            count -= static_cast<int>(wrote);
            continue;
        }
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0 && errno == EAGAIN) {
            // A line that takes nothing for this long has no caller left.
            pollfd out = {Fd(line), POLLOUT, 0};
            if (poll(&out, 1, 20000) > 0 && !(out.revents & (POLLERR | POLLHUP))) continue;
        }
        MarkGone(line);
    }
    return count == 0;
}

bool LineCarrier(ByteLine& line) {
    if (line.Gone.load()) return false;
    if (WatchCarrier && !CarrierNow(Fd(line))) MarkGone(line);
    return !line.Gone.load();
}
