/* platform/dos32/libc/crt0.S - the image header the loader reads and fills in, and the entry:
   the loader jumps here in protected mode with the stack at the top of the block. */
        .section .image_header,"a"
        .globl __image_header
__image_header:
        .long 0x49323350                /* magic */
        .long __load_end                /* bytes of the file */
        .long __bss_end                 /* end of the bss: the heap starts there */
        .long _start
        .long __stack_size
        .long __min_heap
        .fill 0x40 - 0x18, 1, 0         /* filled in by the loader */

        /* the first thread-local object: its offset from the thread pointer is the block's */
        .section .tdata.dosx_anchor,"awT",@progbits
        .globl __tls_anchor
        .p2align 2
__tls_anchor:
        .long 0

        .text
        .globl _start
_start:
        cld
        movl $__bss_start, %edi
        movl $__bss_end, %ecx
        subl %edi, %ecx
        xorl %eax, %eax
        rep stosb
        xorl %ebp, %ebp
        call __dosx_start
1:      hlt
        jmp 1b

        .globl __dosx_tls_block_size
__dosx_tls_block_size:
        movl $__tls_anchor@ntpoff, %eax
        negl %eax
        ret
        .section .note.GNU-stack,"",@progbits
