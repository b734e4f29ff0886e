// The seven port operations: the door's only channel to the caller,
// chosen at link time. Every build has them once, over the byte line of
// its back-end (port/port_line.cpp over port/line.h), the line opened
// from the SessionRecord's port fields: by record/caller_line.cpp in the
// builds with sockets (Win32, OS/2), by dos/caller_line_dos.cpp (the
// FOSSIL port's number) in the DOS build. Callers test Local first.
//
// PortWrite is the same in every build (port/transmit.cpp): it adds the
// text to the session's transmit buffer, and the buffer goes to the line
// in one block call of the back-end (PortSend), whole and in order,
// whenever the door could be waiting for the caller: before every read or
// ready test of the port, every wait or delay, every program run, the
// reaction to a lost carrier, PortClose and every way out of the process,
// and when it is full. A screen thus costs one system call instead of one
// per text piece and colour change.
#pragma once
#include "base/text.h"

bool PortOpen();
void PortClose();
void PortWrite(const Text& text);
void PortRead(uint8_t& key);
bool PortCharReady();
bool PortCarrier();
// Whether the line tells of the caller's hang-up by itself (a socket's
// close or reset, which wakes the monitor), so that its carrier need not
// be asked on a timer while the door waits: false on a serial line.
bool PortTellsHangUp();
void PortSetDtr(bool on);

// The key wait's pause in the builds with a monitor thread: returns when
// the caller has sent something (unless Local), a key waits on the local
// keyboard, or milliseconds have passed, as soon as the platform can tell.
// It may return early; the key wait simply looks again. (The DOS build's
// pause is its time-slice release.)
void PortWaitInput(uint32_t milliseconds);
// Ends a pause under way on another thread now, or the next one to start
// at once: the thread that ends the process needs the pause over, and a
// pause lasts until input or the key wait's next limit. Safe from any
// thread.
void PortWaitCut();
// The key wait has returned: a read mode or time-out its pauses set on the
// line (once, at the first pause, for the rest of the wait) goes back to
// the line's own, unless the back-end keeps it until the line is handed
// over (the Win32 build's port reader, the OS/2 build's line watcher).
// PortRelayStart and PortClose put it back in any case, after a read of
// the line that a pause left under way has ended, so a receive program,
// the exit and the next door find the line as it was, and no read of the
// door's is under way then.
void PortWaitEnd();

// Sends what the transmit buffer holds; nothing when it is empty. Safe
// from either thread: the buffer keeps the order the writes were made in.
void PortFlush();

// The back-end's block write: all count bytes to the line, in order, with
// as few calls of the platform as it allows (one WriteFile, one DosWrite,
// the FOSSIL block write). Failures are not reported, as with PortWrite.
// It is bounded: bytes the line does not take within their time at the
// line's rate plus a few seconds (a caller who stopped reading, a frozen
// client, a full pty) are given up, and the line counts as gone from then
// on: PortCarrier reports no carrier, and later sends return at once. So
// the session monitor's end never waits long on a thread inside a send,
// and PortCarrier, which the monitor asks while the main thread may be in
// a send, must not wait for that send either.
void PortSend(const char* bytes, int count);

// A program run for the caller (the receive program) talks on the handle
// PortProgramHandle gives, in place of "%h": the port's own handle, the
// FOSSIL port number in the DOS build, or, on a telnet connection, the
// near end of a connected pair that the door relays between the program
// and the caller, undoing and redoing telnet's escaping as it goes.
// PortRelayStart runs just before the program, ahead of the flush of the
// door's last screen (which tells the caller to send), and PortRelayStop
// just after; the relay also ends when the caller hangs up, and PortClose
// ends it. Where nothing is relayed they do nothing; unlike the seven, these
// three may be called in local mode.
int32_t PortProgramHandle();
void PortRelayStart();
void PortRelayStop();

// A back-end with a transmit queue of its own (the FOSSIL driver's) also
// offers these: wait until everything queued has been sent, or throw the
// queued output away. The DOS build's shutdown is their one caller.
void PortFlushOutput();
void PortPurgeOutput();
