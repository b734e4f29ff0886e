// The stand-ins' keyboard: the terminal's byte stream, with canonical mode
// and echo off, decoded into PC keys as it comes. A key sequence is given
// the ESC wait to complete: a lone ESC is the ESC key once nothing more has
// come within 50 ms.
#include "standin/posix/host_keyboard.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include "standin/posix/host_tty.h"
#include "standin/posix/key_decoder.h"

namespace HostKeyboard {
namespace {

constexpr int EscapeWaitMs = 50;

// One thread reads keys at a time (the main thread, or the OS/2 build's
// keyboard reader); the lock keeps the state sound beside another that asks.
struct Keyboard {
    std::mutex lock;
    std::deque<uint8_t> keys;
    uint8_t raw[64];
    int rawCount = 0;
    bool waitingForMore = false;
    std::chrono::steady_clock::time_point since;
};

// Never destroyed: a thread that waits for keys (the OS/2 build's
// keyboard reader) may still be in here while the process ends.
Keyboard& TheKeyboard() {
    static Keyboard& keyboard = *new Keyboard;
    return keyboard;
}

// Set when the terminal has gone (its input ended): no key comes again.
std::atomic<bool> inputGone{false};

bool InputOpen() { return HostTty::HasKeyboard() && !inputGone.load(); }

// Reads what the terminal has sent and decodes whole keys. Called with
// the keyboard's lock held.
void Pump(Keyboard& k) {
    if (!InputOpen()) return;
    for (;;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
        int room = static_cast<int>(sizeof k.raw) - k.rawCount;
        if (room <= 0) break;
        ssize_t n = read(STDIN_FILENO, k.raw + k.rawCount, static_cast<size_t>(room));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) inputGone.store(true);
            break;
        }
        k.rawCount += static_cast<int>(n);
    }
    while (k.rawCount > 0) {
        bool timedOut = k.waitingForMore &&
            std::chrono::steady_clock::now() - k.since >= std::chrono::milliseconds(EscapeWaitMs);
        uint8_t out[2];
        int outCount = 0;
        int used = KeyDecoder::DecodeKey(k.raw, k.rawCount, timedOut || !InputOpen(), out, outCount);
        if (used == 0) {
            if (!k.waitingForMore) {
                k.waitingForMore = true;
                k.since = std::chrono::steady_clock::now();
            }
            break;
        }
        k.waitingForMore = false;
        for (int i = 0; i < outCount; ++i) k.keys.push_back(out[i]);
        std::memmove(k.raw, k.raw + used, static_cast<size_t>(k.rawCount - used));
        k.rawCount -= used;
    }
}

// Waits for terminal input for at most ms (-1: no limit), shortened to the
// ESC wait while a sequence is undecided.
void WaitInput(Keyboard& k, int ms) {
    if (k.waitingForMore && (ms < 0 || ms > EscapeWaitMs)) ms = EscapeWaitMs;
    if (!InputOpen()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms < 0 ? 1000 : ms));
        return;
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    poll(&p, 1, ms);
}

}  // namespace

bool KeyWaiting() {
    HostTty::Start();
    Keyboard& k = TheKeyboard();
    std::lock_guard<std::mutex> g(k.lock);
    Pump(k);
    return !k.keys.empty();
}

uint8_t ReadKey() {
    HostTty::Start();
    Keyboard& k = TheKeyboard();
    for (;;) {
        {
            std::lock_guard<std::mutex> g(k.lock);
            Pump(k);
            if (!k.keys.empty()) {
                uint8_t key = k.keys.front();
                k.keys.pop_front();
                return key;
            }
        }
        WaitInput(k, -1);
    }
}

bool WaitKey(int milliseconds) {
    HostTty::Start();
    Keyboard& k = TheKeyboard();
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(k.lock);
            Pump(k);
            if (!k.keys.empty()) return true;
        }
        if (milliseconds < 0) {
            WaitInput(k, -1);
            continue;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        WaitInput(k, static_cast<int>(left));
    }
}

int PeekKeys(uint8_t* out, int max) {
    HostTty::Start();
    Keyboard& k = TheKeyboard();
    std::lock_guard<std::mutex> g(k.lock);
    Pump(k);
    int n = 0;
    for (auto it = k.keys.begin(); it != k.keys.end() && n < max; ++it) out[n++] = *it;
    return n;
}

}  // namespace HostKeyboard
