// The runtime's own inside: the interrupt stubs of start.S and the frame
// they take, and a DOS call with the registers most calls need.
#pragma once

struct DosFrame {
    unsigned short Ax, Bx, Cx, Dx, Si, Di, Es, Flags;
};
constexpr unsigned short DosCarry = 0x0001;

extern "C" {
void DosInterrupt0x10(DosFrame*);
void DosInterrupt0x14(DosFrame*);
void DosInterrupt0x15(DosFrame*);
void DosInterrupt0x16(DosFrame*);
void DosInterrupt0x1A(DosFrame*);
void DosInterrupt0x21(DosFrame*);
void DosInterrupt0x2F(DosFrame*);
}

// Interrupt 21h; ES is the program's segment.
DosFrame DosCall(unsigned short ax, unsigned short bx = 0, unsigned short cx = 0, unsigned short dx = 0);
unsigned short DosDataSegment();

// A near pointer as the 16-bit offset DOS takes.
inline unsigned short Near(const void* p) { return static_cast<unsigned short>(reinterpret_cast<unsigned long>(p)); }

// The error code of a call that failed (carry set), else 0.
inline unsigned DosError(const DosFrame& f) { return (f.Flags & DosCarry) ? f.Ax : 0; }
