# FOSSIL.COM: the tests' FOSSIL layer over the BIOS serial services, for
# a PC (DOSBox) that has a serial port but no FOSSIL driver. It stays
# resident on interrupt 14h: 02h (receive) goes to the BIOS as it is, 03h
# (status) too with the carrier taken from DSR (below); 00h (line set-up)
# too, but for the two rate codes a FOSSIL reads as 19200 and 38400 (the
# BIOS's 110 and 150), whose divisor it then sets in the UART itself; 01h
# (send) and 19h (block write from ES:DI, CX bytes, the count taken in
# AX) write to the UART; 04h raises DTR and answers with the FOSSIL
# signature; the rest of what the door calls (05h, 06h, 08h, 09h, 1Eh) is
# taken and does nothing.
    .code16
    .text
    .globl _start
_start:
    jmp Install

Bios:   .long 0

Handler:
    cmpb $0x00, %ah
    je LineSetUp
    cmpb $0x01, %ah
    je SendOne
    cmpb $0x03, %ah
    je Status
    jb ToBios
    cmpb $0x04, %ah
    je Signature
    cmpb $0x19, %ah
    je BlockWrite
    xorw %ax, %ax
    iret
ToBios:
    ljmp *%cs:Bios
# DOSBox's nullmodem reports no carrier, only DSR and CTS while its TCP
# connection stands; on a null-modem cable the far side's DTR comes in as
# DSR and as carrier, so the status gives carrier with DSR.
Status:
    pushf
    lcall *%cs:Bios
    testb $0x20, %al
    jz 1f
    orb $0x80, %al
1:  iret
LineSetUp:
    testb $0xC0, %al
    jnz ToBios
    pushw %bx
    pushw %cx
    pushw %dx
    pushw %ds
    movb %al, %cl
    orb $0xE0, %al              # set up at 9600 through the BIOS first
    pushf
    lcall *%cs:Bios
    pushw %ax
    movb $6, %ch                # divisor: 115200 / 19200
    testb $0x20, %cl
    jz 1f
    movb $3, %ch                # 115200 / 38400
1:  call PortBase
    addw $3, %dx                # line control: the divisor latch open
    inb %dx, %al
    movb %al, %cl
    orb $0x80, %al
    outb %al, %dx
    subw $3, %dx
    movb %ch, %al
    outb %al, %dx
    incw %dx
    xorb %al, %al
    outb %al, %dx
    addw $2, %dx
    movb %cl, %al
    outb %al, %dx
    popw %ax
    popw %ds
    popw %dx
    popw %cx
    popw %bx
    iret
# Initialisation raises DTR and RTS (and OUT2), as a FOSSIL driver does.
Signature:
    pushw %dx
    pushw %ds
    call PortBase
    addw $4, %dx
    movb $0x0B, %al
    outb %al, %dx
    popw %ds
    popw %dx
    movw $0x1954, %ax
    movw $0x1B1B, %bx
    iret

# The I/O address of port DX from the BIOS data area (segment 40h, a word
# a port from offset 0), in DX; DS becomes 40h and BX is lost.
PortBase:
    movw %dx, %bx
    shlw $1, %bx
    movw $0x40, %dx
    movw %dx, %ds
    movw (%bx), %dx
    ret
BlockWrite:
    pushw %cx
    pushw %di
    pushw %si
    xorw %si, %si
1:  jcxz 2f
    movb %es:(%di), %al
    call Send
    testb $0x80, %ah
    jnz 2f
    incw %di
    incw %si
    decw %cx
    jmp 1b
2:  movw %si, %ax
    popw %si
    popw %di
    popw %cx
    iret
SendOne:
    call Send
    iret

# Sends AL on port DX through the UART itself, not the BIOS (whose send
# in DOSBox gives up at once while the transmitter is busy): waits a
# bounded number of polls for the transmitter holding register to empty
# (line status bit 5), then writes the byte. AH: the line status, bit 7
# set when it gave up.
Send:
    pushw %bx
    pushw %dx
    pushw %si
    pushw %ds
    pushw %cx
    movb %al, %cl
    call PortBase
    addw $5, %dx
    movw $0xFFFF, %si
1:  inb %dx, %al
    testb $0x20, %al
    jnz 2f
    decw %si
    jnz 1b
    orb $0x80, %al
    jmp 3f
2:  subw $5, %dx
    movb %al, %ch
    movb %cl, %al
    outb %al, %dx
    movb %ch, %al
3:  movb %al, %ah
    movb %cl, %al
    popw %cx
    popw %ds
    popw %si
    popw %dx
    popw %bx
    ret
Resident:

Install:
    movw $0x3514, %ax
    int $0x21
    movw %bx, Bios
    movw %es, Bios+2
    movw $0x2514, %ax
    movw $Handler, %dx
    int $0x21
    movw $Message, %dx
    movb $0x09, %ah
    int $0x21
    movw $(Resident - _start + 0x100 + 15) / 16, %dx
    movw $0x3100, %ax
    int $0x21
Message: .ascii "FOSSIL layer over the BIOS serial services on int 14h\r\n$"
