// A socket as the door's line: the caller's connection a telnet front end
// handed over, and the relay's ends. All through Winsock loaded at run
// time (win32/winsock_win32.h).
//
// Under Wine (8.0) a socket handle a process inherited, as the door's
// caller socket is, takes recv, select, ioctlsocket, setsockopt and
// WSAIoctl, but send, WSASend, sendto, getsockopt and getpeername fail on
// it with WSAENOTSOCK; WriteFile and ReadFile work. And WriteFile on a
// socket blocks until all its bytes are taken, whatever the socket's
// non-blocking mode or SO_SNDTIMEO say. So the caller's socket is written
// with WriteFile, and a write is bounded by waiting in select until the
// socket takes bytes, a block at a time.
#pragma once
#include <winsock2.h>
#include <windows.h>
#include <atomic>
#include <cstdint>

// FIONREAD on the handle: false when it is no socket (or there is no
// Winsock to ask), which is how a socket is told from a pipe.
bool SocketWaiting(SOCKET s, u_long& waiting);
// False once the peer has closed or the connection has failed, or the
// caller's socket is known to be gone (SocketLost). Never waits.
bool SocketConnected(SOCKET s);

// Set once the caller's socket has gone: a send that could not go out
// within its time, a failed send, the caller's close or a reset seen by
// the key wait's pause or the relay. The carrier is then lost.
extern std::atomic<bool> SocketLost;
// The caller's socket has gone (closed, reset, or taking nothing in its
// time): SocketLost is set, and the monitor hears of it at once rather
// than at its next look at the line.
void MarkSocketLost();

// All count bytes to the caller's socket, in order, each block of them
// within the time it needs at the line's rate plus a few seconds; false
// (and the socket lost) when they could not go out.
bool SocketSendAll(SOCKET s, const uint8_t* bytes, int count);
// What has come, at most size bytes, waiting for the first: the count,
// 0 at the peer's close, -1 on a failure.
int SocketReceiveSome(SOCKET s, uint8_t* bytes, int size);

// TCP keep-alive on the caller's socket, so that a peer that vanished
// without a close (see socket_win32.cpp for the intervals) is a lost
// carrier within about a minute.
void SocketKeepAlive(SOCKET s);

// The key wait's pause on the caller's socket: an event signalled when
// it has data or has closed, while selected.
HANDLE SocketEvent();
bool SocketSelectForPause(SOCKET s);
// After the pause: the selection undone, the socket blocking again; a
// close the pause was told of marks the socket lost.
void SocketUnselect(SOCKET s);
// The caller's close or a reset among the events recorded for s since the
// last call (the events' record is cleared, and event reset).
bool SocketClosedEvent(SOCKET s, HANDLE event);

// What select left in the set: the sockets that are ready. (FD_ISSET
// would call into Winsock, which is loaded only when needed.)
bool InSet(const fd_set& set, SOCKET s);
