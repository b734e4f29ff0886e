// Telnet on the caller's socket (win32/telnet_win32.h).
#include "win32/telnet_win32.h"
#include <mutex>
#include "port/telnet.h"
#include "record/session.h"
#include "win32/line_win32.h"
#include "win32/socket_win32.h"

namespace {

TelnetState Telnet;
std::once_flag TelnetChecked;
bool TelnetOn = false;

// Decoded keys not yet taken by PortRead.
uint8_t Keys[4096];
int KeysFrom = 0, KeysCount = 0;

}  // namespace

// Either thread may get there first (a flush of the transmit buffer);
// the question is asked, and the requests sent, once.
bool UsesTelnet() {
    std::call_once(TelnetChecked, [] {
        HANDLE h = PortHandleValue();
        TelnetOn = Usable(h) && !Session.RawSocket && KindOf(h) == KindSocket;
        if (TelnetOn) {
            uint8_t opening[15];
            SocketSendAll(PortSocket(), opening, TelnetStart(Telnet, opening));
        }
    });
    return TelnetOn;
}

// One reader at a time: the main thread, or the relay thread while the
// main thread waits for the program. The buffers are too large for the
// relay thread's stack.
int TelnetReceive(SOCKET s, uint8_t* data, int size) {
    static uint8_t in[TelnetReceiveMax];
    static uint8_t reply[3 * sizeof in + 3];
    if (size > static_cast<int>(sizeof in)) size = sizeof in;
    int got = SocketReceiveSome(s, in, size);
    if (got <= 0) return -1;
    int dataCount, replyCount;
    TelnetInput(Telnet, in, got, data, dataCount, reply, replyCount);
    if (replyCount > 0) SocketSendAll(s, reply, replyCount);
    return dataCount;
}

// A line that has gone has no more keys: the monitor ends the call.
bool TelnetKeysReady() {
    if (KeysCount > 0) return true;
    if (SocketLost.load()) return false;
    SOCKET s = PortSocket();
    u_long waiting = 0;
    if (!SocketWaiting(s, waiting) || waiting == 0) return false;
    int size = waiting < sizeof Keys ? static_cast<int>(waiting) : static_cast<int>(sizeof Keys);
    int got = TelnetReceive(s, Keys, size);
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

// Escaped a block at a time into one buffer: PortSend has one caller at a
// time (the transmit buffer holds its lock), and the monitor thread's
// stack is too small for it.
constexpr int TelnetBlock = 8192;
void TelnetWrite(const uint8_t* bytes, int count) {
    static uint8_t escaped[2 * TelnetBlock];
    while (count > 0) {
        const int n = count < TelnetBlock ? count : TelnetBlock;
        SocketSendAll(PortSocket(), escaped, TelnetEscape(bytes, n, escaped));
        bytes += n;
        count -= n;
    }
}

void TelnetProgramRuns(bool running) { TelnetProgramData(Telnet, running); }
