// The PC as the DOS build sees it, on a real PC: the same calls as the
// stand-in PC's (standin/dos/dos.h), here made on the BIOS and DOS
// interrupts themselves. The program is a 16-bit one with a segment for
// code and one for data and stack, so its own pointers are near; memory
// outside them (the screen, the environment, a block from DOS) is reached
// by segment and offset through the far-memory calls.
#pragma once
#include <stddef.h>
#include <cstdlib>

struct WORDREGS {
    unsigned short ax, bx, cx, dx, si, di, cflag, flags;
};
struct BYTEREGS {
    unsigned char al, ah, bl, bh, cl, ch, dl, dh;
};
union REGS {
    struct WORDREGS x;
    struct BYTEREGS h;
};
struct SREGS {
    unsigned short es, cs, ss, ds;
};

enum { FLAG_CARRY = 0x0001, FLAG_ZERO = 0x0040 };

int int86(int intno, union REGS* in, union REGS* out);
int int86x(int intno, union REGS* in, union REGS* out, struct SREGS* segs);

unsigned char peekb(unsigned segment, unsigned offset);
void pokeb(unsigned segment, unsigned offset, unsigned char value);
void CopyToFar(unsigned segment, unsigned offset, const void* from, unsigned count);
void CopyFromFar(void* to, unsigned segment, unsigned offset, unsigned count);

unsigned _dos_allocmem(unsigned paragraphs, unsigned* segment);

int inp(unsigned port);
int outp(unsigned port, int value);

extern unsigned _psp;

enum { _O_RDONLY = 0, _O_WRONLY = 1, _O_RDWR = 2 };
enum { _A_NORMAL = 0x00, _A_RDONLY = 0x01, _A_HIDDEN = 0x02, _A_SYSTEM = 0x04, _A_SUBDIR = 0x10 };
unsigned _dos_open(const char* path, unsigned mode, int* handle);
unsigned _dos_creat(const char* path, unsigned attributes, int* handle);
unsigned _dos_creatnew(const char* path, unsigned attributes, int* handle);
unsigned _dos_read(int handle, void* buffer, unsigned count, unsigned* done);
unsigned _dos_write(int handle, const void* buffer, unsigned count, unsigned* done);
unsigned _dos_close(int handle);

// As DOS fills it in the disk transfer area (int 21h AH=4Eh).
struct __attribute__((packed)) find_t {
    char reserved[21];
    char attrib;
    unsigned short wr_time;
    unsigned short wr_date;
    unsigned long size;
    char name[13];
};
unsigned _dos_findfirst(const char* path, unsigned attributes, struct find_t* info);

struct dostime_t {
    unsigned char hour, minute, second, hsecond;
};
void _dos_gettime(struct dostime_t* time);

// 0, or -1 with errno set to the DOS error. DOS's rename does not replace
// an existing file.
extern "C" int rename(const char* from, const char* to);
extern "C" int remove(const char* path);

enum { P_WAIT = 0 };
int spawnl(int mode, const char* path, const char* arg0, ...);
int spawnv(int mode, const char* path, char* const argv[]);
