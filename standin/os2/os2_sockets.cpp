// OS/2's socket calls over POSIX sockets. A socket is a POSIX descriptor,
// as an HFILE is, so the file calls work on it the way OS/2's do.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

constexpr int SocketNotSocket = 10038;
thread_local int LastError = 0;

bool IsSocket(int s) {
    struct stat st;
    return fstat(s, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

extern "C" int sock_init(void) { return 0; }

int soclose(int s) {
    if (!IsSocket(s)) {
        LastError = SocketNotSocket;
        return -1;
    }
    return close(s) == 0 ? 0 : -1;
}

int sock_errno(void) { return LastError; }

int os2_select(int* s, int noreads, int nowrites, int noexcepts, long timeout) {
    int total = noreads + nowrites + noexcepts;
    std::vector<pollfd> polled(static_cast<size_t>(total));
    for (int i = 0; i < total; ++i) {
        if (!IsSocket(s[i])) {
            LastError = SocketNotSocket;
            return -1;
        }
        short events = i < noreads ? POLLIN : i < noreads + nowrites ? POLLOUT : POLLPRI;
        polled[static_cast<size_t>(i)] = {s[i], events, 0};
    }
    int ready;
    do {
        ready = poll(polled.data(), static_cast<nfds_t>(total), timeout < 0 ? -1 : static_cast<int>(timeout));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        LastError = errno;
        return -1;
    }
    int count = 0;
    for (int i = 0; i < total; ++i) {
        // A closed or failed connection reads as ready: the read finds it.
        if (polled[static_cast<size_t>(i)].revents)
            ++count;
        else
            s[i] = -1;
    }
    return count;
}
