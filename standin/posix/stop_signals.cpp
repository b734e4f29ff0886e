#include "standin/posix/stop_signals.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace StopSignals {
namespace {

std::once_flag taken;
void (*stopProc)(int) = nullptr;
sigset_t stops;
pthread_t deliverer;

// A stop that reached a thread which does not hold the signals back (one
// started before they were taken) is passed on to the delivering thread,
// which holds them back and so finds it waiting.
void OnStopSignal(int sig) { pthread_kill(deliverer, sig); }

// Waits for the signals themselves, held back in every thread started
// after the first one held them; it wakes for nothing else.
void Deliver() {
    for (;;) {
        const int sig = sigwaitinfo(&stops, nullptr);
        if (sig > 0) stopProc(sig);
    }
}

}  // namespace

void Take(void (*onStop)(int signal)) {
    std::call_once(taken, [onStop] {
        stopProc = onStop;
        sigemptyset(&stops);
        for (int sig : {SIGTERM, SIGHUP}) {
            struct sigaction old {};
            sigaction(sig, nullptr, &old);
            if (old.sa_handler == SIG_IGN) continue;  // started under nohup: stays ignored
            sigaddset(&stops, sig);
        }
        // Held back in this thread and so in every thread it starts from
        // now on, the delivering one included, which waits for them: a
        // thread cut into by a signal could call next to nothing, and a
        // race detector holds a signal back until its thread's call
        // returns. Programs started get them back (UnblockInProgram).
        pthread_sigmask(SIG_BLOCK, &stops, nullptr);
        std::thread delivering(Deliver);
        deliverer = delivering.native_handle();
        delivering.detach();
        // The handler only for the threads started before this one: the
        // delivering thread is there to be told.
        struct sigaction sa {};
        sa.sa_handler = OnStopSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int sig : {SIGTERM, SIGHUP})
            if (sigismember(&stops, sig)) sigaction(sig, &sa, nullptr);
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
