// Program execution (interrupt 21h AX=4B00h): the program's memory was
// cut to its segment at start-up, so DOS has the rest to load the program
// into. The exit code comes from AH=4Dh.
#include "dos.h"

#include <cerrno>
#include <stdarg.h>

#include "dos16.h"

namespace {

// The block AX=4B00h reads at ES:BX.
struct __attribute__((packed)) ExecBlock {
    unsigned short Environment;  // 0: a copy of the door's
    unsigned short TailOffset, TailSegment;
    unsigned short Fcb1Offset, Fcb1Segment;
    unsigned short Fcb2Offset, Fcb2Segment;
};

}  // namespace

// In the code segment (start.S): the data segment, and the stack pointer
// across the call. DOS 2 left SS:SP as the program it ran had them.
extern "C" unsigned short DosCodeData, DosCodeStack;

namespace {

int Run(const char* path, const char* const* args) {
    // The command tail: its length, a blank before each argument, CR.
    char tail[128];
    unsigned n = 0;
    for (int i = 1; args[i]; ++i) {
        if (n < 126) tail[1 + n++] = ' ';
        for (const char* a = args[i]; *a && n < 126; ++a) tail[1 + n++] = *a;
    }
    tail[0] = static_cast<char>(n);
    tail[1 + n] = '\r';
    const unsigned short ds = DosDataSegment();
    ExecBlock block = {0, Near(tail), ds, 0x5C, static_cast<unsigned short>(_psp), 0x6C,
                       static_cast<unsigned short>(_psp)};
    unsigned short ax = 0x4B00, flags;
    asm volatile(
        "pushl %%ebp\n\t"
        "movw %%sp, %%cs:DosCodeStack\n\t"
        "int $0x21\n\t"
        "movw %%cs:DosCodeData, %%bp\n\t"
        "movw %%bp, %%ss\n\t"
        "movw %%cs:DosCodeStack, %%sp\n\t"
        "movw %%bp, %%ds\n\t"
        "movw %%bp, %%es\n\t"
        "cld\n\t"
        "popl %%ebp\n\t"
        "pushfw\n\t"
        "popw %[flags]"
        : "+a"(ax), [flags] "=r"(flags)
        : "d"(Near(path)), "b"(Near(&block))
        : "ecx", "esi", "edi", "memory", "cc");
    if (flags & DosCarry) {
        errno = ax;
        return -1;
    }
    return DosCall(0x4D00).Ax & 0xFF;
}

}  // namespace

int spawnv(int, const char* path, char* const argv[]) { return Run(path, argv); }

int spawnl(int, const char* path, const char* arg0, ...) {
    const char* args[16];
    int n = 0;
    args[n++] = arg0;
    va_list list;
    va_start(list, arg0);
    while (n < 15) {
        const char* a = va_arg(list, const char*);
        if (!a) break;
        args[n++] = a;
    }
    va_end(list);
    args[n] = nullptr;
    return Run(path, args);
}
