// The stand-in PC's FOSSIL driver on interrupt 14h: port p is the host
// device of COM(p+1), its line set through the terminal interface. It
// answers the functions the door and a receive program use; a port whose
// device cannot be opened gets no driver signature.
#include <algorithm>
#include <cerrno>
#include <map>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "pc_parts.h"
#include "standin_pc.h"
#include "standin/posix/devices.h"
#include "standin/posix/host_tty.h"
#include "standin/posix/shared_count.h"
#include "standin/posix/transmit_queue.h"

namespace {

constexpr uint16_t Signature = 0x1954;
constexpr uint8_t DataReady = 0x01;
constexpr uint8_t OutputEmpty = 0x60;  // holding and shift registers empty
constexpr uint8_t CarrierDetect = 0x80;
constexpr uint8_t TimedOut = 0x80;  // line status: a send gave up
// How long the driver waits for a line that takes nothing before it gives
// a send up, as the BIOS serial call times out: a few seconds, whatever
// the rate, since each byte that goes out starts the wait again.
constexpr int SendTimeoutMs = 5000;
constexpr uint8_t ModemStatusAlwaysSet = 0x08;  // as FOSSIL status reports it

// An open port: its descriptor and the line state its status calls read,
// as a driver's receive interrupt keeps it. Only the state is kept: the
// bytes stay in the host's buffer until the door's receive call takes
// them, so a program the door runs finds the line as it was. Bytes the
// door sends wait in the line's transmit queue, as in a driver's transmit
// buffer: sending a byte only queues it.
struct Port {
    int Fd = -1;
    Devices::LineKind Kind = Devices::LineKind::HangsUp;
    PcParts::Freshness Kept;
    int Waiting = 0;  // bytes in the host's buffer, at least
    bool Carrier = false;
    // A send found the line taking nothing for the driver's time-out; the
    // status says so until the port is initialised again.
    bool SendTimedOut = false;
};
std::map<uint16_t, Port> OpenPorts;  // port number -> port

Port* FindPort(uint16_t port) {
    auto found = OpenPorts.find(port);
    return found == OpenPorts.end() ? nullptr : &found->second;
}

// Only the door's receive call takes bytes from the host's buffer (a
// program it runs makes the state stale), so the count kept stays a true
// lower bound between refreshes; a byte that arrives or a hang-up shows
// at the next refresh.
void Refresh(Port& p) {
    if (!PcParts::RefreshDue(p.Kept)) return;
    const Devices::LineState state = Devices::ReadLineState(p.Fd, p.Kind);
    p.Waiting = state.Waiting;
    p.Carrier = state.Carrier && !PcParts::LinesHungUp();
    PcParts::RefreshDone(p.Kept);
}

// Queues bytes for the line; a hung-up line takes none (they are lost, as
// a driver's buffer is lost with the carrier).
size_t Send(Port& p, const void* bytes, size_t count) {
    if (PcParts::LinesHungUp()) return count;
    size_t taken = 0;
    if (TransmitQueue::Put(p.Fd, bytes, count, taken) == ETIMEDOUT) p.SendTimedOut = true;
    return taken;
}

speed_t LineCodeSpeed(uint8_t code) {
    // FOSSIL reuses the two lowest BIOS rates for 19200 and 38400.
    static const speed_t speeds[8] = {B19200, B38400, B300, B600, B1200, B2400, B4800, B9600};
    return speeds[code >> 5];
}

// Rate codes of the extended line control: the BIOS-style list, and the
// high ones some drivers add for fast modems.
bool RateCodeSpeed(uint8_t code, speed_t& speed) {
    static const speed_t low[9] = {B110, B150, B300, B600, B1200, B2400, B4800, B9600, B19200};
    if (code < 9) {
        speed = low[code];
        return true;
    }
    switch (code) {
    case 0x81: speed = B38400; return true;
    case 0x82: speed = B57600; return true;
    case 0x84: speed = B115200; return true;
    default: return false;  // a rate the line cannot make: left as it is
    }
}

struct LineShape {
    int DataBits;  // 5 to 8
    int Parity;    // 0 none, 1 odd, 2 even
    int StopBits;  // 1 or 2
};

// Raw bytes, the given shape and (when known) speed. Descriptors that are
// not terminals (a socket) take none of this and need none.
void SetLine(int fd, const LineShape& shape, const speed_t* speed) {
    struct termios t;
    if (tcgetattr(fd, &t) != 0) return;
    cfmakeraw(&t);
    static const tcflag_t sizes[4] = {CS5, CS6, CS7, CS8};
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= sizes[shape.DataBits - 5] | CREAD;
    if (shape.Parity == 1) t.c_cflag |= PARENB | PARODD;
    if (shape.Parity == 2) t.c_cflag |= PARENB;
    if (shape.StopBits == 2) t.c_cflag |= CSTOPB;
    if (speed) {
        cfsetispeed(&t, *speed);
        cfsetospeed(&t, *speed);
    }
    tcsetattr(fd, TCSANOW, &t);
}

void Status(REGS& r, Port* p) {
    uint8_t line = OutputEmpty, modem = ModemStatusAlwaysSet;
    if (p) {
        Refresh(*p);
        if (p->Waiting > 0) line |= DataReady;
        if (p->SendTimedOut) line |= TimedOut;
        if (p->Carrier) modem |= CarrierDetect;
    }
    r.h.ah = line;
    r.h.al = modem;
}

void Initialise(REGS& r, uint16_t port) {
    const Port* open = FindPort(port);
    int fd = open ? open->Fd : -1;
    if (fd < 0 && port != 0xFFFF) {
        fd = Devices::OpenCom(port + 1);
        if (fd >= 0) {
            Port opened;
            opened.Fd = fd;
            opened.Kind = Devices::KindOf(fd);
            OpenPorts[port] = opened;
            SetLine(fd, {8, 0, 1}, nullptr);
            TransmitQueue::SetStallTimeout(fd, SendTimeoutMs);
            PcParts::TakeStops();
        }
    }
    if (fd < 0) {
        r.x.ax = 0;  // no driver serves this port
        return;
    }
    r.x.ax = Signature;
    r.h.bh = 5;     // revision of the driver interface
    r.h.bl = 0x1E;  // highest function offered
}

// Waits for a byte; a line that has gone away gives the time-out bit.
bool ReceiveByte(int fd, uint8_t& byte) {
    for (;;) {
        const ssize_t n = ::read(fd, &byte, 1);
        if (n == 1) return true;
        if (n == 0) return false;
        if (errno == EAGAIN) {
            struct pollfd p{fd, POLLIN, 0};
            poll(&p, 1, -1);
        } else if (errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

void PcParts::Fossil(REGS& r, const SREGS& s) {
    const uint16_t port = r.x.dx;
    const uint8_t function = r.h.ah;
    // The calls that send, for a watcher outside (the bench's port writes
    // per screen): STANDIN_PORT_WRITE_COUNT.
    static SharedCount::Counter* const writes = SharedCount::Map("STANDIN_PORT_WRITE_COUNT");
    if (function == 0x01 || function == 0x19) SharedCount::Add(writes);
    if (function == 0x04) return Initialise(r, port);
    Port* const p = FindPort(port);
    const int fd = p ? p->Fd : -1;
    // Every call but sending and purging may depend on what was sent
    // having left (a status read, a receive, a line change, a close).
    if (p && function != 0x01 && function != 0x09 && function != 0x19) TransmitQueue::Drain(p->Fd);
    switch (function) {
    case 0x00: {
        if (fd >= 0) {
            const uint8_t code = r.h.al;
            const int parity = (code & 0x18) == 0x08 ? 1 : (code & 0x18) == 0x18 ? 2 : 0;
            const speed_t speed = LineCodeSpeed(code);
            SetLine(fd, {5 + (code & 0x03), parity, (code & 0x04) ? 2 : 1}, &speed);
        }
        Status(r, p);
        return;
    }
    case 0x01:
        if (p) {
            // Nothing to report: on a line that has gone the byte is lost,
            // as a driver's buffer is lost with the carrier, and the
            // status below shows the line.
            Send(*p, &r.h.al, 1);
        }
        Status(r, p);
        return;
    case 0x02: {
        uint8_t byte = 0;
        const bool got = fd >= 0 && ReceiveByte(fd, byte);
        if (got && p->Waiting > 0) --p->Waiting;
        r.h.ah = got ? 0x00 : 0x80;
        r.h.al = byte;
        return;
    }
    case 0x03:
        Status(r, p);
        return;
    case 0x05:
        if (fd >= 0) {
            TransmitQueue::Forget(fd);
            HostTty::GiveLineBack(fd);
            ::close(fd);
            OpenPorts.erase(port);
        }
        return;
    case 0x06:
        if (fd >= 0) Devices::SetDtr(fd, r.h.al != 0);
        return;
    case 0x08:
        // A line that gave a send up, or hung up, has nothing to wait for.
        if (fd >= 0 && !p->SendTimedOut && !PcParts::LinesHungUp()) tcdrain(fd);
        return;
    case 0x09:
        if (fd >= 0) {
            TransmitQueue::Discard(fd);
            tcflush(fd, TCOFLUSH);
        }
        return;
    case 0x0A:
        if (fd >= 0) {
            tcflush(fd, TCIFLUSH);
            p->Kept = PcParts::Freshness{};  // emptied: the next status asks again
            p->Waiting = 0;
        }
        return;
    case 0x19: {
        // Block write, no wait: CX bytes from ES:DI, as many as the
        // transmit buffer takes; AX says how many that was.
        // A block is read no further than the first megabyte's end.
        const uint32_t linear = (s.es * 16u + r.x.di) & 0xFFFFFu;
        const uint32_t count = std::min<uint32_t>(r.x.cx, 0x100000u - linear);
        size_t taken = 0;
        if (p && count > 0) taken = Send(*p, MK_FP(s.es, r.x.di), count);
        r.x.ax = static_cast<unsigned short>(taken);
        return;
    }
    case 0x1E: {
        if (fd >= 0) {
            const int parity = r.h.bh == 1 ? 1 : r.h.bh == 2 ? 2 : 0;
            speed_t speed;
            const bool known = RateCodeSpeed(r.h.cl, speed);
            SetLine(fd, {5 + (r.h.ch & 0x03), parity, r.h.bl ? 2 : 1}, known ? &speed : nullptr);
        }
        Status(r, p);
        return;
    }
    default:
        return;  // functions the door does not use: registers left alone
    }
}

bool PcParts::PortsTellHangUps() {
    for (const auto& [number, port] : OpenPorts)
        if (port.Kind == Devices::LineKind::ModemLines) return false;
    return true;
}

int PcParts::OpenPortDescriptors(int* fds, int max) {
    int n = 0;
    for (const auto& [number, port] : OpenPorts) {
        if (n < max) fds[n++] = port.Fd;
    }
    return n;
}
