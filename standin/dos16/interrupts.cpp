// int86 and int86x on the interrupt stubs of start.S: one stub for each
// interrupt the door calls, as the number is part of the instruction.
#include "dos.h"

#include "dos16.h"

namespace {

using Stub = void (*)(DosFrame*);

Stub StubFor(int intno) {
    switch (intno) {
    case 0x10: return DosInterrupt0x10;
    case 0x14: return DosInterrupt0x14;
    case 0x15: return DosInterrupt0x15;
    case 0x16: return DosInterrupt0x16;
    case 0x1A: return DosInterrupt0x1A;
    case 0x21: return DosInterrupt0x21;
    case 0x2F: return DosInterrupt0x2F;
    default: return nullptr;
    }
}

}  // namespace

int int86x(int intno, union REGS* in, union REGS* out, struct SREGS* segs) {
    // The inputs are all copied before any output is written, so in and out may be the same union.
    DosFrame f = {in->x.ax, in->x.bx, in->x.cx, in->x.dx, in->x.si, in->x.di, 0, 0};
    // ES is the one segment taken from segs; DS stays the program's own.
    f.Es = segs ? segs->es : DosDataSegment();
    const Stub stub = StubFor(intno);
    // Without a stub no interrupt is made: the registers come back as they went in, with flags 0.
    if (stub) stub(&f);
    out->x.ax = f.Ax;
    out->x.bx = f.Bx;
    out->x.cx = f.Cx;
    out->x.dx = f.Dx;
    out->x.si = f.Si;
    out->x.di = f.Di;
    out->x.flags = f.Flags;
    out->x.cflag = f.Flags & FLAG_CARRY;
    if (segs) {
        segs->es = f.Es;
        segs->ds = segs->ss = segs->cs = DosDataSegment();
    }
    return f.Ax;
}

int int86(int intno, union REGS* in, union REGS* out) { return int86x(intno, in, out, nullptr); }

// The frame comes back whole, flags included, so DosError can test the carry in it.
DosFrame DosCall(unsigned short ax, unsigned short bx, unsigned short cx, unsigned short dx) {
    DosFrame f = {ax, bx, cx, dx, 0, 0, DosDataSegment(), 0};
    DosInterrupt0x21(&f);
    return f;
}

// Data and stack share this segment, so it also goes with the near address of a local variable.
unsigned short DosDataSegment() {
    unsigned short ds;
    asm("movw %%ds, %0" : "=r"(ds));
    return ds;
}
