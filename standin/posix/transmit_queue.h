// The transmit queue of a serial driver, as both stand-ins' COM drivers
// keep one (the OS/2 device writes, the FOSSIL driver's transmit buffer):
// bytes written to a line (a serial device, a pty, a socket) are copied
// into the line's queue and the call returns, as a driver's buffer takes
// them. The queue reaches the line whole and in order before anything that
// could tell it had not: the driver drains a line before its reads, status
// calls, line changes and close, and every line before a sleep, a program
// started and the process's end (done here at exit and on a signal that
// ends it). As a driver starts sending when bytes come to an idle line, a
// write that finds the line's queue empty hands the line at once what it
// takes without waiting; what it does not take, and no call drains, is
// sent by a sender thread a few milliseconds later.
#pragma once
#include <cstddef>

namespace TransmitQueue {

// Queues count bytes for the line on fd (writing its full queue out first;
// bytes that could never fit are written at once). Returns 0, or the errno
// of an earlier write-out of this line's queue that failed: that failure
// is reported once, by this call, whose bytes are then not taken. taken:
// how many bytes were queued or written.
int Put(int fd, const void* bytes, size_t count, size_t& taken);
// The driver's write time-out for the line on fd: a write-out that finds
// the line taking no byte for that long gives up, its bytes are dropped,
// and the failure (ETIMEDOUT) comes back from the line's next Put. The
// line then counts as stalled: later write-outs wait no more until it
// takes bytes again. -1 (the start value): no limit.
void SetStallTimeout(int fd, int milliseconds);
// Writes the line's queue out; every line's queue.
void Drain(int fd);
void DrainAll();
// Drops what the line's queue holds (the driver's purge of its output).
void Discard(int fd);
// The descriptor is closed or opened anew: its queue, and the failure it
// kept, are forgotten. Drain it first to keep its bytes.
void Forget(int fd);

// Whether the driver sends in the background: at once on an idle line and
// by the sender thread (on unless a test turns it off to see which calls
// drain the queues).
void SetBackgroundSending(bool on);

}  // namespace TransmitQueue
