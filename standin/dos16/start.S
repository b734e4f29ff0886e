# Where DOS enters the program: DS = ES = the program segment prefix,
# SS:SP the data segment's top (from the header). DS and ES become the
# data segment, as the compiler takes them to be, and stay so; the upper
# halves of ESP are cleared for 32-bit addressing through it; the
# uninitialised data is cleared, as DOS loads only the file; the data
# segment is also kept in the code segment, where the program finds it
# again after a program it ran (DOS 2 left no register as it was).
    .code16gcc
    .section .start,"ax"
    .globl _start
    .globl DosCodeData
    .globl DosCodeStack
_start:
    cld
    movw %ds, %dx
    movw %ss, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %cs:DosCodeData
    movl $0xFFFC, %esp
    movw %dx, DosPspAtEntry
    movl $__bss_start, %edi
    movl $__bss_end, %ecx
    subl %edi, %ecx
    xorl %eax, %eax
    rep stosb
    calll DosStart
0:  jmp 0b
DosCodeData:  .word 0
DosCodeStack: .word 0

    .data
    .globl DosPspAtEntry
DosPspAtEntry: .word 0

# Software interrupt N with the registers of a frame (ax bx cx dx si di es
# flags, a word each), which gets the registers after the call. DS stays
# the program's: the calls that take DS:DX take near pointers.
    .text
.macro RAISE n
    .globl DosInterrupt\n
DosInterrupt\n:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%esp), %ebp
    pushl %ebp
    pushw %es
    movw 12(%ebp), %es
    movw 0(%ebp), %ax
    movw 2(%ebp), %bx
    movw 4(%ebp), %cx
    movw 6(%ebp), %dx
    movw 8(%ebp), %si
    movw 10(%ebp), %di
    int $\n
    cld
    pushfw
    movl 4(%esp), %ebp
    movw %ax, 0(%ebp)
    movw %bx, 2(%ebp)
    movw %cx, 4(%ebp)
    movw %dx, 6(%ebp)
    movw %si, 8(%ebp)
    movw %di, 10(%ebp)
    movw %es, 12(%ebp)
    popw %ax
    movw %ax, 14(%ebp)
    popw %es
    popl %ebp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl
.endm
    RAISE 0x10
    RAISE 0x14
    RAISE 0x15
    RAISE 0x16
    RAISE 0x1A
    RAISE 0x21
    RAISE 0x2F
