// The PC's calls as the DOS build makes them, the same on the stand-in PC
// (standin/dos/dos.h) and on a real one (standin/dos16/include/dos.h):
// software interrupts with registers, memory outside the program's own
// data by segment and offset, I/O ports, the DOS file and program-execution
// calls. The names and shapes follow the usual DOS compiler library.
#pragma once
#include <stdint.h>

// Register images for int86. Word and byte views overlay as on the 8086
// (little-endian: AL is the low byte of AX).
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

// Bits of REGS.x.flags after int86.
enum { FLAG_CARRY = 0x0001, FLAG_ZERO = 0x0040 };

// Software interrupt intno with the registers of in; the registers after
// the call go to out (which may be in). Returns AX after the call.
int int86(int intno, union REGS* in, union REGS* out);
// The same with segment registers: calls that take a far buffer (the
// FOSSIL block write's ES:DI) get ES from segs; segs gets the segment
// registers after the call.
int int86x(int intno, union REGS* in, union REGS* out, struct SREGS* segs);

// Memory outside the program's own data by segment and offset: a byte,
// and count bytes to or from the program's data. A real PC's program of
// near pointers reaches the screen and the environment only this way.
unsigned char peekb(unsigned segment, unsigned offset);
void CopyToFar(unsigned segment, unsigned offset, const void* from, unsigned count);
void CopyFromFar(void* to, unsigned segment, unsigned offset, unsigned count);

// Conventional memory from DOS (int 21h AH=48h), in paragraphs of 16
// bytes: 0 and the block's segment, or the DOS error (8: not enough
// memory).
unsigned _dos_allocmem(unsigned paragraphs, unsigned* segment);

// Byte-wide I/O ports (the speaker's timer channel 42h/43h and gate 61h).
int inp(unsigned port);
int outp(unsigned port, int value);

// Segment of the program segment prefix. Offset 2Ch holds the segment of
// the environment block: NAME=value strings each ended by NUL, a second
// NUL, the word 1, then the program's full path ended by NUL.
extern unsigned _psp;

// DOS file handles. Every call returns 0 on success or a DOS error code
// (2 file not found, 3 path not found, 4 no handles left, 5 access denied).
enum { _O_RDONLY = 0, _O_WRONLY = 1, _O_RDWR = 2 };
// Sharing modes and no-inherit, or-ed into _dos_open's mode (DOS 3's open
// with sharing): a deny-read-write open fails with error 32 while any other
// process has the file open, and every open fails so while one holds it
// denying read and write; the hold ends with the handle or the process.
#define SH_COMPAT 0x00
#define SH_DENYRW 0x10
#define SH_DENYWR 0x20
#define SH_DENYRD 0x30
#define SH_DENYNO 0x40
#define _O_NOINHERIT 0x80
enum { _A_NORMAL = 0x00, _A_RDONLY = 0x01, _A_HIDDEN = 0x02, _A_SYSTEM = 0x04, _A_SUBDIR = 0x10 };
unsigned _dos_open(const char* path, unsigned mode, int* handle);
// Creates the file, or empties it when it exists; opened for reading and
// writing.
unsigned _dos_creat(const char* path, unsigned attributes, int* handle);
// Creates the file only when no file of that name exists (DOS 3's create
// new file call): error 80 otherwise.
unsigned _dos_creatnew(const char* path, unsigned attributes, int* handle);
unsigned _dos_read(int handle, void* buffer, unsigned count, unsigned* done);
unsigned _dos_write(int handle, const void* buffer, unsigned count, unsigned* done);
unsigned _dos_close(int handle);
// The current directory (direct.h's): 0, or -1 when there is no such
// directory.
int _chdir(const char* path);

// The directory entry of the first file matching path: its attribute,
// last-write time and date as DOS packs them (seconds in two-second
// steps), size and name. 0 when found, else 2 or 18 (no such file).
struct __attribute__((packed)) find_t {
    char reserved[21];
    char attrib;
    unsigned short wr_time;
    unsigned short wr_date;
    uint32_t size;
    char name[13];
};
unsigned _dos_findfirst(const char* path, unsigned attributes, struct find_t* info);

struct dostime_t {
    unsigned char hour, minute, second, hsecond;
};
void _dos_gettime(struct dostime_t* time);

// Program execution. With P_WAIT the call returns the program's exit code
// when it has ended, or -1 when it could not be started. The arguments
// after arg0 are joined with blanks into the command tail, as DOS passes
// it.
enum { P_WAIT = 0 };
int spawnl(int mode, const char* path, const char* arg0, ...);
int spawnv(int mode, const char* path, char* const argv[]);
