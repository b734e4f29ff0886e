// The caller's line as the door holds it: which kind of handle the port
// is (a comm device, a socket a telnet front end passed, a pipe a parent
// passed), and the comm device's own rules: writes bounded in time, a
// device that has gone taken for a lost carrier, the bytes waiting.
#pragma once
#include <winsock2.h>
#include <windows.h>
#include <atomic>
#include <cstdint>

enum HandleKind : int32_t { KindUnknown, KindComm, KindSocket, KindPipe, KindOther };

HANDLE PortHandleValue();
inline SOCKET PortSocket() { return reinterpret_cast<SOCKET>(PortHandleValue()); }
inline bool Usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// Found once per handle value, from either thread; a comm device's write
// time-outs are set when it is first found (see line_win32.cpp).
HandleKind KindOf(HANDLE h);

// Errors that say the device itself has gone, as against a request the
// device does not support.
bool DeviceGone(DWORD error);
// Set once a call on the line failed because the device has gone: the
// carrier then counts as lost.
extern std::atomic<bool> LineGone;
// After a failed call on the comm line: GetLastError decides.
void NoteFailure();

// Bytes waiting in the driver of a comm device or a pipe; never waits.
bool LineBytesWaiting(HANDLE h, HandleKind kind);

// The comm line's time-outs as the door found them, back on the handle.
void RestoreLineTimeouts(HANDLE h);
