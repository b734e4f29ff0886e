// The caller's line on POSIX: a serial device, a pty or a connected socket,
// as the stand-ins' port calls see it.
#pragma once

namespace Devices {

// "COMn": the device named by the environment variable COMn when set, else
// /dev/ttyS(n-1). Opened read/write, non-blocking off, no controlling tty,
// and left open across exec (the receive program inherits it). -1 when it
// cannot be opened.
int OpenCom(int number);
// Bytes waiting to be read (FIONREAD); -1 when the query fails.
int BytesWaiting(int fd);
// What kind of line a descriptor is, which says how its carrier is told:
// a serial device by its modem lines (a change of which nothing signals),
// a socket by the peer's close, anything else (a pty, a pipe) by its
// other end's close, which a poll reports as a hang-up. It never changes
// for an open descriptor, so a driver finds it out once.
enum class LineKind { ModemLines, Socket, HangsUp };
LineKind KindOf(int fd);
// A line's receive count and carrier at once, asked of the host with as
// few calls as its kind allows (one poll on a quiet pty). The carrier is
// the modem line where the descriptor has modem lines; otherwise it is up
// while the far side is connected (a pty's other end open, a socket not
// closed by the peer).
struct LineState {
    int Waiting = 0;  // bytes to read; 0 when the query fails
    bool Carrier = false;
};
LineState ReadLineState(int fd, LineKind kind);
// DTR through the modem-control lines; false where there are none.
bool SetDtr(int fd, bool on);

}  // namespace Devices
