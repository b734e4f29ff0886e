// Whether a handle the door was given by number (with /H, or on the
// handle line of DOOR32.SYS) is one the process holds open: a COM port, a
// socket, a pty or another device the BBS passed on. The door takes such a
// handle unchanged, without an open of its own that could fail, so a
// mistyped or stale number would otherwise run the call on nothing. One
// version per build with a handle to check, chosen at link time: the
// platform's own handle query (win32/, os2/); the DOS build has no /H.
#pragma once
#include <cstdint>

bool PortHandleIsOpen(int32_t handle);
