// The seven port operations on OS/2, through the serial device driver:
// DosOpen/DosRead/DosWrite/DosClose on the COM device and DosDevIOCtl in
// the asynchronous-communications category. The line's bit rate and data
// format are whatever the BBS or the system set; the door sets none.
// A handle that is a socket (a telnet front end's connection) is spoken
// to in telnet (port/telnet.h) unless /R says the connection is raw.
#include <atomic>
#include <mutex>

#include "os2.h"
#include "os2/caller_line.h"
#include "os2/line_watch.h"
#include "os2/relay_os2.h"
#include "os2/stop_os2.h"
#include "os2_tcpip.h"
#include "platform/system.h"
#include "port/port.h"
#include "port/telnet.h"
#include "record/session.h"

namespace {

HFILE Handle() { return static_cast<HFILE>(Session.PortHandle); }

// Telnet's escaping doubles at most every byte of a block this size.
constexpr int TelnetBlock = 8192;

// How long a write may find the line taking nothing before the caller
// counts as gone: the driver's write time-out on a COM device (in its
// hundredths of a second, one less), the send time-out on a socket. Long
// enough for a slow modem line and a congested network to go on moving,
// short enough that a caller who stopped reading does not hold the node.
constexpr USHORT WriteTimeoutHundredths = 500 - 1;
constexpr long SendTimeoutSeconds = 5;

std::atomic<bool> LineGone{false};

bool WriteAll(HFILE h, const uint8_t* bytes, ULONG count) {
    if (LineGone.load()) return false;
    while (count > 0) {
        ULONG written = 0;
        if (DosWrite(h, (PVOID)bytes, count, &written) != NO_ERROR || written == 0) {
            MarkCallerLineGone();
            return false;
        }
        bytes += written;
        count -= written;
    }
    return true;
}

// ---- telnet on the caller's socket, for the main thread's key input and
// output and, while a program runs, for the relay thread.

TelnetState Telnet;
std::once_flag TelnetChecked;
bool TelnetOn = false;
bool LineIsSocket = false;  // asked once with TelnetOn: a handle keeps its kind

uint8_t Keys[4096];
int KeysFrom = 0, KeysCount = 0;

// The driver's block as the door found it, put back at the close.
DCBINFO FoundBlock;
bool BlockFound = false;

// The TCP/IP stack knows its own sockets: a select on anything else fails.
bool IsSocket(HFILE h) {
    int s = static_cast<int>(h);
    return os2_select(&s, 1, 0, 0, 0) >= 0;
}

// Writes to the line get their bound, and a socket its keep-alive: a
// caller whose network died without a word (a dropped router, a laptop
// gone to sleep) leaves a connection nobody answers on, which the stack's
// probes fail within its keep-alive time, and the carrier reads as lost.
void SetWriteBound(DCBINFO block);
void PutFoundBlockBack() {
    if (!BlockFound) return;
    ULONG paramLength = sizeof FoundBlock;
    DosDevIOCtl(Handle(), IOCTL_ASYNC, ASYNC_SETDCBINFO, &FoundBlock, sizeof FoundBlock, &paramLength, 0, 0, 0);
}

void BoundLine() {
    if (LineIsSocket) {
        int on = 1;
        setsockopt(static_cast<int>(Handle()), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<char*>(&on), sizeof on);
        long timeout[2] = {SendTimeoutSeconds, 0};
        setsockopt(static_cast<int>(Handle()), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<char*>(timeout),
                   sizeof timeout);
        return;
    }
    DCBINFO block;
    ULONG length = sizeof block;
    if (DosDevIOCtl(Handle(), IOCTL_ASYNC, ASYNC_GETDCBINFO, 0, 0, 0, &block, sizeof block, &length) != NO_ERROR)
        return;
    FoundBlock = block;
    BlockFound = true;
    SetWriteBound(block);
}

void SetWriteBound(DCBINFO block) {
    block.usWriteTimeout = WriteTimeoutHundredths;
    block.fbTimeout = static_cast<BYTE>(block.fbTimeout & ~MODE_NO_WRITE_TIMEOUT);
    ULONG paramLength = sizeof block;
    DosDevIOCtl(Handle(), IOCTL_ASYNC, ASYNC_SETDCBINFO, &block, sizeof block, &paramLength, 0, 0, 0);
}

// Decided at the first port operation on the handle, which OpenSession
// makes at once: the client hears the door's requests before any screen.
// Either thread may get there first (a flush of the transmit buffer, the
// monitor's carrier test); the question is asked, and the requests sent,
// once.
bool UsesTelnet() {
    std::call_once(TelnetChecked, [] {
        sock_init();
        LineIsSocket = Session.PortHandle != 0 && IsSocket(Handle());
        TelnetOn = LineIsSocket && !Session.RawSocket;
        if (Session.PortHandle != 0) {
            BoundLine();
            WatchForStop();
        }
        if (TelnetOn) {
            uint8_t opening[15];
            WriteAll(Handle(), opening, static_cast<ULONG>(TelnetStart(Telnet, opening)));
        }
    });
    return TelnetOn;
}

// Reads what the caller has sent, at most size bytes, and decodes it: the
// caller's data into data, the answers the door owes sent at once. The
// count of data bytes; -1 when the connection has ended.
int TelnetReceive(uint8_t* data, int size) {
    uint8_t in[1024];
    uint8_t reply[3 * sizeof in + 3];
    if (size > static_cast<int>(sizeof in)) size = sizeof in;
    ULONG got = 0;
    if (DosRead(Handle(), in, static_cast<ULONG>(size), &got) != NO_ERROR || got == 0) return -1;
    int dataCount, replyCount;
    TelnetInput(Telnet, in, static_cast<int>(got), data, dataCount, reply, replyCount);
    if (replyCount > 0) WriteAll(Handle(), reply, static_cast<ULONG>(replyCount));
    return dataCount;
}

bool TelnetKeysReady() {
    if (KeysCount > 0) return true;
    int waiting = LineBytesWaiting(Handle());
    if (waiting == 0) return false;
    int got = TelnetReceive(Keys, waiting < static_cast<int>(sizeof Keys) ? waiting : static_cast<int>(sizeof Keys));
    KeysFrom = 0;
    KeysCount = got > 0 ? got : 0;
    return KeysCount > 0;
}

}  // namespace

HFILE CallerHandle() { return Handle(); }
bool CallerUsesTelnet() { return UsesTelnet(); }
TelnetState& CallerTelnet() { return Telnet; }
bool CallerSend(const uint8_t* bytes, ULONG count) { return WriteAll(Handle(), bytes, count); }
bool CallerLineGone() { return LineGone.load(); }
// The monitor hears of it at once, not at its next look at the line.
void MarkCallerLineGone() {
    LineGone.store(true);
    SystemSignal();
}

// A receive program on the device itself finds the driver's block as the
// door found it; the door's own writes are bounded again once it is back.
void CallerLineHandOver(bool toProgram) {
    if (!BlockFound) return;
    if (toProgram) PutFoundBlockBack();
    else SetWriteBound(FoundBlock);
}

// The relay reads more than a key check: its blocks are as large as the
// program's.
int CallerReceive(uint8_t* data, int size) {
    int total = 0;
    while (total < size) {
        const int got = TelnetReceive(data + total, size - total);
        if (got < 0) return total > 0 ? total : -1;
        total += got;
        if (got == 0 || LineBytesWaiting(Handle()) == 0) break;
    }
    return total;
}

bool PortOpen() {
    // "COM" and the number, NUL-terminated, in eight characters at most:
    // port numbers have at most four digits.
    CHAR name[8] = "COM";
    Text digits = IntToText(Session.PortNumber);
    int n = digits.Length() > 4 ? 4 : digits.Length();
    for (int i = 0; i < n; ++i) name[3 + i] = digits.At(i);
    name[3 + n] = '\0';

    HFILE handle = 0;
    ULONG action = 0;
    // Open the existing device only, read/write, shared: the BBS may hold
    // the port open too.
    APIRET rc = DosOpen((PCSZ)name, &handle, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                        OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, 0);
    if (rc != NO_ERROR) {
        Session.PortHandle = 0;
        return false;
    }
    Session.PortHandle = static_cast<int32_t>(handle);
    return Session.PortHandle != 0;
}

void PortClose() {
    CloseRelay();
    LineGiveBack();
    LineForgetByte();
    PutFoundBlockBack();
    DosClose(Handle());
}

void PortSend(const char* bytes, int count) {
    if (UsesTelnet()) {
        // Escaped a block at a time into one buffer: PortSend has one
        // caller at a time (the transmit buffer holds its lock), and the
        // monitor thread's stack is too small for it.
        static uint8_t escaped[2 * TelnetBlock];
        while (count > 0) {
            const int n = count < TelnetBlock ? count : TelnetBlock;
            WriteAll(Handle(), escaped,
                     static_cast<ULONG>(TelnetEscape(reinterpret_cast<const uint8_t*>(bytes), n, escaped)));
            bytes += n;
            count -= n;
        }
        return;
    }
    // One DosWrite for the whole block, not retried: a write the driver
    // gave up on (its write time-out) or that failed leaves the line gone.
    if (LineGone.load()) return;
    ULONG written = 0;
    if (DosWrite(Handle(), (PVOID)bytes, static_cast<ULONG>(count), &written) != NO_ERROR ||
        written < static_cast<ULONG>(count))
        MarkCallerLineGone();
}

void PortRead(uint8_t& key) {
    if (UsesTelnet()) {
        key = 0;
        if (KeysCount == 0 && !TelnetKeysReady()) return;
        key = Keys[KeysFrom++];
        --KeysCount;
        return;
    }
    const int held = LineTakeByte();
    if (held >= 0) {
        key = static_cast<uint8_t>(held);
        return;
    }
    ULONG got = 0;
    DosRead(Handle(), &key, 1, &got);
}

bool PortCharReady() {
    if (UsesTelnet()) return TelnetKeysReady();
    if (LineHoldsByte()) return true;
    // The watcher's read takes what comes now, and wakes the pause with it.
    if (LineWatcherReading()) return false;
    return LineBytesWaiting(Handle()) > 0;
}

bool PortCarrier() {
    UsesTelnet();
    // A line that took nothing in its time, a relay that heard the caller
    // go, or a stop of the door: the call is over as if the carrier went.
    if (LineGone.load() || StopAsked()) return false;
    BYTE signals = 0;
    ULONG dataLength = sizeof signals;
    APIRET rc = DosDevIOCtl(Handle(), IOCTL_ASYNC, ASYNC_GETMODEMINPUT, 0, 0, 0, &signals,
                            sizeof signals, &dataLength);
    // When the driver cannot say (a handle from /H that is not a serial
    // device, a driver without this function), the carrier is taken as
    // present: a live caller must never be mistaken for a hang-up, and
    // the inactivity and time limits still end a session nobody is on.
    if (rc != NO_ERROR) return true;
    return (signals & DCD_ON) != 0;
}

void PortSetDtr(bool on) {
    // On-mask raises the lines whose bits are 1, off-mask lowers those
    // whose bits are 0; RTS is left alone.
    BYTE masks[2];
    masks[0] = on ? 0x01 : 0x00;
    masks[1] = on ? 0xFF : 0xFE;
    USHORT commError = 0;
    ULONG paramLength = sizeof masks;
    ULONG dataLength = sizeof commError;
    DosDevIOCtl(Handle(), IOCTL_ASYNC, ASYNC_SETMODEMCTRL, masks, sizeof masks, &paramLength,
                &commError, sizeof commError, &dataLength);
}

void PortWaitEnd() { LineWatchEnd(); }

void PortWaitCut() { LinePauseCut(); }

void PortWaitInput(uint32_t milliseconds) {
    const bool line = !Session.Local && Session.PortHandle != 0;
    if (line && UsesTelnet() && KeysCount > 0) return;
    LinePause(milliseconds, line ? Handle() : 0, line && (UsesTelnet() || LineIsSocket));
}
