#include "standin/posix/stop_signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace StopSignals {
namespace {

std::once_flag taken;
void (*stopProc)(int) = nullptr;
sigset_t stops;
// A stop that reached a thread which does not hold the signals back: its
// handler leaves the number here for the delivering thread.
std::atomic<int> caught{0};

void OnStopSignal(int sig) { caught.store(sig); }

// Waits for the signals themselves (held back in every thread started
// after the first one held them), and looks at what a handler caught now
// and then.
void Deliver() {
    for (;;) {
        const timespec pass = {0, 100 * 1000 * 1000};
        const int sig = sigtimedwait(&stops, nullptr, &pass);
        if (sig > 0) stopProc(sig);
        const int other = caught.exchange(0);
        if (other > 0) stopProc(other);
    }
}

}  // namespace

void Take(void (*onStop)(int signal)) {
    std::call_once(taken, [onStop] {
        stopProc = onStop;
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigemptyset(&stops);
        for (int sig : {SIGTERM, SIGHUP}) {
            struct sigaction old {};
            sigaction(sig, nullptr, &old);
            if (old.sa_handler == SIG_IGN) continue;  // started under nohup: stays ignored
            sigaction(sig, &sa, nullptr);
            sigaddset(&stops, sig);
        }
        // Held back in this thread and so in every thread it starts from
        // now on, the delivering one included, which waits for them: a
        // thread cut into by a signal could call next to nothing, and a
        // race detector holds a signal back until its thread's call
        // returns. Programs started get them back (UnblockInProgram).
        pthread_sigmask(SIG_BLOCK, &stops, nullptr);
        std::thread(Deliver).detach();
    });
}

void UnblockInProgram() {
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, SIGTERM);
    sigaddset(&both, SIGHUP);
    sigprocmask(SIG_UNBLOCK, &both, nullptr);
}

}  // namespace StopSignals
