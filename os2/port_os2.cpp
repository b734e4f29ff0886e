// The seven port operations on OS/2, through the serial device driver:
// DosOpen/DosRead/DosWrite/DosClose on the COM device and DosDevIOCtl in
// the asynchronous-communications category. The line's bit rate and data
// format are whatever the BBS or the system set; the door sets none.
// A handle that is a socket (a telnet front end's connection) is spoken
// to in telnet (port/telnet.h) unless /R says the connection is raw.
#include <atomic>
#include <mutex>

#include "os2.h"
#include "os2/line_watch.h"
#include "os2_tcpip.h"
#include "port/port.h"
#include "port/telnet.h"
#include "record/session.h"

namespace {

HFILE Handle() { return static_cast<HFILE>(Session.PortHandle); }

// Telnet's escaping doubles at most every byte of a block this size.
constexpr int TelnetBlock = 8192;

bool WriteAll(HFILE h, const uint8_t* bytes, ULONG count) {
    while (count > 0) {
        ULONG written = 0;
        if (DosWrite(h, (PVOID)bytes, count, &written) != NO_ERROR || written == 0) return false;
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

// The TCP/IP stack knows its own sockets: a select on anything else fails.
bool IsSocket(HFILE h) {
    int s = static_cast<int>(h);
    return os2_select(&s, 1, 0, 0, 0) >= 0;
}

// Decided at the first port operation on the handle, which OpenSession
// makes at once: the client hears the door's requests before any screen.
// Either thread may get there first (a flush of the transmit buffer);
// the question is asked, and the requests sent, once.
bool UsesTelnet() {
    std::call_once(TelnetChecked, [] {
        sock_init();
        LineIsSocket = Session.PortHandle != 0 && IsSocket(Handle());
        TelnetOn = LineIsSocket && !Session.RawSocket;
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

// ---- the relay: a socket pair, one end the program's handle, the other
// the relay thread's, which carries bytes between it and the caller.

int RelayNear = -1, RelayFar = -1;
std::atomic<bool> RelayRunning{false};
std::atomic<bool> RelayStopAsked{false};

bool MakeRelayPair() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return false;
    // Only the program's end goes to the program: were the far end
    // inherited too, closing it here would not drop the program's line.
    DosSetFHState(static_cast<HFILE>(pair[1]), OPEN_FLAGS_NOINHERIT);
    RelayNear = pair[0];
    RelayFar = pair[1];
    return true;
}

// Until the caller hangs up, the program's side ends, or the door asks it
// to stop. The program's line is closed for writing as the relay ends, so
// the program sees the call drop whichever way it ended.
VOID APIENTRY RelayThread(ULONG) {
    HFILE farEnd = static_cast<HFILE>(RelayFar);
    uint8_t data[1024], program[1024], escaped[2 * sizeof program];
    while (!RelayStopAsked.load()) {
        int ready[2] = {static_cast<int>(Handle()), RelayFar};
        int count = os2_select(ready, 2, 0, 0, 50);
        if (count < 0) break;
        if (count == 0) continue;
        if (ready[0] >= 0) {
            int got = TelnetReceive(data, sizeof data);
            if (got < 0) break;
            if (got > 0 && !WriteAll(farEnd, data, static_cast<ULONG>(got))) break;
        }
        if (ready[1] >= 0) {
            ULONG got = 0;
            if (DosRead(farEnd, program, sizeof program, &got) != NO_ERROR || got == 0) break;
            WriteAll(Handle(), escaped, static_cast<ULONG>(TelnetEscape(program, static_cast<int>(got), escaped)));
        }
    }
    RelayRunning.store(false);
}

void WaitForRelayEnd(int milliseconds) {
    for (int waited = 0; RelayRunning.load() && waited < milliseconds; waited += 5) DosSleep(5);
}

void CloseRelay() {
    if (RelayRunning.load()) {
        RelayStopAsked.store(true);
        WaitForRelayEnd(2000);
    }
    if (RelayNear >= 0) soclose(RelayNear);
    if (RelayFar >= 0 && !RelayRunning.load()) soclose(RelayFar);
    RelayNear = RelayFar = -1;
}

}  // namespace

int32_t PortProgramHandle() {
    if (Session.Local || !UsesTelnet()) return Session.PortHandle;
    if (RelayNear < 0 && !MakeRelayPair()) return Session.PortHandle;
    return RelayNear;
}

void PortRelayStart() {
    // The program reads the port in the mode the door found it in, and
    // no thread of the door reads it beside the program.
    LineGiveBack();
    if (RelayFar < 0 || RelayRunning.load()) return;
    TelnetProgramData(Telnet, true);
    RelayStopAsked.store(false);
    RelayRunning.store(true);
    TID thread = 0;
    if (DosCreateThread(&thread, RelayThread, 0, CREATE_READY | STACK_SPARSE, 65536) != NO_ERROR)
        RelayRunning.store(false);
}

void PortRelayStop() {
    if (RelayFar < 0) return;
    // The program has ended: with the door's copy of its end closed, the
    // far end reads to its end once the relay has passed on all the program
    // wrote (its last acknowledgement among it).
    soclose(RelayNear);
    RelayNear = -1;
    WaitForRelayEnd(2000);
    CloseRelay();
    TelnetProgramData(Telnet, false);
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
    // One DosWrite for the whole block; as with every write the door
    // makes, its outcome is not examined or retried.
    ULONG written = 0;
    DosWrite(Handle(), (PVOID)bytes, static_cast<ULONG>(count), &written);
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

void PortWaitInput(uint32_t milliseconds) {
    const bool line = !Session.Local && Session.PortHandle != 0;
    if (line && UsesTelnet() && KeysCount > 0) return;
    LinePause(milliseconds, line ? Handle() : 0, line && (UsesTelnet() || LineIsSocket));
}
