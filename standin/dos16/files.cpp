// The DOS handle calls (interrupt 21h), names as NUL-ended strings in the
// program's segment.
#include "dos.h"

#include <cerrno>

#include "dos16.h"

// Turns C file, directory, clock and memory calls into interrupt 21h calls, and the carry flag and
// AX back into C results. The _dos_ calls that can fail return DOS's error code itself, 0 for
// success, and leave errno alone; rename, remove and _chdir go through Status. Names and buffers
// pass as 16-bit offsets, so they must lie in the program's data segment.
int errno = 0;

namespace {

// On failure AX holds the error code, not a handle, so *handle keeps its old value.
unsigned Opened(const DosFrame& f, int* handle) {
    const unsigned error = DosError(f);
    if (error == 0) *handle = f.Ax;
    return error;
}

// Success sets errno back to 0. A missing file gives carry and AX=2: errno 2, result -1.
int Status(const DosFrame& f) {
    errno = static_cast<int>(DosError(f));
    return errno ? -1 : 0;
}

}  // namespace

unsigned _dos_open(const char* path, unsigned mode, int* handle) {
    return Opened(DosCall(static_cast<unsigned short>(0x3D00 | (mode & 0xFF)), 0, 0, Near(path)), handle);
}

unsigned _dos_creat(const char* path, unsigned attributes, int* handle) {
    return Opened(DosCall(0x3C00, 0, static_cast<unsigned short>(attributes), Near(path)), handle);
}

unsigned _dos_creatnew(const char* path, unsigned attributes, int* handle) {
    return Opened(DosCall(0x5B00, 0, static_cast<unsigned short>(attributes), Near(path)), handle);
}

// A read that meets the end of the file succeeds with *done below count, 0 once nothing is left.
unsigned _dos_read(int handle, void* buffer, unsigned count, unsigned* done) {
    const DosFrame f = DosCall(0x3F00, static_cast<unsigned short>(handle), static_cast<unsigned short>(count), Near(buffer));
    const unsigned error = DosError(f);
    *done = error ? 0 : f.Ax;
    return error;
}

unsigned _dos_write(int handle, const void* buffer, unsigned count, unsigned* done) {
    const DosFrame f = DosCall(0x4000, static_cast<unsigned short>(handle), static_cast<unsigned short>(count), Near(buffer));
    const unsigned error = DosError(f);
    *done = error ? 0 : f.Ax;
    return error;
}

unsigned _dos_close(int handle) { return DosError(DosCall(0x3E00, static_cast<unsigned short>(handle))); }

unsigned _dos_findfirst(const char* path, unsigned attributes, struct find_t* info) {
    DosCall(0x1A00, 0, 0, Near(info));  // the disk transfer area: where DOS puts the entry
    return DosError(DosCall(0x4E00, 0, static_cast<unsigned short>(attributes), Near(path)));
}

// CX=1730h is hour 17h (23) and minute 30h (48); DX splits into seconds and hundredths the same
// way.
void _dos_gettime(struct dostime_t* time) {
    const DosFrame f = DosCall(0x2C00);
    time->hour = static_cast<unsigned char>(f.Cx >> 8);
    time->minute = static_cast<unsigned char>(f.Cx);
    time->second = static_cast<unsigned char>(f.Dx >> 8);
    time->hsecond = static_cast<unsigned char>(f.Dx);
}

unsigned _dos_allocmem(unsigned paragraphs, unsigned* segment) {
    const DosFrame f = DosCall(0x4800, static_cast<unsigned short>(paragraphs));
    const unsigned error = DosError(f);
    if (error == 0) *segment = f.Ax;
    return error;
}

// DOS wants the new name at ES:DI and DosCall has no way to load DI, so the frame is filled here.
extern "C" int rename(const char* from, const char* to) {
    DosFrame f = {0x5600, 0, 0, Near(from), 0, Near(to), DosDataSegment(), 0};
    DosInterrupt0x21(&f);
    return Status(f);
}

extern "C" int remove(const char* path) { return Status(DosCall(0x4100, 0, 0, Near(path))); }

int _chdir(const char* path) { return Status(DosCall(0x3B00, 0, 0, Near(path))); }
