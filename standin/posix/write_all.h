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
int WriteAll(int fd, const void* bytes, size_t count, bool socket, size_t& done);

}  // namespace HostIo
