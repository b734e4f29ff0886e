/* DUNVEL.EXE: an MZ program of two segments. The code segment holds
   .text from offset 0; the data segment right after it holds the
   constants, the data, the uninitialised data (cleared by the start-up),
   the heap and, at its top, the stack. The program addresses both from
   offset 0, so the header needs no relocations: the start-up takes DS
   from SS, which DOS sets to the data segment. The link makes an ELF
   file (so unused sections can be collected), and objcopy's binary copy
   of its loaded sections, from the header on, is the program. */
ENTRY(_start)
HeaderBytes = 32;
SECTIONS {
  .header 0 : AT(0) {
    SHORT(0x5A4D)                             /* MZ */
    SHORT(FileBytes % 512)                    /* bytes in the last page */
    SHORT((FileBytes + 511) / 512)            /* pages */
    SHORT(0)                                  /* relocations */
    SHORT(HeaderBytes / 16)                   /* header paragraphs */
    SHORT(DataParagraphsToAdd)                /* least memory beyond the image */
    SHORT(DataParagraphsToAdd)                /* most: the rest is DOS's to lend */
    SHORT(CodeParagraphs)                     /* SS, from the load segment */
    SHORT(0xFFFC)                             /* SP */
    SHORT(0)                                  /* checksum */
    SHORT(_start)                             /* IP */
    SHORT(0)                                  /* CS */
    SHORT(0x1C)                               /* relocation table */
    SHORT(0)                                  /* overlay */
    LONG(0)                                   /* to the header's 32 bytes */
  }
  .text 0 : AT(HeaderBytes) { *(.start) *(.text .text.*) . = ALIGN(16); }
  CodeParagraphs = SIZEOF(.text) / 16;
  .rodata 0 : AT(HeaderBytes + SIZEOF(.text)) { *(.rodata .rodata.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*))) KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) . = ALIGN(16); }
  DataFileBytes = .;
  FileBytes = HeaderBytes + SIZEOF(.text) + DataFileBytes;
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.*) *(COMMON) __bss_end = .; }
  __heap_start = ALIGN(16);
  DataParagraphsToAdd = (0x10000 - DataFileBytes) / 16;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors) }
}
ASSERT(SIZEOF(.text) <= 0x10000, "the code does not fit its 64 kB segment")
ASSERT(__heap_start < 0xE000, "the data does not fit its 64 kB segment with the heap and stack")
