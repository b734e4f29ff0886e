// Closing and writing the rig's own descriptors.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "rig/process_state.h"

namespace harness {

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// The time limit holds only for a non-blocking fd: on a blocking one write itself waits, and the
// deadline is not looked at meanwhile.
bool WriteAll(int fd, std::string_view bytes, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(size_t(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        // What poll returns does not matter: the next write shows whether the descriptor takes
        // bytes or has failed.
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, int(left.count()));
    }
    return true;
}

}  // namespace harness
