// The session's transmit buffer: PortWrite collects the door's text pieces
// and colour sequences here, and PortFlush hands them to the back-end in
// one block, the way a modem line is best fed.
#include <cstring>
#include <mutex>

#include "port/port.h"

namespace {

// Room for the largest screen the door draws (about 5 kB with its colour
// sequences), so every screen goes out in one call.
constexpr int TransmitBytes = 8192;

struct TransmitBuffer {
    std::mutex Lock;  // held while the block is sent, so blocks keep their order
    int Count = 0;
    char Bytes[TransmitBytes];
};

// Never destroyed: the monitor thread may still write while the main
// thread runs the exit routines.
TransmitBuffer& Buffer() {
    static auto* buffer = new TransmitBuffer;
    return *buffer;
}

void SendHeld(TransmitBuffer& b) {
    if (b.Count == 0) return;
    PortSend(b.Bytes, b.Count);
    b.Count = 0;
}

}  // namespace

void PortWrite(const Text& text) {
    TransmitBuffer& b = Buffer();
    std::lock_guard<std::mutex> hold(b.Lock);
    // A piece that does not fit goes in whole after what is there has
    // gone: the line sees the same bytes in the same order either way.
    if (b.Count + text.Length() > TransmitBytes) SendHeld(b);
    std::memcpy(b.Bytes + b.Count, text.Data, static_cast<size_t>(text.Length()));
    b.Count += text.Length();
}

void PortFlush() {
    TransmitBuffer& b = Buffer();
    std::lock_guard<std::mutex> hold(b.Lock);
    SendHeld(b);
}
