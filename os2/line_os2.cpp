// The byte line on OS/2 (port/line.h): a COM device through the serial
// device driver (DosOpen, DosRead, DosWrite, DosClose and DosDevIOCtl in
// the asynchronous-communications category), or a socket of the TCP/IP
// stack, whose number works as a file handle too. The line's bit rate and
// data format are whatever the BBS or the system set; the door sets none.
#include "port/line.h"

#include "os2.h"
#include "os2/line_watch.h"
#include "os2/stop_os2.h"
#include "os2_tcpip.h"

namespace {

HFILE Handle(const ByteLine& line) { return static_cast<HFILE>(line.Handle); }
int Socket(const ByteLine& line) { return static_cast<int>(line.Handle); }

// How long a write may find the line taking nothing before the caller
// counts as gone: the driver's write time-out on a COM device (in its
// hundredths of a second, one less), the send time-out on a socket. Long
// enough for a slow modem line and a congested network to go on moving,
// short enough that a caller who stopped reading does not hold the node.
constexpr USHORT WriteTimeoutHundredths = 500 - 1;
constexpr long SendTimeoutSeconds = 5;

// The driver's block as the door found it, put back when the line is
// released. One COM device a process: the door's caller, or a receive
// program's.
DCBINFO FoundBlock;
bool BlockFound = false;
// The read time-out a waiting read set last (0: none).
uint32_t ReadWaitSet = 0;
// What the driver answers for the modem's signals: NO_ERROR with them,
// ERROR_NOT_SUPPORTED for a device without modem lines, ERROR_NOT_READY
// for one that has gone.
APIRET ModemInput(HFILE h, BYTE& signals) {
    ULONG dataLength = sizeof signals;
    return DosDevIOCtl(h, IOCTL_ASYNC, ASYNC_GETMODEMINPUT, 0, 0, 0, &signals, sizeof signals, &dataLength);
}

// The TCP/IP stack knows its own sockets: a select on anything else fails.
bool IsSocket(HFILE h) {
    int s = static_cast<int>(h);
    return os2_select(&s, 1, 0, 0, 0) >= 0;
}

bool SetBlock(const ByteLine& line, DCBINFO block) {
    ULONG paramLength = sizeof block;
    return DosDevIOCtl(Handle(line), IOCTL_ASYNC, ASYNC_SETDCBINFO, &block, sizeof block, &paramLength, 0, 0, 0) ==
           NO_ERROR;
}

void SetWriteBound(const ByteLine& line) {
    DCBINFO block = FoundBlock;
    block.usWriteTimeout = WriteTimeoutHundredths;
    block.fbTimeout = static_cast<BYTE>(block.fbTimeout & ~MODE_NO_WRITE_TIMEOUT);
    SetBlock(line, block);
}

// Writes to the line get their bound, and a socket its keep-alive: a
// caller whose network died without a word (a dropped router, a laptop
// gone to sleep) leaves a connection nobody answers on, which the stack's
// probes fail within its keep-alive time, and the carrier reads as lost.
void BoundLine(ByteLine& line) {
    if (line.Kind == LineSocket) {
        int on = 1;
        setsockopt(Socket(line), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&on), sizeof on);
        long timeout[2] = {SendTimeoutSeconds, 0};
        setsockopt(Socket(line), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<char*>(timeout), sizeof timeout);
        return;
    }
    DCBINFO block;
    ULONG length = sizeof block;
    if (DosDevIOCtl(Handle(line), IOCTL_ASYNC, ASYNC_GETDCBINFO, 0, 0, 0, &block, sizeof block, &length) != NO_ERROR)
        return;
    line.Kind = LineComm;
    FoundBlock = block;
    BlockFound = true;
    SetWriteBound(line);
    BYTE signals = 0;
    const APIRET modem = ModemInput(Handle(line), signals);
    // A device without modem lines (a pty behind the driver) has no
    // carrier to ask; its end fails the calls on it, the watcher's read
    // first of all.
    LineSetTellsItsEnd(modem == ERROR_NOT_SUPPORTED || modem == ERROR_NOT_READY ? Handle(line) : 0);
}

// A read of a COM device that returns at the first byte or after the
// time (at most the driver's longest, about ten minutes).
bool SetReadWait(const ByteLine& line, uint32_t milliseconds) {
    if (!BlockFound) return false;
    if (ReadWaitSet == milliseconds) return true;
    DCBINFO block = FoundBlock;
    block.usWriteTimeout = WriteTimeoutHundredths;
    block.fbTimeout = static_cast<BYTE>((block.fbTimeout & ~(0x06 | MODE_NO_WRITE_TIMEOUT)) | MODE_WAIT_READ_TIMEOUT);
    const uint32_t hundredths = milliseconds / 10 > 65535 ? 65535 : milliseconds / 10;
    block.usReadTimeout = static_cast<USHORT>(hundredths > 0 ? hundredths - 1 : 0);
    if (!SetBlock(line, block)) return false;
    ReadWaitSet = milliseconds;
    return true;
}

// The sockets the relay's last wait found readable, its thread's own: a
// read of one returns at once with what is there (or the end), so it
// needs no question first. Each is read once on it.
thread_local int FoundReadable[2] = {-1, -1};

bool TakeFoundReadable(int s) {
    for (int& found : FoundReadable)
        if (found == s) {
            found = -1;
            return true;
        }
    return false;
}

int ReadSome(ByteLine& line, uint8_t* bytes, int size) {
    ULONG got = 0;
    if (DosRead(Handle(line), bytes, static_cast<ULONG>(size), &got) != NO_ERROR) return -1;
    if (got == 0) return line.Kind == LineSocket ? -1 : 0;
    return static_cast<int>(got);
}

}  // namespace

void LineMarkGone(ByteLine& line) {
    if (line.Gone.exchange(true)) return;
    if (line.Lost) line.Lost();
}

bool LineOpenPort(ByteLine& line, int port, long baud) {
    // "COM" and the number, NUL-terminated, in eight characters at most:
    // port numbers have at most four digits.
    CHAR name[8] = "COM";
    int digits = 0;
    char reversed[4];
    for (int n = port > 0 ? port : 0; digits < 4 && (n > 0 || digits == 0); n /= 10) reversed[digits++] = '0' + n % 10;
    for (int i = 0; i < digits; ++i) name[3 + i] = reversed[digits - 1 - i];
    name[3 + digits] = '\0';
    HFILE handle = 0;
    ULONG action = 0;
    // Open the existing device only, read/write, shared: the BBS may hold
    // the port open too.
    if (DosOpen((PCSZ)name, &handle, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, 0) != NO_ERROR || handle == 0) {
        line.Handle = 0;
        line.Kind = LineNone;
        return false;
    }
    return LineOpenHandle(line, static_cast<intptr_t>(handle), baud);
}

bool LineOpenHandle(ByteLine& line, intptr_t handle, long baud) {
    sock_init();
    line.Handle = handle;
    line.Baud = baud;
    line.Gone.store(false);
    if (handle == 0) {
        line.Kind = LineNone;
        return false;
    }
    line.Kind = IsSocket(Handle(line)) ? LineSocket : LineOther;
    BoundLine(line);
    // A request to end the process from outside is the line's going from
    // now on (os2/stop_os2.h).
    WatchForStop();
    return true;
}

void LineRelease(ByteLine& line) {
    if (line.Kind == LineNone || !LineWatcherOf(Handle(line))) return;
    LineGiveBack();
    LineForgetByte();
    if (BlockFound && line.Kind == LineComm) SetBlock(line, FoundBlock);
    ReadWaitSet = 0;
}

void LineClose(ByteLine& line) {
    if (line.Kind == LineNone) return;
    LineRelease(line);
    // A socket's number is a file handle too; the close as a file lets the
    // system forget what it kept of the handle.
    DosClose(Handle(line));
    if (LineTellsItsEnd(Handle(line))) LineSetTellsItsEnd(0);
    line.Kind = LineNone;
}

void LineKeepFromPrograms(ByteLine& line, bool keep) { DosSetFHState(Handle(line), keep ? OPEN_FLAGS_NOINHERIT : 0); }

int LineRead(ByteLine& line, uint8_t* bytes, int size, uint32_t milliseconds) {
    if (line.Kind == LineNone) return -1;
    if (size <= 0) return 0;
    if (LineWatcherOf(Handle(line))) {
        const int held = LineTakeByte();
        if (held >= 0) {
            bytes[0] = static_cast<uint8_t>(held);
            return 1;
        }
        // The watcher's read takes what comes now, and wakes the pause with it.
        if (LineWatcherReading()) return 0;
    }
    if (line.Kind == LineSocket && TakeFoundReadable(Socket(line))) return ReadSome(line, bytes, size);
    const int waiting = LineBytesWaiting(Handle(line));
    if (waiting > 0) return ReadSome(line, bytes, waiting < size ? waiting : size);
    if (line.Kind == LineSocket) {
        int s = Socket(line);
        if (os2_select(&s, 1, 0, 0, static_cast<long>(milliseconds)) <= 0) return 0;
        return ReadSome(line, bytes, size);
    }
    if (milliseconds == 0 || !SetReadWait(line, milliseconds)) return 0;
    return ReadSome(line, bytes, size);
}

int LineWaiting(ByteLine& line) {
    if (line.Kind == LineNone) return 0;
    if (LineWatcherOf(Handle(line))) {
        if (LineHoldsByte()) return 1;
        if (LineWatcherReading()) return 0;
    }
    return LineBytesWaiting(Handle(line));
}

// A socket is written until all has gone (each send bounded by the
// socket's send time-out); a COM device in one DosWrite, not retried: a
// write the driver gave up on (its write time-out) leaves the line gone.
bool LineWrite(ByteLine& line, const uint8_t* bytes, int count) {
    if (line.Gone.load() || line.Kind == LineNone) return false;
    if (line.Kind != LineSocket) {
        ULONG written = 0;
        if (DosWrite(Handle(line), (PVOID)bytes, static_cast<ULONG>(count), &written) != NO_ERROR ||
            written < static_cast<ULONG>(count)) {
            LineMarkGone(line);
            return false;
        }
        return true;
    }
    while (count > 0) {
        ULONG written = 0;
        if (DosWrite(Handle(line), (PVOID)bytes, static_cast<ULONG>(count), &written) != NO_ERROR || written == 0) {
            LineMarkGone(line);
            return false;
        }
        bytes += written;
        count -= static_cast<int>(written);
    }
    return true;
}

// A socket's close is seen by the line watcher's select during a key
// wait, by a write and by the relay; the end of a COM device without
// modem lines by the watcher's read, which fails at once, and by a write.
bool LineTellsHangUp(const ByteLine& line) {
    return line.Kind == LineSocket || (line.Kind == LineComm && LineTellsItsEnd(Handle(line)));
}

bool LineCarrier(ByteLine& line) {
    // A line that took nothing in its time, a relay that heard the caller
    // go, or a stop of the process: the call is over as if the carrier went.
    if (line.Kind == LineNone || line.Gone.load() || StopAsked()) return false;
    BYTE signals = 0;
    const APIRET rc = ModemInput(Handle(line), signals);
    if (rc == ERROR_NOT_READY) return false;
    // When the driver cannot say (a device without modem lines, a handle
    // from /H that is not a serial device, a driver without this
    // function), the carrier is taken as present: a live caller must never
    // be mistaken for a hang-up, and the inactivity and time limits still
    // end a session nobody is on.
    if (rc != NO_ERROR) return true;
    return (signals & DCD_ON) != 0;
}

void LineSetDtr(ByteLine& line, bool on) {
    // On-mask raises the lines whose bits are 1, off-mask lowers those
    // whose bits are 0; RTS is left alone.
    BYTE masks[2];
    masks[0] = on ? 0x01 : 0x00;
    masks[1] = on ? 0xFF : 0xFE;
    USHORT commError = 0;
    ULONG paramLength = sizeof masks;
    ULONG dataLength = sizeof commError;
    DosDevIOCtl(Handle(line), IOCTL_ASYNC, ASYNC_SETMODEMCTRL, masks, sizeof masks, &paramLength, &commError,
                sizeof commError, &dataLength);
}

intptr_t LineProgramHandle(const ByteLine& line) { return line.Handle; }

// The program reads the port in the mode the door found it in, and no
// thread of the door reads it beside the program; the door's own writes
// are bounded again once it is back.
void LineHandOver(ByteLine& line, bool toProgram) {
    if (toProgram) LineGiveBack();
    if (!BlockFound || line.Kind != LineComm) return;
    if (toProgram)
        SetBlock(line, FoundBlock);
    else
        SetWriteBound(line);
    ReadWaitSet = 0;
}

// ---- The relay's pair and its watch of both sides.

bool LinePairOpen(ByteLine& nearLine, ByteLine& farLine) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return false;
    // Only the program's end goes to the program: were the far end
    // inherited too, closing it here would not drop the program's line.
    DosSetFHState(static_cast<HFILE>(pair[1]), OPEN_FLAGS_NOINHERIT);
    // The door's end never blocks: the relay writes it what it takes.
    int on = 1;
    ioctl(pair[1], FIONBIO, reinterpret_cast<char*>(&on), sizeof on);
    nearLine.Handle = pair[0];
    farLine.Handle = pair[1];
    nearLine.Kind = farLine.Kind = LineSocket;
    nearLine.Gone.store(false);
    farLine.Gone.store(false);
    return true;
}

int LineWaitPair(ByteLine& a, bool& readA, ByteLine& b, bool& readB, bool& writeB, uint32_t milliseconds) {
    int socks[3];
    int reads = 0, writes = 0;
    if (readA) socks[reads++] = Socket(a);
    if (readB) socks[reads++] = Socket(b);
    if (writeB) socks[reads + writes++] = Socket(b);
    const int count = os2_select(socks, reads, writes, 0, static_cast<long>(milliseconds));
    FoundReadable[0] = FoundReadable[1] = -1;
    if (count < 0) return -1;
    int at = 0;
    if (readA) readA = (FoundReadable[0] = socks[at++]) >= 0;
    if (readB) readB = (FoundReadable[1] = socks[at++]) >= 0;
    if (writeB) writeB = socks[at] >= 0;
    return count;
}

// The far end does not block (LinePairOpen): a send takes what it has room
// for.
int LineWriteSome(ByteLine& b, const uint8_t* bytes, int count) {
    const int sent = send(Socket(b), reinterpret_cast<char*>(const_cast<uint8_t*>(bytes)), count, 0);
    if (sent >= 0) return sent;
    return sock_errno() == SOCEWOULDBLOCK ? 0 : -1;
}

void LineHangUpWatch(ByteLine&, bool) {}

// The program sees its line end when the door closes its end.
void LineShutDown(ByteLine&) {}

// The caller has hung up (or the connection failed): a look that takes
// nothing from the socket.
bool LineHungUp(ByteLine& line) {
    int ready[1] = {Socket(line)};
    if (os2_select(ready, 1, 0, 0, 0) <= 0) return false;
    char byte;
    return recv(Socket(line), &byte, 1, MSG_PEEK) <= 0;
}
