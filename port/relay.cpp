// The upload relay (port/relay.h).
#include "port/relay.h"

#include <atomic>

#include "platform/system.h"
#include "port/telnet.h"
#include "port/telnet_line.h"

namespace {

ByteLine NearEnd, FarEnd;
bool PairMade = false;
ByteLine* Caller = nullptr;
std::atomic<bool> RelayRunning{false};
std::atomic<bool> RelayStopAsked{false};

// The caller's bytes on their way to the program, decoded, and the
// program's on their way to the caller, escaped: one block each way, so
// that a side that takes nothing holds up at most this much, and each
// read and write moves as much as the other side has given. Static: the
// relay thread's stack is small.
constexpr int RelayBlock = TelnetReceiveMax;
uint8_t ToProgram[RelayBlock];
uint8_t FromProgram[RelayBlock];
uint8_t ToCaller[2 * RelayBlock];

// How long the relay waits before it looks again at the caller's close and
// the door's stop, when nothing else can wake it: while the program's side
// is full (the caller's line is then not read, so its end is not seen by
// a read) and while idle. A program that takes bytes slowly has its
// caller's hang-up looked for as often.
constexpr uint32_t FullWaitMs = 50;
constexpr uint32_t IdleWaitMs = 250;

// Until the caller hangs up, the program's side ends, or the door asks it
// to stop. Reads from the caller only into an empty buffer, the program's
// output always. Every call is a system call or more, and a block moves
// with as few as the lines allow: one wait, then the read of what it
// found and the write of it.
void RelayThread() {
    ByteLine& caller = *Caller;
    LineHangUpWatch(caller, true);
    int toProgramFrom = 0, toProgramCount = 0;
    bool callerGone = false;
    uint64_t lookedForHangUp = 0;
    while (!RelayStopAsked.load()) {
        const bool holding = toProgramCount > 0;
        bool readCaller = !holding, readProgram = true, writeProgram = holding;
        const int ready =
            LineWaitPair(caller, readCaller, FarEnd, readProgram, writeProgram, holding ? FullWaitMs : IdleWaitMs);
        if (ready < 0) break;
        // A relay that reads the caller finds the hang-up by that read.
        if (holding) {
            const uint64_t now = SystemMilliseconds();
            if (ready == 0 || now - lookedForHangUp >= FullWaitMs) {
                lookedForHangUp = now;
                if (LineHungUp(caller)) {
                    callerGone = true;
                    break;
                }
            }
        }
        if (readCaller) {
            const int got = TelnetLineReceive(caller, ToProgram, RelayBlock);
            if (got < 0) {
                callerGone = true;
                break;
            }
            toProgramFrom = 0;
            toProgramCount = got;
        }
        if (toProgramCount > 0) {
            const int sent = LineWriteSome(FarEnd, ToProgram + toProgramFrom, toProgramCount);
            if (sent < 0) break;
            toProgramFrom += sent;
            toProgramCount -= sent;
        }
        if (readProgram) {
            const int got = LineRead(FarEnd, FromProgram, RelayBlock, 0);
            if (got < 0) break;  // the program's side has ended
            if (got > 0 && !LineWrite(caller, ToCaller, TelnetEscape(FromProgram, got, ToCaller))) {
                callerGone = true;
                break;
            }
        }
    }
    LineShutDown(FarEnd);
    LineHangUpWatch(caller, false);
    // The monitor's next look finds the call over, however the line
    // reports it.
    if (callerGone) LineMarkGone(caller);
    RelayRunning.store(false);
}

void WaitForRelayEnd(int milliseconds) {
    for (int waited = 0; RelayRunning.load() && waited < milliseconds; waited += 5) SystemSleep(5);
}

}  // namespace

intptr_t RelayProgramEnd() {
    if (!PairMade) PairMade = LinePairOpen(NearEnd, FarEnd);
    return PairMade ? LineProgramHandle(NearEnd) : -1;
}

void RelayStart(ByteLine& caller) {
    if (!PairMade || RelayRunning.load()) return;
    TelnetProgramRuns(true);
    Caller = &caller;
    RelayStopAsked.store(false);
    RelayRunning.store(true);
    if (!SystemStartThread(RelayThread, 65536)) RelayRunning.store(false);
}

void RelayClose() {
    if (RelayRunning.load()) {
        RelayStopAsked.store(true);
        WaitForRelayEnd(2000);
    }
    if (!PairMade) return;
    LineClose(NearEnd);
    if (!RelayRunning.load()) LineClose(FarEnd);
    PairMade = false;
}

void RelayStop() {
    if (!PairMade) return;
    // The program has ended: with the door's copy of its end closed, the
    // far end reads to its end once the relay has passed on all the program
    // wrote (its last acknowledgement among it).
    LineClose(NearEnd);
    WaitForRelayEnd(2000);
    RelayClose();
    TelnetProgramRuns(false);
}
