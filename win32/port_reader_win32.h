// The caller's comm line or pipe, read by a thread of its own so that the
// key wait's pause can wait on the line and the console's input handle
// together: the handle the door has is synchronous (a COM port it opened,
// or a handle the BBS passed with /H, which it cannot reopen: a COM port
// is exclusive), so no read of it can be joined to another wait. Once
// armed, the reader takes the caller's next byte as it comes and keeps it
// for the line's next read (win32/line_win32.cpp); the main thread then
// never reads the line itself, so the bytes keep their order. Disarmed, no read of the
// reader's is under way and the line has its own read time-outs again.
#pragma once
#include <windows.h>
#include <cstdint>

// Arms the reader on h (comm: a COM device with its time-outs; otherwise
// a pipe), at every pause: after the door took a byte, the reader reads
// again from the next pause on. False when there is none to arm: its
// thread or event could not be made, the line took no read time-outs, or
// a read failed (see PortReaderFailure).
bool PortReaderArm(HANDLE h, bool comm);
bool PortReaderArmed();
// Auto-reset; signalled when the reader has taken a byte, or stopped on
// a failed read.
HANDLE PortReaderEvent();
bool PortReaderHasByte();
// The byte the reader took, which comes before any still on the line;
// false when it holds none. The reader reads again at the next pause.
bool PortReaderTake(uint8_t& byte);
// Waits for the byte the reader's first read since the last take brings:
// true when it brought one, false once that read has ended with none (or
// the reader is not armed). For bytes known to wait in the driver.
bool PortReaderAwaitNext();
// Returns once no read of the reader's is under way; the line's own read
// time-outs are back. A byte it took is kept for the door's next read.
void PortReaderDisarm();
// The error that stopped the reader, or 0.
DWORD PortReaderFailure();

// Another call on the line: while a guard is held the reader starts no
// read. With cancel, the read under way is asked to end, so that a call
// on a synchronous handle (which Windows queues behind it) need not wait
// for its time-out; a pipe's read, which has no time-out, is always ended
// first. (Under Wine a comm read cannot be cancelled and runs to its time-
// out, but there calls on the handle do not queue behind it.)
struct PortReaderGuard {
    explicit PortReaderGuard(bool cancel);
    ~PortReaderGuard();
    PortReaderGuard(const PortReaderGuard&) = delete;
    PortReaderGuard& operator=(const PortReaderGuard&) = delete;
};
