// Winsock, loaded when a handle first has to be asked whether it is a
// socket: a door on a COM port never needs it, and a system without it
// still runs the door on its comm lines and pipes.
#pragma once
#include <winsock2.h>
#include <windows.h>

struct WinsockCalls {
    decltype(&ioctlsocket) IoctlSocket = nullptr;
    decltype(&select) Select = nullptr;
    decltype(&recv) Recv = nullptr;
    decltype(&closesocket) CloseSocket = nullptr;
    decltype(&WSAGetLastError) LastError = nullptr;
    // For the relay's loopback pair.
    decltype(&WSASocketA) Socket = nullptr;
    decltype(&bind) Bind = nullptr;
    decltype(&listen) Listen = nullptr;
    decltype(&getsockname) GetSockName = nullptr;
    decltype(&connect) Connect = nullptr;
    decltype(&accept) Accept = nullptr;
    decltype(&shutdown) Shutdown = nullptr;
    decltype(&send) Send = nullptr;
    // For the key wait's pause and the relay's watch on the caller's
    // socket.
    decltype(&WSAEventSelect) EventSelect = nullptr;
    decltype(&WSAEnumNetworkEvents) EnumNetworkEvents = nullptr;
    // For keep-alive on the caller's socket.
    decltype(&setsockopt) SetSockOpt = nullptr;
    decltype(&WSAIoctl) Ioctl = nullptr;
};

// Loaded and started at the first use, once; every member null when
// Winsock is not there or does not start. Safe from any thread.
const WinsockCalls& Winsock();
