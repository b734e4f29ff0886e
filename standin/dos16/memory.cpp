// Memory: the heap between the program's data and its stack, far memory
// by segment and offset through FS (ES stays the program's segment, as
// the compiler's string instructions take it to be), and the I/O ports.
#include "dos.h"

#include <cstring>
#include <new>

extern "C" char __heap_start[];

namespace {

// The stack's room below the segment's top, which the heap leaves alone.
constexpr unsigned long StackBytes = 0x2000;
constexpr unsigned long SegmentTop = 0x10000;
unsigned long HeapNext = 0;

}  // namespace

// The door takes its few blocks once and keeps them for the run, so the
// heap only grows. Out of room, the program ends as a C++ program does.
void* operator new(size_t bytes) {
    if (HeapNext == 0) HeapNext = reinterpret_cast<unsigned long>(__heap_start);
    const unsigned long at = (HeapNext + 15) & ~15ul;
    if (at + bytes > SegmentTop - StackBytes) {
        static const char message[] = "Not enough memory\r\n";
        unsigned done;
        _dos_write(2, message, sizeof message - 1, &done);
        exit(8);
    }
    HeapNext = at + bytes;
    return reinterpret_cast<void*>(at);
}
void* operator new[](size_t bytes) { return operator new(bytes); }
void operator delete(void*) noexcept {}
void operator delete[](void*) noexcept {}
void operator delete(void*, size_t) noexcept {}
void operator delete[](void*, size_t) noexcept {}

unsigned char peekb(unsigned segment, unsigned offset) {
    unsigned char value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(value) : "r"(segment), "r"(offset & 0xFFFF) : "memory");
    return value;
}

void CopyToFar(unsigned segment, unsigned offset, const void* from, unsigned count) {
    unsigned long di = offset & 0xFFFF, si = reinterpret_cast<unsigned long>(from), cx = count;
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsb\n\tpopw %%es"
                 : "+D"(di), "+S"(si), "+c"(cx)
                 : "r"(segment)
                 : "memory");
}

void CopyFromFar(void* to, unsigned segment, unsigned offset, unsigned count) {
    unsigned long di = reinterpret_cast<unsigned long>(to), si = offset & 0xFFFF, cx = count;
    asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\trep movsb\n\tpopw %%ds"
                 : "+D"(di), "+S"(si), "+c"(cx)
                 : "r"(segment)
                 : "memory");
}

int inp(unsigned port) {
    unsigned char value;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(static_cast<unsigned short>(port)));
    return value;
}

int outp(unsigned port, int value) {
    asm volatile("outb %b0, %w1" : : "a"(static_cast<unsigned char>(value)), "Nd"(static_cast<unsigned short>(port)));
    return value;
}

// The compiler's own calls for copies and clears it does not inline.
extern "C" void* memcpy(void* to, const void* from, size_t count) {
    char* t = static_cast<char*>(to);
    const char* f = static_cast<const char*>(from);
    while (count--) *t++ = *f++;
    return to;
}

extern "C" void* memmove(void* to, const void* from, size_t count) {
    char* t = static_cast<char*>(to);
    const char* f = static_cast<const char*>(from);
    if (t < f) {
        while (count--) *t++ = *f++;
    } else {
        while (count--) t[count] = f[count];
    }
    return to;
}

extern "C" void* memset(void* to, int value, size_t count) {
    char* t = static_cast<char*>(to);
    while (count--) *t++ = static_cast<char>(value);
    return to;
}

extern "C" int memcmp(const void* a, const void* b, size_t count) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    for (; count; --count, ++x, ++y) {
        if (*x != *y) return *x - *y;
    }
    return 0;
}

extern "C" void* memchr(const void* s, int value, size_t count) {
    const unsigned char* p = static_cast<const unsigned char*>(s);
    for (; count; --count, ++p)
        if (*p == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(p);
    return nullptr;
}

extern "C" size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}
