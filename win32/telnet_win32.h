// Telnet on the caller's socket (port/telnet.h's state machine), for the
// main thread's key input and output and, while a program runs, for the
// relay thread.
#pragma once
#include <winsock2.h>
#include <cstdint>

// Decided at the first port operation on the handle, which OpenSession
// makes at once: the door's requests go out then, once.
bool UsesTelnet();
// Reads what the caller has sent, at most size bytes, and decodes it: the
// caller's data into data, the answers the door owes sent at once. The
// count of data bytes; -1 when the connection has ended. Reads at most
// TelnetReceiveMax bytes: the relay's block. Under Wine every read is a
// trip through its server, and a ZMODEM upload of 30 MB took about twice
// as long through the relay as on the raw socket with 64 KB reads, as
// long with 512 KB.
constexpr int TelnetReceiveMax = 524288;
int TelnetReceive(SOCKET s, uint8_t* data, int size);
// Decoded keys held, or read now from what waits on the socket.
bool TelnetKeysReady();
bool TelnetKeysHeld();
// The next decoded key; false when none is held.
bool TelnetTakeKey(uint8_t& key);
// The door's output to the caller, escaped.
void TelnetWrite(const uint8_t* bytes, int count);
// While a program runs its bytes are data to the caller's side as well.
void TelnetProgramRuns(bool running);
