/* A .COM of one assembler file: loaded at offset 100h of its segment. */
OUTPUT_FORMAT(binary)
SECTIONS {
  . = 0x100;
  .text : { *(.text) }
  /DISCARD/ : { *(.comment) *(.note*) *(.data) *(.bss) }
}
