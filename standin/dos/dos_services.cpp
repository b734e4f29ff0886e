// The DOS calls the door makes through int 21h: the date and time, the
// version (which tells an OS/2 DOS session), DESQview's installation
// check, memory blocks, and the program's end.
#include <cstdlib>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

#include "pc_parts.h"
#include "standin/dos/standin_pc.h"
#include "standin/posix/host_tty.h"
#include "standin/posix/transmit_queue.h"

namespace {

// Memory DOS lends out: the paragraphs above the environment block up to
// the video memory, as a program that shrank its own block leaves them.
// Blocks are never given back before the program ends.
constexpr unsigned FirstFreeSegment = 0x2000;
constexpr unsigned MemoryTopSegment = 0xA000;
unsigned NextFreeSegment = FirstFreeSegment;

void AllocateMemory(REGS& r) {
    const unsigned wanted = r.x.bx;
    const unsigned left = MemoryTopSegment - NextFreeSegment;
    if (wanted > left) {
        r.x.ax = 8;  // not enough memory
        r.x.bx = static_cast<unsigned short>(left);
        r.x.cflag = 1;
        r.x.flags |= FLAG_CARRY;
        return;
    }
    r.x.ax = static_cast<unsigned short>(NextFreeSegment);
    NextFreeSegment += wanted;
}

// IOCTL 00h, a handle's device information: bit 7 a device, and for the
// console (CON) bits 0 and 1, its input and output. The PC's console is
// the screen the stand-in shows: a handle on the terminal that shows it
// is CON; any other device is a device; everything else a file on drive A.
void DeviceInformation(REGS& r) {
    struct stat st;
    if (r.h.al != 0x00 || fstat(r.x.bx, &st) != 0) {
        r.x.ax = r.h.al != 0x00 ? 1 : 6;  // invalid function, invalid handle
        r.x.cflag = 1;
        r.x.flags |= FLAG_CARRY;
        return;
    }
    if (S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode))
        r.x.dx = isatty(r.x.bx) && HostTty::Shown() ? 0x83 : 0x80;
    else
        r.x.dx = 0x0000;
}

}  // namespace

void PcParts::DosServices(REGS& r) {
    switch (r.h.ah) {
    case 0x2A: {
        const time_t t = time(nullptr);
        struct tm local {};
        localtime_r(&t, &local);
        r.x.cx = static_cast<unsigned short>(local.tm_year + 1900);
        r.h.dh = static_cast<unsigned char>(local.tm_mon + 1);
        r.h.dl = static_cast<unsigned char>(local.tm_mday);
        r.h.al = static_cast<unsigned char>(local.tm_wday);
        return;
    }
    case 0x2B:
        if (Host().Desqview && r.h.al == 0x01 && r.x.cx == 0x4445 && r.x.dx == 0x5351) {
            r.h.al = 0;
            r.x.bx = 0x0228;  // DESQview 2.40
            return;
        }
        r.h.al = 0xFF;  // the stand-in never sets the host's date
        return;
    case 0x2C: {
        struct dostime_t now;
        _dos_gettime(&now);
        r.h.ch = now.hour;
        r.h.cl = now.minute;
        r.h.dh = now.second;
        r.h.dl = now.hsecond;
        return;
    }
    case 0x30:
        r.h.al = Host().DosMajor;
        r.h.ah = Host().DosMinor;
        r.x.bx = 0;
        r.x.cx = 0;
        return;
    case 0x44:
        DeviceInformation(r);
        return;
    case 0x48:
        AllocateMemory(r);
        return;
    case 0x4C:
        TransmitQueue::DrainAll();
        PcParts::ShowScreen(true);
        std::exit(r.h.al);
    default:
        r.x.ax = 1;  // invalid function
        r.x.cflag = 1;
        r.x.flags |= FLAG_CARRY;
        return;
    }
}

