// The relay between a receive program and a telnet caller. It hears both
// sides all the time: what the caller sends waits in a bounded buffer
// while the program is not reading, and meanwhile the caller's socket is
// still watched, so a hang-up (an orderly close or a reset) ends the relay
// at once, whatever the program does. The monitor then finds the line
// gone and ends the call, the program with it.
#include "os2/relay_os2.h"

#include <atomic>

#include "os2.h"
#include "os2/caller_line.h"
#include "os2/line_watch.h"
#include "os2_tcpip.h"
#include "port/port.h"
#include "port/telnet.h"
#include "record/session.h"

namespace {

// Large blocks, so a fast line stays at its speed; small enough that a
// socket ready for writing takes one without waiting.
constexpr int Block = 16384;
// How often the relay looks at the stop request and, while the program
// is not reading, at the caller's socket for a hang-up.
constexpr long PassMs = 50;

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

// The caller has hung up (or the connection failed) while the relay holds
// bytes for the program and does not read the caller: a look that takes
// nothing from the socket.
bool CallerHungUp(int caller) {
    int ready[1] = {caller};
    if (os2_select(ready, 1, 0, 0, 0) <= 0) return false;
    char byte;
    return recv(caller, &byte, 1, MSG_PEEK) <= 0;
}

// Bytes for the program, decoded from the caller's stream, kept until the
// program's end takes them.
struct Pending {
    uint8_t Bytes[Block];
    int From = 0, Count = 0;
};

// Until the caller hangs up, the program's side ends, or the door asks it
// to stop.
VOID APIENTRY RelayThread(ULONG) {
    static Pending toProgram;
    static uint8_t program[Block], escaped[2 * Block];
    toProgram.From = toProgram.Count = 0;
    const int caller = static_cast<int>(CallerHandle());
    const int farEnd = RelayFar;
    bool callerGone = false;
    while (!RelayStopAsked.load()) {
        // Reads from the caller only into an empty buffer; the program's
        // output always, and its end for writing while bytes wait for it.
        int socks[3];
        int reads = 0, writes = 0;
        const bool reading = toProgram.Count == 0;
        if (reading) socks[reads++] = caller;
        socks[reads++] = farEnd;
        if (!reading) socks[reads + writes++] = farEnd;
        const int count = os2_select(socks, reads, writes, 0, PassMs);
        if (count < 0) break;
        int at = 0;
        if (reading && socks[at++] >= 0) {
            const int got = CallerReceive(toProgram.Bytes, Block);
            if (got < 0) {
                callerGone = true;
                break;
            }
            toProgram.From = 0;
            toProgram.Count = got;
        }
        if (socks[at++] >= 0) {
            const int got = recv(farEnd, reinterpret_cast<char*>(program), Block, 0);
            if (got <= 0) break;  // the program's side has ended
            if (!CallerSend(escaped, static_cast<ULONG>(TelnetEscape(program, got, escaped)))) {
                callerGone = true;
                break;
            }
        }
        if (writes > 0 && socks[at] >= 0) {
            const int sent = send(farEnd, reinterpret_cast<char*>(toProgram.Bytes + toProgram.From), toProgram.Count, 0);
            if (sent < 0) break;
            toProgram.From += sent;
            toProgram.Count -= sent;
        }
        if (toProgram.Count > 0 && CallerHungUp(caller)) {
            callerGone = true;
            break;
        }
    }
    // The monitor's next look finds the call over, however the socket
    // reports it.
    if (callerGone) MarkCallerLineGone();
    RelayRunning.store(false);
}

void WaitForRelayEnd(int milliseconds) {
    for (int waited = 0; RelayRunning.load() && waited < milliseconds; waited += 5) DosSleep(5);
}

// The caller's own socket stays out of the program's hands while it runs:
// the program's line is the relay's end, and only the relay may write
// the telnet stream.
void KeepCallerFromProgram(bool keep) { DosSetFHState(CallerHandle(), keep ? OPEN_FLAGS_NOINHERIT : 0); }

}  // namespace

void CloseRelay() {
    if (RelayRunning.load()) {
        RelayStopAsked.store(true);
        WaitForRelayEnd(2000);
    }
    if (RelayNear >= 0) soclose(RelayNear);
    if (RelayFar >= 0 && !RelayRunning.load()) soclose(RelayFar);
    RelayNear = RelayFar = -1;
}

int32_t PortProgramHandle() {
    if (Session.Local || !CallerUsesTelnet()) return Session.PortHandle;
    if (RelayNear < 0 && !MakeRelayPair()) return Session.PortHandle;
    return RelayNear;
}

void PortRelayStart() {
    // The program reads the port in the mode the door found it in, and
    // no thread of the door reads it beside the program.
    LineGiveBack();
    CallerLineHandOver(true);
    // Whether or not the program was told a handle, a telnet caller's
    // socket is not its to write on.
    if (!Session.Local && CallerUsesTelnet()) KeepCallerFromProgram(true);
    if (RelayFar < 0 || RelayRunning.load()) return;
    TelnetProgramData(CallerTelnet(), true);
    RelayStopAsked.store(false);
    RelayRunning.store(true);
    TID thread = 0;
    if (DosCreateThread(&thread, RelayThread, 0, CREATE_READY | STACK_SPARSE, 65536) != NO_ERROR)
        RelayRunning.store(false);
}

void PortRelayStop() {
    CallerLineHandOver(false);
    if (!Session.Local && CallerUsesTelnet()) KeepCallerFromProgram(false);
    if (RelayFar < 0) return;
    // The program has ended: with the door's copy of its end closed, the
    // far end reads to its end once the relay has passed on all the program
    // wrote (its last acknowledgement among it).
    soclose(RelayNear);
    RelayNear = -1;
    WaitForRelayEnd(2000);
    CloseRelay();
    TelnetProgramData(CallerTelnet(), false);
}
