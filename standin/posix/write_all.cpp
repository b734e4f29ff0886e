#include "standin/posix/write_all.h"

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int HostIo::WriteAll(int fd, const void* bytes, size_t count, bool socket, size_t& done) {
    const char* p = static_cast<const char*>(bytes);
    done = 0;
    while (done < count) {
        const ssize_t n = socket ? send(fd, p + done, count - done, MSG_NOSIGNAL)
                                 : write(fd, p + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == ENOTSOCK && socket) {
            socket = false;
        } else if (n < 0 && errno == EAGAIN) {
            struct pollfd w{fd, POLLOUT, 0};
            poll(&w, 1, 100);
        } else if (n == 0 || errno != EINTR) {
            return n == 0 ? EIO : errno;
        }
    }
    return 0;
}
