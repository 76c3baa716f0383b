/* platform/dos32/libc/image.ld - the 32-bit image: linked at 0 (the loader puts the code and
   data segments' base at its extended-memory block), the header first, the bss last. The heap
   runs from the end of the bss to the stack at the top of the block. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)
EXTERN(_start __image_header)
__stack_size = 256K;
__min_heap = 1M;

SECTIONS
{
  . = 0;
  .header : { KEEP(*(.image_header)) }
  .text : { *(.text.unlikely .text.unlikely.*) *(.text.startup .text.startup.*) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .gcc_except_table : { *(.gcc_except_table .gcc_except_table.*) }
  .eh_frame : { __eh_frame_start = .; KEEP(*(.eh_frame)) LONG(0) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  .fini_array : {
    __fini_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.fini_array.*))) KEEP(*(.fini_array .dtors))
    __fini_array_end = .;
  }
  .data : { *(.data .data.*) }
  .tdata : {
    __tdata_start = .;
    KEEP(*(.tdata.dosx_anchor))
    *(.tdata .tdata.*)
    __tdata_end = .;
  }
  __load_end = .;       /* the end of the file's bytes: .tdata is never empty (its anchor) */
  .tbss : { *(.tbss .tbss.*) }
  . = ALIGN(16);
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*) *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  /DISCARD/ : { *(.note.*) *(.comment) *(.eh_frame_hdr) }
}
