// A socket as the door's line: the caller's connection a telnet front end
// handed over, and the relay's ends. All through Winsock loaded at run
// time (win32/winsock_win32.h).
#pragma once
#include <winsock2.h>
#include <windows.h>
#include <cstdint>

// FIONREAD on the handle: false when it is no socket (or there is no
// Winsock to ask), which is how a socket is told from a pipe.
bool SocketWaiting(SOCKET s, u_long& waiting);
// False once the peer has closed or the connection has failed. Never
// waits.
bool SocketConnected(SOCKET s);
// All count bytes, in order; false when the connection failed.
bool SocketSendAll(SOCKET s, const uint8_t* bytes, int count);
// What has come, at most size bytes, waiting for the first: the count,
// 0 at the peer's close, -1 on a failure.
int SocketReceiveSome(SOCKET s, uint8_t* bytes, int size);

// The key wait's pause on the caller's socket: an event signalled when
// it has data or has closed, while selected.
HANDLE SocketEvent();
bool SocketSelectForPause(SOCKET s);
void SocketUnselect(SOCKET s);

// What select left in the set: the sockets that are ready. (FD_ISSET
// would call into Winsock, which is loaded only when needed.)
bool InSet(const fd_set& set, SOCKET s);
