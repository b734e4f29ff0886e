// A socket as a byte line (port/line.h): the caller's connection a telnet
// front end handed over, and the relay's ends. All through Winsock loaded
// at run time (win32/winsock_win32.h).
//
// Under Wine (8.0) a socket handle a process inherited, as the door's
// caller socket is, takes recv, select, ioctlsocket, setsockopt and
// WSAIoctl, but send, WSASend, sendto, getsockopt and getpeername fail on
// it with WSAENOTSOCK; WriteFile and ReadFile work. And WriteFile on a
// socket blocks until all its bytes are taken, whatever the socket's
// non-blocking mode or SO_SNDTIMEO say. So a line's socket is written
// with WriteFile, and a write is bounded by waiting in select until the
// socket takes bytes, a block at a time.
#pragma once
#include <winsock2.h>
#include <windows.h>
#include <cstdint>
#include "port/line.h"

// FIONREAD on the handle: false when it is no socket (or there is no
// Winsock to ask), which is how a socket is told from a pipe.
bool SocketWaiting(SOCKET s, u_long& waiting);
// False once the peer has closed or the connection has failed, or the
// line is known to be gone. Never waits.
bool SocketConnected(ByteLine& line);

// All count bytes, in order, each block of them within the time it needs
// at the line's rate plus a few seconds; false (and the line gone) when
// they could not go out.
bool SocketSendAll(ByteLine& line, const uint8_t* bytes, int count);
// LineRead on a socket.
int SocketRead(ByteLine& line, uint8_t* bytes, int size, uint32_t milliseconds);

// TCP keep-alive, so that a peer that vanished without a close (see
// socket_win32.cpp for the intervals) is a lost carrier within about a
// minute.
void SocketKeepAlive(SOCKET s);

// The key wait's event on the socket: signalled when it has data or has
// closed, while selected. Made once.
HANDLE SocketEvent();
bool SocketSelectForPause(ByteLine& line);
// After the pause: the selection undone, the socket blocking again; a
// close the pause was told of marks the line gone.
void SocketUnselect(ByteLine& line);
