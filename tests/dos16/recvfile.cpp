// RECVFILE <port> <path>: the tests' receive program for a real DOS. Reads
// one file from the serial port (the BIOS serial services, interrupt 14h,
// port 0 = COM1), framed as its length in decimal and a LF, then the
// bytes; writes it at path and answers "OK <length>" CR LF on the port.
// Exit code 0 when the file was written; 3 when the line went quiet for
// a minute (about 1092 clock ticks) before the file was whole.
#include "dos.h"

namespace {

unsigned Port = 0;

unsigned long Ticks() {
    union REGS r = {};
    int86(0x1A, &r, &r);
    return (static_cast<unsigned long>(r.x.cx) << 16) | r.x.dx;
}

bool ReadByte(unsigned char& c) {
    const unsigned long start = Ticks();
    for (;;) {
        union REGS r = {};
        r.h.ah = 0x03;
        r.x.dx = static_cast<unsigned short>(Port);
        int86(0x14, &r, &r);
        if (r.h.ah & 0x01) break;
        const unsigned long now = Ticks();
        if (now >= start && now - start > 1092) return false;
    }
    union REGS r = {};
    r.h.ah = 0x02;
    r.x.dx = static_cast<unsigned short>(Port);
    int86(0x14, &r, &r);
    c = r.h.al;
    return true;
}

void Send(const char* s, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        union REGS r = {};
        r.h.ah = 0x01;
        r.h.al = static_cast<unsigned char>(s[i]);
        r.x.dx = static_cast<unsigned short>(Port);
        int86(0x14, &r, &r);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    Port = static_cast<unsigned>(argv[1][0] - '0');
    unsigned long length = 0;
    unsigned char c;
    for (;;) {
        if (!ReadByte(c)) return 3;
        if (c == '\n') break;
        if (c >= '0' && c <= '9') length = length * 10 + (c - '0');
    }
    int handle;
    if (_dos_creat(argv[2], _A_NORMAL, &handle) != 0) return 4;
    char block[512];
    unsigned held = 0;
    unsigned done;
    for (unsigned long got = 0; got < length; ++got) {
        if (!ReadByte(c)) {
            _dos_close(handle);
            return 3;
        }
        block[held++] = static_cast<char>(c);
        if (held == sizeof block || got + 1 == length) {
            _dos_write(handle, block, held, &done);
            held = 0;
        }
    }
    _dos_close(handle);
    char answer[16] = "OK ";
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + length % 10);
        length /= 10;
    } while (length);
    unsigned at = 3;
    while (n) answer[at++] = digits[--n];
    answer[at++] = '\r';
    answer[at++] = '\n';
    Send(answer, at);
    return 0;
}
