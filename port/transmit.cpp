// The session's transmit buffer: PortWrite collects the door's text pieces
// and colour sequences here, and PortFlush hands them to the back-end in
// one block, the way a modem line is best fed.
#include <atomic>
#include <cstring>
#include <mutex>

#include "port/port.h"

namespace {

// Room for the largest screen the door draws (about 5 kB with its colour
// sequences), so every screen goes out in one call.
constexpr int TransmitBytes = 8192;

struct TransmitBuffer {
    std::mutex Lock;  // held while the block is sent, so blocks keep their order
    // Changed under Lock; read without it by a flush that finds nothing to
    // send, as most do (the key wait flushes on every pass).
    std::atomic<int> Count{0};
    char Bytes[TransmitBytes];
};

// Never destroyed: the monitor thread may still write while the main
// thread runs the exit routines.
TransmitBuffer& Buffer() {
    static auto* buffer = new TransmitBuffer;
    return *buffer;
}

void SendHeld(TransmitBuffer& b) {
    const int count = b.Count.load(std::memory_order_relaxed);
    if (count == 0) return;
    PortSend(b.Bytes, count);
    b.Count.store(0, std::memory_order_relaxed);
}

}  // namespace

void PortWrite(const Text& text) {
    TransmitBuffer& b = Buffer();
    std::lock_guard<std::mutex> hold(b.Lock);
    // A piece that does not fit goes in whole after what is there has
    // gone: the line sees the same bytes in the same order either way.
    if (b.Count.load(std::memory_order_relaxed) + text.Length() > TransmitBytes) SendHeld(b);
    const int count = b.Count.load(std::memory_order_relaxed);
    std::memcpy(b.Bytes + count, text.Data, static_cast<size_t>(text.Length()));
    b.Count.store(count + text.Length(), std::memory_order_release);
}

void PortFlush() {
    TransmitBuffer& b = Buffer();
    // Bytes another thread is adding right now are its to send: its own
    // flush, or the next one, takes them, in order.
    if (b.Count.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::mutex> hold(b.Lock);
    SendHeld(b);
}
