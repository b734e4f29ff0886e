// One write loop for everything the stand-ins send to a descriptor: the
// screen on the terminal, a line's transmit queue, a file.
#pragma once
#include <cstddef>

namespace HostIo {

// Writes all count bytes: a descriptor that takes no more for now is waited
// on, an interrupted write goes on. On a socket whose peer has gone the
// write fails (EPIPE) rather than raising SIGPIPE, as a line that has gone
// fails a write on a PC. 0, or the errno that stopped it; done: how many
// bytes were written.
//
// stallMs >= 0 bounds the wait as a serial driver's write time-out does:
// when the descriptor takes no byte for that long, the write gives up
// with ETIMEDOUT (a line whose far end stopped reading: a frozen client, a
// full pty). Each byte that goes out starts the time again, so a slow line
// that moves is never cut. A terminal is written through a non-blocking
// twin description of its own, so the wait can end without changing the
// description others share (the BBS's, a receive program's). stallMs < 0
// waits as long as it takes.
int WriteAll(int fd, const void* bytes, size_t count, bool socket, size_t& done, int stallMs = -1);

// Writes what the descriptor takes at once, without waiting for room: a
// terminal through its twin (PrepareTwin), a socket without blocking.
// false, with nothing written, when the descriptor cannot be written
// without the risk of waiting (a terminal with no twin, any other kind).
// Otherwise done says how much was taken (less than count once the
// descriptor is full) and error is 0 or the errno that stopped it.
bool WriteNow(int fd, const void* bytes, size_t count, bool socket, size_t& done, int& error);

// Makes the non-blocking twin of a terminal descriptor that bounded
// writes go through (nothing for any other kind); called on the thread
// that hands the descriptor its bytes, so a thread that writes them out
// later touches only the twin.
void PrepareTwin(int fd);
// The descriptor is closed or reused: its twin goes with it.
void ForgetTwin(int fd);

}  // namespace HostIo
