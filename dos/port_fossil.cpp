// The port operations through a FOSSIL driver: the resident serial driver
// on interrupt 14h, function in AH and the port number (COM1 = 0) in DX.
// The driver keeps the registers it does not answer in.
#include "dos.h"

#include "port/port.h"
#include "record/session.h"

namespace {

constexpr unsigned FossilSignature = 0x1954;
constexpr unsigned char ReceiveReady = 0x01;   // line status, AH
constexpr unsigned char CarrierDetect = 0x80;  // modem status, AL
constexpr unsigned char TimedOut = 0x80;       // line status, AH: a send gave up

// The driver gave a send up (the line took nothing in its time: a caller
// who stopped reading, a line that does not drain): the call is over as
// if the carrier had gone, and nothing more is sent.
bool LineGone = false;

union REGS FossilCall(unsigned char function, union REGS r) {
    r.h.ah = function;
    r.x.dx = Session.PortNumber;
    int86(0x14, &r, &r);
    return r;
}

union REGS FossilCall(unsigned char function) {
    union REGS r = {};
    return FossilCall(function, r);
}

// The block write takes its bytes from a far buffer (ES:DI), so the door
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
unsigned BlockWrite(const char* bytes, unsigned count) {
    const unsigned segment = BlockSegment();
    if (segment == 0) return 0;
    if (count > BlockBytes) count = BlockBytes;
    CopyToFar(segment, 0, bytes, count);
    union REGS r = {};
    struct SREGS s = {};
    r.h.ah = 0x19;
    r.x.cx = static_cast<unsigned short>(count);
    r.x.dx = Session.PortNumber;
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

}  // namespace

bool PortOpen() {
    union REGS r = {};
    r.x.bx = 0;
    if (FossilCall(0x04, r).x.ax != FossilSignature) return false;
    const long baud = Session.Baud;
    r = {};
    if (baud <= 38400) {
        r.h.al = LineCode(baud);
        FossilCall(0x00, r);
    } else {
        // Rates above 38400 do not fit the old line code: the extended
        // line control takes a rate code of its own.
        r.h.al = 0;   // no break
        r.h.bh = 0;   // no parity
        r.h.bl = 0;   // one stop bit
        r.h.ch = 3;   // eight data bits
        r.h.cl = baud == 57600 ? 0x82 : 0x84;
        FossilCall(0x1E, r);
    }
    return true;
}

void PortClose() { FossilCall(0x05); }

void PortSend(const char* bytes, int count) {
    while (count > 0 && !LineGone) {
        unsigned taken = BlockWrite(bytes, static_cast<unsigned>(count));
        if (taken == 0) {
            // The driver's buffer is full (or there is no block): the
            // one-byte call waits for room, and the block write goes on
            // from the next byte.
            union REGS r = {};
            r.h.al = static_cast<unsigned char>(*bytes);
            if (FossilCall(0x01, r).h.ah & TimedOut) LineGone = true;
            taken = 1;
        }
        bytes += taken;
        count -= static_cast<int>(taken);
    }
}

void PortRead(uint8_t& key) {
    key = 0;
    if ((FossilCall(0x03).h.ah & ReceiveReady) == 0) return;
    key = FossilCall(0x02).h.al;
}

bool PortCharReady() { return (FossilCall(0x03).h.ah & ReceiveReady) != 0; }

// The FOSSIL driver's carrier is only ever asked.
bool PortTellsHangUp() { return false; }

bool PortCarrier() {
    const union REGS status = FossilCall(0x03);
    if (status.h.ah & TimedOut) LineGone = true;
    return !LineGone && (status.h.al & CarrierDetect) != 0;
}

void PortSetDtr(bool on) {
    // Only hanging up is offered: once lowered, DTR stays down until the
    // driver is initialised again by whatever runs next.
    if (on) return;
    union REGS r = {};
    r.h.al = 0;
    FossilCall(0x06, r);
}

// The receiver opens the FOSSIL port itself; local mode gives -1.
int32_t PortProgramHandle() { return static_cast<int16_t>(Session.PortNumber); }
void PortRelayStart() {}
void PortRelayStop() {}

void PortFlushOutput() { FossilCall(0x08); }

void PortPurgeOutput() { FossilCall(0x09); }
