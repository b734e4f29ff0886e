// The reader thread: it pumps both sides all the time, so that a program
// never stalls on a full pty while the test is busy, and reaps the
// program when it ends.
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "rig/process_state.h"

namespace harness {

ProcessState::~ProcessState() {
    for (SideState& s : Sides) {
        if (s.Term) vterm_free(s.Term);
    }
    CloseFd(Wake[0]);
    CloseFd(Wake[1]);
}

bool ProcessState::SettledLocked() const {
    if (!Reaped) return false;
    auto now = Clock::now();
    if (now - ReapedAt < SettleAfterExit) return false;
    for (const SideState& s : Sides) {
        if (s.Open && now - s.LastData < SettleAfterExit) return false;
    }
    return true;
}

void ProcessState::Feed(SideState& side, const char* bytes, size_t n) {
    side.Log.append(bytes, n);
    side.LastData = Clock::now();
    if (side.Cp437) {
        // The caller's terminal is an xterm-type one, as libvterm is: its
        // clear leaves the cursor where it was, so a screen drawn in place
        // must home the cursor itself.
        std::string utf8 = Cp437ToUtf8(std::string_view(bytes, n));
        vterm_input_write(side.Term, utf8.data(), utf8.size());
    } else {
        vterm_input_write(side.Term, bytes, n);
    }
}

void ProcessState::ReadLoop() {
    char buffer[4096];
    for (;;) {
        pollfd fds[3];
        int sideOf[3];
        int count = 0;
        {
            std::lock_guard<std::mutex> guard(Lock);
            if (Stop) return;
            if (HangUpRequested) {
                SideState& caller = Sides[CallerSide];
                caller.Open = false;
                // The program's end stays as it is; only the caller lets go.
                CloseFd(CallerLine.Ours);
                caller.Fd = -1;
                HangUpRequested = false;
                Changed.notify_all();
            }
            for (int i = 0; i < 2; ++i) {
                if (Sides[i].Open && !Sides[i].Lent && !Sides[i].Paused) {
                    fds[count] = {Sides[i].Fd, POLLIN, 0};
                    sideOf[count++] = i;
                }
            }
        }
        fds[count] = {Wake[0], POLLIN, 0};
        sideOf[count++] = -1;
        poll(fds, nfds_t(count), 20);

        std::lock_guard<std::mutex> guard(Lock);
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (sideOf[i] < 0) {
                while (read(Wake[0], buffer, sizeof buffer) > 0) {}
                continue;
            }
            SideState& side = Sides[sideOf[i]];
            if (side.Lent) continue;
            // A bounded helping per pass, so that a program that writes without
            // pause cannot keep the test from the lock.
            for (int reads = 0; reads < 16; ++reads) {
                ssize_t n = read(side.Fd, buffer, sizeof buffer);
                if (n > 0) {
                    Feed(side, buffer, size_t(n));
                    continue;
                }
                // EIO: every slave descriptor is closed; 0: the socket's far end.
                if (n == 0 || (errno != EAGAIN && errno != EINTR)) side.Open = false;
                break;
            }
        }
        if (Running) {
            int status = 0;
            if (waitpid(Pid, &status, WNOHANG) == Pid) {
                Running = false;
                Reaped = true;
                ReapedAt = Clock::now();
                Status = WIFEXITED(status)     ? WEXITSTATUS(status)
                         : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                               : 255;
            }
        }
        Changed.notify_all();
    }
}

void ProcessState::WakeReader() {
    if (Wake[1] >= 0) {
        char c = 0;
        (void)!write(Wake[1], &c, 1);
    }
}

bool ProcessState::WaitFor(std::string_view what, const std::function<bool()>& test, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ended = false;
    for (;;) {
        if (test()) return true;
        std::unique_lock<std::mutex> guard(Lock);
        // Nothing can change once the program has ended and gone quiet.
        ended = SettledLocked();
        if (ended || Clock::now() >= deadline) break;
        Changed.wait_until(guard, std::min(deadline, Clock::now() + std::chrono::milliseconds(50)));
    }
    if (test()) return true;
    ADD_FAILURE() << "gave up waiting for " << what
                  << (ended ? " (the program had ended)" : " after " + std::to_string(timeoutMs) + " ms") << "\n"
                  << Dump();
    return false;
}

}  // namespace harness
