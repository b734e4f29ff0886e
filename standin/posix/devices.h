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
// Carrier detect: the modem line where the descriptor has modem lines;
// otherwise true while the far side is connected (a pty's other end open,
// a socket not closed by the peer).
bool Carrier(int fd);
// DTR through the modem-control lines; false where there are none.
bool SetDtr(int fd, bool on);

}  // namespace Devices
