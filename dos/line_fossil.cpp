// The byte line on DOS (port/line.h): a port of the FOSSIL driver, the
// resident serial driver on interrupt 14h, function in AH and the port
// number (COM1 = 0) in DX; the line's handle is that number. The driver
// keeps the registers it does not answer in. There are no sockets and no
// threads: the line is a serial port, asked when the door wants to know,
// and the relay's pair is never made.
#include "dos/line_fossil.h"

#include "dos.h"
#include "platform/system.h"

namespace {

constexpr unsigned FossilSignature = 0x1954;
constexpr unsigned char ReceiveReady = 0x01;   // line status, AH
constexpr unsigned char CarrierDetect = 0x80;  // modem status, AL
constexpr unsigned char TimedOut = 0x80;       // line status, AH: a send gave up; receive: nothing came

// Local mode's port is -1, 0xFFFF in DX, which the driver serves no line
// on: a call there is harmless.
unsigned short Port(const ByteLine& line) { return static_cast<unsigned short>(line.Handle); }

union REGS FossilCall(const ByteLine& line, unsigned char function, union REGS r) {
    r.h.ah = function;
    r.x.dx = Port(line);
    int86(0x14, &r, &r);
    return r;
}

union REGS FossilCall(const ByteLine& line, unsigned char function) {
    union REGS r = {};
    return FossilCall(line, function, r);
}

// The block write takes its bytes from a far buffer (ES:DI), so the line
// keeps one in memory of its own from DOS, borrowed once; 0 when DOS had
// none to lend, and every byte then goes by the one-byte call.
constexpr unsigned BlockBytes = 8192;
unsigned BlockSegment() {
    static unsigned segment = 0;
    static bool asked = false;
    if (!asked) {
        asked = true;
        if (_dos_allocmem(BlockBytes / 16, &segment) != 0) segment = 0;
    }
    return segment;
}

// Function 19h: as many of count bytes as the driver's transmit buffer
// has room for, without waiting; the number it took.
unsigned BlockWrite(const ByteLine& line, const uint8_t* bytes, unsigned count) {
    const unsigned segment = BlockSegment();
    if (segment == 0) return 0;
    if (count > BlockBytes) count = BlockBytes;
    CopyToFar(segment, 0, bytes, count);
    union REGS r = {};
    struct SREGS s = {};
    r.h.ah = 0x19;
    r.x.cx = static_cast<unsigned short>(count);
    r.x.dx = Port(line);
    r.x.di = 0;
    s.es = static_cast<unsigned short>(segment);
    int86x(0x14, &r, &r, &s);
    return r.x.ax <= count ? r.x.ax : count;
}

// Function 00h's line code: eight data bits, no parity, one stop bit, and
// the rate in bits 7-5. FOSSIL drivers read the two lowest BIOS rate codes
// as 19200 and 38400.
unsigned char LineCode(long baud) {
    switch (baud) {
    case 300: return 0x43;
    case 600: return 0x63;
    case 1200: return 0x83;
    case 2400: return 0xA3;
    case 4800: return 0xC3;
    case 9600: return 0xE3;
    case 19200: return 0x03;
    default: return 0x23;
    }
}

void SetRate(const ByteLine& line, long baud) {
    union REGS r = {};
    if (baud <= 38400) {
        r.h.al = LineCode(baud);
        FossilCall(line, 0x00, r);
        return;
    }
    // Rates above 38400 do not fit the old line code: the extended line
    // control takes a rate code of its own.
    r.h.al = 0;  // no break
    r.h.bh = 0;  // no parity
    r.h.bl = 0;  // one stop bit
    r.h.ch = 3;  // eight data bits
    r.h.cl = baud == 57600 ? 0x82 : 0x84;
    FossilCall(line, 0x1E, r);
}

// Function 04h: the driver takes the port and answers with its signature;
// without a driver (or without a device behind the port) there is none.
bool Initialise(ByteLine& line, intptr_t port, long baud) {
    line.Handle = port;
    line.Baud = baud;
    line.Gone.store(false);
    union REGS r = {};
    r.x.bx = 0;
    if (FossilCall(line, 0x04, r).x.ax != FossilSignature) {
        line.Kind = LineNone;
        return false;
    }
    line.Kind = LineComm;
    return true;
}

bool ByteWaits(const ByteLine& line) { return (FossilCall(line, 0x03).h.ah & ReceiveReady) != 0; }

// A read that waits looks at the driver again every few milliseconds,
// giving the time between to the BIOS's wait (SystemSleep).
constexpr uint32_t ReadPollMilliseconds = 10;

}  // namespace

void LineMarkGone(ByteLine& line) {
    if (line.Gone.exchange(true)) return;
    if (line.Lost) line.Lost();
}

bool LineOpenPort(ByteLine& line, int port, long baud) {
    if (!Initialise(line, port, baud)) return false;
    SetRate(line, baud);
    return true;
}

// A receive program handed the port number: the driver is the PC's, and
// the rate is what the door set.
bool LineOpenHandle(ByteLine& line, intptr_t handle, long baud) { return Initialise(line, handle, baud); }

// The driver keeps no settings of the door's apart from the rate, which
// the next program on the line wants as it is.
void LineRelease(ByteLine&) {}

void LineClose(ByteLine& line) { FossilCall(line, 0x05); }

// The port is the PC's, not a handle a program inherits.
void LineKeepFromPrograms(ByteLine&, bool) {}

// The status first, so a read never waits in the driver's receive call.
int LineRead(ByteLine& line, uint8_t* bytes, int size, uint32_t milliseconds) {
    int got = 0;
    uint32_t waited = 0;
    while (got < size) {
        if (!ByteWaits(line)) {
            if (got > 0 || waited >= milliseconds) break;
            SystemSleep(ReadPollMilliseconds);
            waited += ReadPollMilliseconds;
            continue;
        }
        const union REGS r = FossilCall(line, 0x02);
        if (r.h.ah & TimedOut) return got > 0 ? got : -1;
        bytes[got++] = r.h.al;
    }
    return got;
}

// The status tells of a byte, not of how many.
int LineWaiting(ByteLine& line) { return ByteWaits(line) ? 1 : 0; }

// The driver bounds a send itself: the one-byte call gives up after its
// time-out when the line takes nothing (a caller who stopped reading, a
// line that does not drain), and the line is gone from then on.
bool LineWrite(ByteLine& line, const uint8_t* bytes, int count) {
    while (count > 0 && !line.Gone.load()) {
        unsigned taken = BlockWrite(line, bytes, static_cast<unsigned>(count));
        if (taken == 0) {
            // The driver's buffer is full (or there is no block): the
            // one-byte call waits for room, and the block write goes on
            // from the next byte.
            union REGS r = {};
            r.h.al = *bytes;
            if (FossilCall(line, 0x01, r).h.ah & TimedOut) LineMarkGone(line);
            taken = 1;
        }
        bytes += taken;
        count -= static_cast<int>(taken);
    }
    return !line.Gone.load();
}

bool LineCarrier(ByteLine& line) {
    const union REGS status = FossilCall(line, 0x03);
    if (status.h.ah & TimedOut) LineMarkGone(line);
    return !line.Gone.load() && (status.h.al & CarrierDetect) != 0;
}

// The driver's carrier is only ever asked.
bool LineTellsHangUp(const ByteLine&) { return false; }

void LineSetDtr(ByteLine& line, bool on) {
    // Only hanging up is offered: once lowered, DTR stays down until the
    // driver is initialised again by whatever runs next.
    if (on) return;
    union REGS r = {};
    r.h.al = 0;
    FossilCall(line, 0x06, r);
}

// The receive program opens the FOSSIL port itself; local mode's is -1.
intptr_t LineProgramHandle(const ByteLine& line) { return static_cast<int16_t>(line.Handle); }

// No read of the door's is ever under way between its calls, and the
// driver's settings are the program's as they are.
void LineHandOver(ByteLine&, bool) {}

// Nothing to wait on: the key wait polls.
intptr_t LineWaitHandle(ByteLine&) { return 0; }

LineWatchStart LineWatch(ByteLine& line, bool on) {
    return on && ByteWaits(line) ? LineInputThere : LineUnwatched;
}

void LineDrainOutput(ByteLine& line) { FossilCall(line, 0x08); }

void LinePurgeOutput(ByteLine& line) { FossilCall(line, 0x09); }

// No sockets on DOS: no pair to relay through.
bool LinePairOpen(ByteLine&, ByteLine&) { return false; }
int LineWaitPair(ByteLine&, bool& readA, ByteLine&, bool& readB, bool& writeB, uint32_t) {
    readA = readB = writeB = false;
    return -1;
}
int LineWriteSome(ByteLine&, const uint8_t*, int) { return -1; }
void LineHangUpWatch(ByteLine&, bool) {}
bool LineHungUp(ByteLine& line) { return !LineCarrier(line); }
void LineShutDown(ByteLine&) {}
