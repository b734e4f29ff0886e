#include "standin/posix/stop_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace StopSignals {
namespace {

std::once_flag taken;
int wakeRead = -1;
std::atomic<int> wakeWrite{-1};
void (*stopProc)(int) = nullptr;

void OnStopSignal(int sig) {
    const int saved = errno;
    const char byte = static_cast<char>(sig);
    const int fd = wakeWrite.load();
    if (fd >= 0 && write(fd, &byte, 1) < 0) {
        // A pipe full of stops: the ones already in it will do.
    }
    errno = saved;
}

void Deliver() {
    for (;;) {
        char byte;
        const ssize_t n = read(wakeRead, &byte, 1);
        if (n == 1) stopProc(static_cast<unsigned char>(byte));
        else if (n < 0 && errno == EINTR) continue;
        else return;
    }
}

}  // namespace

void Take(void (*onStop)(int signal)) {
    std::call_once(taken, [onStop] {
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
        wakeRead = pipeEnds[0];
        wakeWrite.store(pipeEnds[1]);
        stopProc = onStop;
        std::thread(Deliver).detach();
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int sig : {SIGTERM, SIGHUP}) {
            struct sigaction old {};
            sigaction(sig, nullptr, &old);
            if (old.sa_handler == SIG_IGN) continue;  // started under nohup: stays ignored
            sigaction(sig, &sa, nullptr);
        }
    });
}

}  // namespace StopSignals
