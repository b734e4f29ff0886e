// Telnet on the caller's line (port/telnet_line.h).
#include "port/telnet_line.h"

#include <atomic>
#include <mutex>

#include "port/telnet.h"

namespace {

TelnetState Telnet;
bool TelnetOn = false;
ByteLine* Opened = nullptr;
// The door's requests have gone out on the line (once a line: a new line
// sends its own).
std::mutex Opening;
std::atomic<bool> OpeningSent{false};

// Decoded keys not yet taken by the door's key input.
uint8_t Keys[4096];
int KeysFrom = 0, KeysCount = 0;

}  // namespace

void TelnetLineStart(ByteLine& line, bool raw) {
    std::lock_guard<std::mutex> hold(Opening);
    TelnetOn = line.Kind == LineSocket && !raw;
    Opened = &line;
    OpeningSent.store(false);
    KeysFrom = KeysCount = 0;
}

// Either thread may ask first; the other waits until the requests have
// gone, so nothing of the door's goes before them.
bool TelnetLineOn() {
    if (!TelnetOn || OpeningSent.load()) return TelnetOn;
    std::lock_guard<std::mutex> hold(Opening);
    if (!OpeningSent.load()) {
        uint8_t opening[15];
        LineWrite(*Opened, opening, TelnetStart(Telnet, opening));
        OpeningSent.store(true);
    }
    return TelnetOn;
}

// Decoded where it was read. The answers' buffer is too large for the
// relay thread's stack.
int TelnetLineReceive(ByteLine& line, uint8_t* data, int size) {
    static uint8_t reply[3 * TelnetReceiveMax + 3];
    if (size > TelnetReceiveMax) size = TelnetReceiveMax;
    const int got = LineRead(line, data, size, 0);
    if (got <= 0) return got;
    int dataCount, replyCount;
    TelnetInput(Telnet, data, got, data, dataCount, reply, replyCount);
    if (replyCount > 0) LineWrite(line, reply, replyCount);
    return dataCount;
}

// A line that has gone has no more keys: the monitor ends the call.
bool TelnetKeysReady(ByteLine& line) {
    if (KeysCount > 0) return true;
    if (line.Gone.load()) return false;
    const int waiting = LineWaiting(line);
    if (waiting <= 0) return false;
    const int got = TelnetLineReceive(line, Keys, waiting < static_cast<int>(sizeof Keys) ? waiting : sizeof Keys);
    KeysFrom = 0;
    KeysCount = got > 0 ? got : 0;
    return KeysCount > 0;
}

bool TelnetKeysHeld() { return KeysCount > 0; }

bool TelnetTakeKey(uint8_t& key) {
    if (KeysCount == 0) return false;
    key = Keys[KeysFrom++];
    --KeysCount;
    return true;
}

// Escaped a block at a time into one buffer: the transmit buffer holds its
// lock around its one caller, and the monitor thread's stack is too small
// for it.
bool TelnetLineSend(ByteLine& line, const uint8_t* bytes, int count) {
    constexpr int Block = 8192;
    static uint8_t escaped[2 * Block];
    while (count > 0) {
        const int n = count < Block ? count : Block;
        if (!LineWrite(line, escaped, TelnetEscape(bytes, n, escaped))) return false;
        bytes += n;
        count -= n;
    }
    return true;
}

void TelnetProgramRuns(bool running) { TelnetProgramData(Telnet, running); }
