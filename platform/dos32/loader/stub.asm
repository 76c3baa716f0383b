; platform/dos32/loader/stub.asm - the DOS extender of plov386 and arjj: a 16-bit MZ program
; that runs the 32-bit image appended to it flat in protected mode, on extended memory taken
; through XMS. The image's side of it is real_mode.h; README.md has the design.
;
;   nasm -f bin -o stub.bin stub.asm      (the image follows the stub in the .EXE)

cpu 386

; ---- descriptors ----------------------------------------------------------------------------
SEL_CODE     equ 0x08      ; the image's code: base at the XMS block, linked at 0
SEL_DATA     equ 0x10      ; the image's data and stack, same base and limit
SEL_CODE16   equ 0x18      ; the stub's code as a 16-bit segment (the way down to real mode)
SEL_DATA16   equ 0x20      ; the stub's data as a 16-bit segment
SEL_LOW      equ 0x28      ; flat data from linear 0 (conventional memory for the copy calls)
SEL_STUB32   equ 0x30      ; the stub's code as a 32-bit segment (gate, IRQ and fault handlers)
SEL_STUBDATA equ 0x38      ; the stub's data as a 32-bit segment
SEL_TLS      equ 0x40      ; the image's thread block (%gs), base set by the image
GDT_ENTRIES  equ 9

; ---- the image header (image offsets 0..0x3F) ------------------------------------------------
IMG_MAGIC    equ 0x00      ; 'P32I'
IMG_LOADSIZE equ 0x04      ; bytes in the file: header, code and data
IMG_BSSEND   equ 0x08      ; end of code, data and bss
IMG_ENTRY    equ 0x0C
IMG_STACK    equ 0x10      ; stack size
IMG_MINHEAP  equ 0x14      ; the least heap that makes a run worth starting
IMG_MEMSIZE  equ 0x18      ; filled in: bytes of the block (the segment limit + 1)
IMG_GATE     equ 0x1C      ; filled in: far pointer to the gate (offset, selector)
IMG_LOWSEL   equ 0x22      ; filled in: selector of linear 0
IMG_PSP      equ 0x24
IMG_ENV      equ 0x26
IMG_XFERSEG  equ 0x28
IMG_TLSSEL   equ 0x2A
IMG_XFERSIZE equ 0x2C
IMG_PHYS     equ 0x30      ; filled in: linear address of the block
IMAGE_MAGIC  equ 0x49323350

XFER_SIZE    equ 16384
RM_STACK     equ 2048
MIN_LEAVE_KB equ 4096      ; XMS left free for a child: a quarter of it, at least this much

; exit codes of the loader itself
EXIT_FAULT   equ 2         ; a refusal, a load failure or a processor exception
EXIT_MEMORY  equ 8         ; not enough conventional or extended memory

; gate functions (EAX at the far call)
FN_INTERRUPT equ 0
FN_EXIT      equ 1
FN_BREAKS    equ 2
FN_TLSBASE   equ 3
FN_REFLECT   equ 4         ; internal: an IRQ that arrived in protected mode
FN_FAULT     equ 5         ; internal: a processor exception

section header start=0 vstart=0
        db 'MZ'
        dw STUB_FILE_SIZE % 512
        dw (STUB_FILE_SIZE + 511) / 512
        dw 0                            ; relocations
        dw 2                            ; header paragraphs
        dw BSS_PARAS                    ; minimum extra paragraphs
        dw BSS_PARAS                    ; maximum extra paragraphs
        dw 0                            ; SS (relative)
        dw RM_STACK_TOP                 ; SP
        dw 0                            ; checksum
        dw start                        ; IP
        dw 0                            ; CS (relative)
        dw 0x1C                         ; relocation table
        dw 0                            ; overlay
        times 32 - ($ - $$) db 0

section stub follows=header vstart=0
stub_begin:

; ============================================================================================
; real mode: start-up
; ============================================================================================
bits 16
start:
        cld
        mov ax, cs
        mov ds, ax
        mov [psp_seg], es
        mov [stub_seg], ax
        mov bx, [es:0x2C]
        mov [env_seg], bx

        ; Keep only the stub, its buffers and its stack.
        mov bx, ax
        sub bx, [psp_seg]
        add bx, TOTAL_PARAS
        mov ah, 0x4A                    ; ES = PSP
        int 0x21
        jc near fail_dos_memory

        ; DOS 3 or later: the program's path after the environment, EXEC's exit codes.
        mov ah, 0x30
        int 0x21
        cmp al, 3
        jb near fail_dos_version

        ; A 386: FLAGS bits 12..15 are stuck at 1 on an 8086 and at 0 on a 286 in real mode.
        pushf
        pop ax
        mov cx, ax
        and ax, 0x0FFF
        push ax
        popf
        pushf
        pop ax
        and ax, 0xF000
        cmp ax, 0xF000
        je near fail_no386
        mov ax, cx
        or ax, 0x7000
        push ax
        popf
        pushf
        pop ax
        push cx
        popf
        test ax, 0x7000
        jz near fail_no386

        ; Virtual-8086 mode: a memory manager or a DOS box owns protected mode.
        smsw ax
        test al, 1
        jnz near fail_v86

        ; A math coprocessor (387, or a 486DX): the program's arithmetic of doubles runs on it.
        ; With CR0.EM set every x87 instruction would fault; without a coprocessor FNSTSW
        ; stores nothing.
        test al, 4
        jnz near fail_no_fpu
        fninit
        mov word [fpu_status], 0x5A5A
        fnstsw [fpu_status]
        cmp word [fpu_status], 0
        jne near fail_no_fpu

        ; XMS: the driver, A20, then the memory.
        mov ax, 0x4300
        int 0x2F
        cmp al, 0x80
        jne near fail_no_xms
        push es
        mov ax, 0x4310
        int 0x2F
        mov [xms_entry], bx
        mov [xms_entry + 2], es
        pop es
        mov ah, 0x05                    ; local enable A20
        call far [xms_entry]
        cmp ax, 1
        jne near fail_a20
        mov byte [have_a20], 1

        ; Open the program's own file: its name follows the environment block.
        call find_program_name          ; -> DX in the environment segment
        push ds
        mov ds, [env_seg]
        mov ax, 0x3D00
        int 0x21
        pop ds
        jc near fail_open
        mov [file_handle], ax
        mov byte [have_file], 1
        mov dx, STUB_FILE_SIZE & 0xFFFF
        mov cx, STUB_FILE_SIZE >> 16
        mov bx, ax
        mov ax, 0x4200
        int 0x21
        jc near fail_read

        ; The first chunk holds the image header.
        call read_chunk
        cmp ax, 0x40
        jb near fail_bad_image
        cmp dword [xfer_buffer + IMG_MAGIC], IMAGE_MAGIC
        jne near fail_bad_image

        ; How much extended memory: what the image needs at least, otherwise the largest free
        ; block less a quarter of it (at least MIN_LEAVE_KB) for a child, lowered by PLOV386_XMS.
        mov eax, [xfer_buffer + IMG_BSSEND]
        add eax, [xfer_buffer + IMG_STACK]
        add eax, [xfer_buffer + IMG_MINHEAP]
        add eax, 4095 + 4096            ; round up to pages and keep one for alignment
        shr eax, 12
        shl eax, 2                      ; KB, a multiple of 4
        mov [need_kb], eax
        mov ah, 0x08
        xor bl, bl
        call far [xms_entry]
        test bl, bl
        jz .have_free
        cmp bl, 0xA0                    ; none free
        jne near fail_no_xms
        xor ax, ax
.have_free:
        movzx eax, ax
        mov [free_kb], eax
        mov ecx, eax
        shr ecx, 2
        cmp ecx, MIN_LEAVE_KB
        jae .leave_ok
        mov ecx, MIN_LEAVE_KB
.leave_ok:
        sub eax, ecx
        jnc .cap_ok
        xor eax, eax
.cap_ok:
        call xms_limit_from_environment  ; EAX lowered by PLOV386_XMS (KB)
        cmp eax, [need_kb]
        jae .take_ok
        mov eax, [need_kb]
.take_ok:
        and eax, ~3
        cmp eax, [free_kb]
        ja near fail_xms_memory
        cmp eax, 0xFFFF
        jbe .size_ok
        mov eax, 0xFFFC
.size_ok:
        mov [block_kb], eax
        mov dx, ax
        mov ah, 0x09
        call far [xms_entry]
        cmp ax, 1
        jne near fail_xms_memory
        mov [xms_handle], dx
        mov byte [have_block], 1
        mov ah, 0x0C
        call far [xms_entry]
        cmp ax, 1
        jne near fail_xms_lock
        mov byte [have_lock], 1
        mov [block_phys], bx
        mov [block_phys + 2], dx

        ; Fill in the loader's part of the header, then copy the image into the block.
        mov eax, [block_kb]
        shl eax, 10
        mov [xfer_buffer + IMG_MEMSIZE], eax
        mov dword [xfer_buffer + IMG_GATE], gate_entry
        mov word [xfer_buffer + IMG_GATE + 4], SEL_STUB32
        mov word [xfer_buffer + IMG_LOWSEL], SEL_LOW
        mov ax, [psp_seg]
        mov [xfer_buffer + IMG_PSP], ax
        mov ax, [env_seg]
        mov [xfer_buffer + IMG_ENV], ax
        mov ax, ds
        add ax, xfer_buffer >> 4
        mov [xfer_buffer + IMG_XFERSEG], ax
        mov word [xfer_buffer + IMG_TLSSEL], SEL_TLS
        mov dword [xfer_buffer + IMG_XFERSIZE], XFER_SIZE
        mov eax, [block_phys]
        mov [xfer_buffer + IMG_PHYS], eax
        mov eax, [xfer_buffer + IMG_LOADSIZE]
        mov [load_left], eax
        mov eax, [xfer_buffer + IMG_ENTRY]
        mov [image_entry], eax
        mov eax, [block_kb]
        shl eax, 10
        mov [image_esp], eax
        mov eax, [xfer_buffer + IMG_BSSEND]
        cmp eax, [image_esp]
        ja near fail_bad_image
        mov dword [move_dest], 0
        mov ax, [chunk_bytes]
.copy:
        movzx eax, ax
        cmp eax, [load_left]
        jbe .count_ok
        mov eax, [load_left]
.count_ok:
        test eax, eax
        jz .copied
        sub [load_left], eax
        inc eax
        and al, 0xFE                    ; XMS moves are of even length
        mov [move_length], eax
        mov ax, [xms_handle]
        mov [move_dest_handle], ax
        mov word [move_src_handle], 0
        mov word [move_src], 0
        mov ax, ds
        add ax, xfer_buffer >> 4
        mov [move_src + 2], ax
        mov si, move_block
        mov ah, 0x0B
        call far [xms_entry]
        cmp ax, 1
        jne near fail_read
        mov eax, [move_length]
        add [move_dest], eax
        cmp dword [load_left], 0
        je .copied
        call read_chunk
        test ax, ax
        jz near fail_read
        jmp .copy
.copied:
        mov bx, [file_handle]
        mov ah, 0x3E
        int 0x21
        mov byte [have_file], 0

        ; The break and critical-error handlers.
        mov al, 0x23
        mov di, old_int23
        mov dx, int23_handler
        call hook_vector
        mov al, 0x1B
        mov di, old_int1b
        mov dx, int1b_handler
        call hook_vector
        mov al, 0x24
        mov di, old_int24
        mov dx, int24_handler
        call hook_vector
        mov byte [have_vectors], 1

        call build_tables

        ; Into protected mode for good; the image starts with interrupts on.
        cli
        o32 lgdt [gdtr]
        o32 lidt [pm_idtr]
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp dword SEL_STUB32:pm_start

; ---- start-up helpers -----------------------------------------------------------------------

; Reads up to XFER_SIZE bytes into the transfer buffer: AX = bytes read (CF on error -> fails).
read_chunk:
        push bx
        push cx
        push dx
        push ds
        mov bx, [file_handle]
        mov cx, XFER_SIZE
        mov ax, ds
        add ax, xfer_buffer >> 4
        mov ds, ax
        xor dx, dx
        mov ah, 0x3F
        int 0x21
        pop ds
        jc near fail_read
        mov [chunk_bytes], ax
        pop dx
        pop cx
        pop bx
        ret

; DX = offset of the program's path in the environment segment.
find_program_name:
        push es
        mov es, [env_seg]
        xor di, di
.scan:
        cmp word [es:di], 0
        je .found
        inc di
        cmp di, 0x7FF0
        jb .scan
        pop es
        jmp fail_open
.found:
        lea dx, [di + 4]                ; the two NULs, then the count of strings
        pop es
        ret

; EAX = KB wanted; lowered to the decimal number of PLOV386_XMS= when there is one.
xms_limit_from_environment:
        push es
        push eax
        mov es, [env_seg]
        xor di, di
.entry:
        cmp byte [es:di], 0
        je .none
        mov si, xms_variable
        mov bx, di
.compare:
        lodsb
        test al, al
        jz .matched
        cmp al, [es:bx]
        jne .next
        inc bx
        jmp .compare
.next:
        cmp byte [es:di], 0
        je .skip_nul
        inc di
        jmp .next
.skip_nul:
        inc di
        cmp di, 0x7FF0
        jb .entry
        jmp .none
.matched:
        xor eax, eax
.digit:
        movzx ecx, byte [es:bx]
        sub ecx, '0'
        jb .number
        cmp ecx, 9
        ja .number
        imul eax, eax, 10
        add eax, ecx
        cmp eax, 0x100000
        jae .none
        inc bx
        jmp .digit
.number:
        pop ecx
        cmp eax, ecx
        jb .lower
        mov eax, ecx
.lower:
        pop es
        ret
.none:
        pop eax
        pop es
        ret

; AL = vector, DS:DI = where the old vector goes, DS:DX = the new handler.
hook_vector:
        push es
        push ax
        mov ah, 0x35
        int 0x21
        mov [di], bx
        mov [di + 2], es
        pop ax
        mov ah, 0x25
        int 0x21
        pop es
        ret

; Puts the bases of the stub and of the block into the GDT and the handlers into the IDT.
build_tables:
        movzx eax, word [stub_seg]
        shl eax, 4
        mov [stub_linear], eax
        mov ebx, eax
        ; the image: code and data at the block, limit in pages
        mov eax, [block_phys]
        mov ecx, [block_kb]
        shr ecx, 2
        dec ecx
        mov di, gdt + SEL_CODE
        mov dl, 0x9A
        mov dh, 0xC0
        call set_descriptor
        mov di, gdt + SEL_DATA
        mov dl, 0x92
        call set_descriptor
        ; the stub, 16-bit and 32-bit, byte-granular 64 KB
        mov eax, ebx
        mov ecx, 0xFFFF
        mov di, gdt + SEL_CODE16
        mov dl, 0x9A
        mov dh, 0x00
        call set_descriptor
        mov di, gdt + SEL_DATA16
        mov dl, 0x92
        call set_descriptor
        mov di, gdt + SEL_STUB32
        mov dl, 0x9A
        mov dh, 0x40
        call set_descriptor
        mov di, gdt + SEL_STUBDATA
        mov dl, 0x92
        call set_descriptor
        ; linear 0, 4 GB; the thread block likewise until the image sets its base
        xor eax, eax
        mov ecx, 0xFFFFF
        mov di, gdt + SEL_LOW
        mov dl, 0x92
        mov dh, 0xC0
        call set_descriptor
        mov eax, [block_phys]
        mov di, gdt + SEL_TLS
        call set_descriptor
        lea eax, [ebx + gdt]
        mov [gdtr + 2], eax
        lea eax, [ebx + idt]
        mov [pm_idtr + 2], eax
        ; the IDT: one stub per vector, 32-bit interrupt gates in the stub's code
        mov di, idt
        mov si, vector_stubs
        mov cx, IDT_VECTORS
.gate:
        mov ax, si
        mov [di], ax
        mov word [di + 2], SEL_STUB32
        mov word [di + 4], 0x8E00
        mov word [di + 6], 0
        add si, VECTOR_STUB_SIZE
        add di, 8
        loop .gate
        ret

; DI = descriptor, EAX = base, ECX = limit (20 bits), DL = access, DH = flags (G, D in 0xC0).
set_descriptor:
        mov [di], cx
        mov [di + 2], ax
        push eax
        shr eax, 16
        mov [di + 4], al
        mov [di + 5], dl
        push ecx
        shr ecx, 16
        and cl, 0x0F
        or cl, dh
        mov [di + 6], cl
        pop ecx
        mov [di + 7], ah
        pop eax
        ret

; ---- refusals and failures before the image runs ---------------------------------------------
fail_dos_memory:
        mov dx, msg_dos_memory
        mov byte [exit_code], EXIT_MEMORY
        jmp fail_message
fail_dos_version:
        mov dx, msg_dos_version
        jmp fail_fault
fail_no386:
        mov dx, msg_no386
        jmp fail_fault
fail_v86:
        mov dx, msg_v86
        jmp fail_fault
fail_no_fpu:
        mov dx, msg_no_fpu
        jmp fail_fault
fail_no_xms:
        mov dx, msg_no_xms
        jmp fail_fault
fail_a20:
        mov dx, msg_a20
        jmp fail_fault
fail_open:
        mov dx, msg_open
        jmp fail_fault
fail_read:
        mov dx, msg_read
        jmp fail_fault
fail_bad_image:
        mov dx, msg_bad_image
        jmp fail_fault
fail_xms_memory:
        mov dx, msg_xms_memory
        mov byte [exit_code], EXIT_MEMORY
        jmp fail_message
fail_xms_lock:
        mov dx, msg_xms_lock
fail_fault:
        mov byte [exit_code], EXIT_FAULT
fail_message:
        mov ax, cs
        mov ds, ax
        push dx
        mov dx, msg_prefix
        call print_string
        pop dx
        call print_string
        jmp rm_exit

; DS:DX = '$'-terminated text to standard output.
print_string:
        mov ah, 0x09
        int 0x21
        ret

; ============================================================================================
; real mode: the way out. Every path ends here: vectors back, XMS freed, A20 as it was.
; ============================================================================================
rm_exit:
        mov ax, cs
        mov ds, ax
        cmp byte [have_vectors], 0
        je .vectors_done
        push ds
        mov ax, 0x2523
        lds dx, [old_int23]
        int 0x21
        pop ds
        push ds
        mov ax, 0x251B
        lds dx, [old_int1b]
        int 0x21
        pop ds
        push ds
        mov ax, 0x2524
        lds dx, [old_int24]
        int 0x21
        pop ds
        mov byte [have_vectors], 0
.vectors_done:
        cmp byte [have_file], 0
        je .file_done
        mov bx, [file_handle]
        mov ah, 0x3E
        int 0x21
.file_done:
        cmp byte [have_lock], 0
        je .lock_done
        mov dx, [xms_handle]
        mov ah, 0x0D
        call far [xms_entry]
.lock_done:
        cmp byte [have_block], 0
        je .block_done
        mov dx, [xms_handle]
        mov ah, 0x0A
        call far [xms_entry]
.block_done:
        cmp byte [have_a20], 0
        je .a20_done
        mov ah, 0x06
        call far [xms_entry]
.a20_done:
        mov ah, 0x4C
        mov al, [exit_code]
        int 0x21

; ---- real-mode handlers: breaks are counted, critical errors fail the call --------------------
int23_handler:
        inc word [cs:break_count]
        iret
int1b_handler:
        inc word [cs:break_count]
        iret
int24_handler:
        mov al, 3                       ; fail
        iret

; ============================================================================================
; real mode: the part of a trip down that runs there (entered from to_real_mode)
; ============================================================================================
rm_dispatch:
        mov ax, cs
        mov ds, ax
        mov es, ax
        mov ss, ax
        mov sp, RM_STACK_TOP
        lidt [rm_idtr]
        mov al, [function]
        cmp al, FN_REFLECT
        je .reflect
        cmp al, FN_EXIT
        je .exit
        cmp al, FN_FAULT
        je near rm_fault

        ; FN_INTERRUPT: the caller's registers, the handler found through the real-mode vector
        xor ax, ax
        mov es, ax
        movzx bx, byte [int_number]
        shl bx, 2
        mov eax, [es:bx]
        mov [int_target], eax
        mov ax, [r_es]
        mov es, ax
        mov ax, [r_fs]
        mov fs, ax
        mov ax, [r_gs]
        mov gs, ax
        mov ax, [r_flags]
        and ax, 0x08D5                  ; the status flags the caller gave
        or ax, 0x0202                   ; interrupts on while DOS runs
        push ax
        mov edi, [r_edi]
        mov esi, [r_esi]
        mov ebp, [r_ebp]
        mov ebx, [r_ebx]
        mov edx, [r_edx]
        mov ecx, [r_ecx]
        mov eax, [r_eax]
        mov ds, [r_ds]
        popf
        pushf                           ; what INT n pushes; the handler starts with IF clear
        cli
        call far [cs:int_target]
        pushf
        mov [cs:r_eax], eax
        mov [cs:r_ecx], ecx
        mov [cs:r_edx], edx
        mov [cs:r_ebx], ebx
        mov [cs:r_ebp], ebp
        mov [cs:r_esi], esi
        mov [cs:r_edi], edi
        mov [cs:r_ds], ds
        mov [cs:r_es], es
        mov [cs:r_fs], fs
        mov [cs:r_gs], gs
        pop word [cs:r_flags]
        jmp to_protected_mode

.reflect:
        xor ax, ax
        mov es, ax
        movzx bx, byte [int_number]
        shl bx, 2
        mov eax, [es:bx]
        mov [int_target], eax
        pushf
        call far [int_target]
        jmp to_protected_mode

.exit:
        jmp rm_exit

; A processor exception: the report, then the way out.
rm_fault:
        mov di, msg_fault_number
        movzx eax, byte [fault_vector]
        mov cx, 2
        call put_hex
        mov di, msg_fault_eip
        mov eax, [fault_eip]
        mov cx, 8
        call put_hex
        mov di, msg_fault_error
        mov eax, [fault_error]
        mov cx, 4
        call put_hex
        mov di, msg_fault_address
        mov eax, [fault_cr2]
        mov cx, 8
        call put_hex
        mov dx, msg_prefix
        call print_string
        mov dx, msg_fault
        call print_string
        cmp byte [fault_vector], 14
        jne .no_address
        mov dx, msg_fault_address_text
        call print_string
.no_address:
        mov dx, msg_fault_end
        call print_string
        mov byte [exit_code], EXIT_FAULT
        jmp rm_exit

; EAX as CX hex digits at DS:DI.
put_hex:
        add di, cx
.digit:
        dec di
        mov bl, al
        and bl, 0x0F
        add bl, '0'
        cmp bl, '9'
        jbe .store
        add bl, 'A' - '9' - 1
.store:
        mov [di], bl
        shr eax, 4
        loop .digit
        ret

; ---- back up: from real mode to the protected-mode caller -------------------------------------
to_protected_mode:
        cli
        mov ax, cs
        mov ds, ax
        o32 lgdt [gdtr]
        o32 lidt [pm_idtr]
        mov eax, cr0
        or al, 1
        mov cr0, eax
        jmp dword SEL_STUB32:pm_returned

; ---- 16-bit protected mode: the step between 32-bit code and real mode ------------------------
pm16_down:
        mov ax, SEL_DATA16
        mov ds, ax
        mov es, ax
        mov fs, ax
        mov gs, ax
        mov ss, ax
        mov sp, RM_STACK_TOP
        mov eax, cr0
        and al, 0xFE
        mov cr0, eax
        push word [stub_seg]
        push word rm_dispatch
        retf

; ============================================================================================
; 32-bit protected mode
; ============================================================================================
bits 32

pm_start:
        mov ax, SEL_DATA
        mov ds, ax
        mov es, ax
        mov fs, ax
        mov gs, ax
        mov ss, ax
        mov esp, [cs:image_esp]
        push dword SEL_CODE
        push dword [cs:image_entry]
        sti
        retf

; The gate: far call with EAX = function, EDX = argument, ESI = registers (image offset).
gate_entry:
        cmp eax, FN_BREAKS
        je .breaks
        cmp eax, FN_TLSBASE
        je .tls_base
        pushfd
        cli
        pushad
        push ds
        push es
        push fs
        push gs
        mov bx, SEL_STUBDATA
        mov es, bx
        cld
        mov [es:function], al
        mov [es:int_number], dl
        mov [es:exit_code], dl
        mov [es:caller_registers], esi
        cmp al, FN_INTERRUPT
        jne .go_down
        mov edi, r_edi
        mov ecx, REGISTERS_SIZE
        rep movsb                        ; DS = the image's data
.go_down:
        mov ds, bx
        jmp go_down

.breaks:
        push ds
        mov ax, SEL_STUBDATA
        mov ds, ax
        xor eax, eax
        xchg ax, [break_count]
        pop ds
        retf

.tls_base:
        pushfd
        cli
        push ds
        push ebx
        mov bx, SEL_STUBDATA
        mov ds, bx
        mov eax, [block_phys]
        add eax, edx
        mov [gdt + SEL_TLS + 2], ax
        shr eax, 16
        mov [gdt + SEL_TLS + 4], al
        mov [gdt + SEL_TLS + 7], ah
        pop ebx
        pop ds
        popfd
        mov eax, SEL_TLS
        retf

; DS = stub data, interrupts off, everything of the caller pushed on its stack.
go_down:
        mov [saved_esp], esp
        mov [saved_ss], ss
        jmp SEL_CODE16:pm16_down

; Back from real mode: the caller's stack, then the way it came.
pm_returned:
        mov ax, SEL_STUBDATA
        mov ds, ax
        lss esp, [saved_esp]
        cmp byte [function], FN_REFLECT
        je .from_irq
        ; FN_INTERRUPT: the registers back into the caller's block
        mov ax, SEL_DATA
        mov es, ax
        mov edi, [caller_registers]
        mov esi, r_edi
        mov ecx, REGISTERS_SIZE
        cld
        rep movsb
        pop gs
        pop fs
        pop es
        pop ds
        popad
        popfd
        retf
.from_irq:
        pop gs
        pop fs
        pop es
        pop ds
        popad
        add esp, 4                      ; the vector number
        iretd

; ---- interrupts and exceptions in protected mode ---------------------------------------------
; Each vector's stub pushes its number. Vectors 8..15 are both IRQ 0..7 (the master PIC's
; base stays where the BIOS put it) and processor exceptions: the PIC's in-service register
; tells them apart. 0x70..0x77 are IRQ 8..15. Everything else is an exception.
VECTOR_STUB_SIZE equ 10
IDT_VECTORS      equ 0x78

vector_stubs:
%assign v 0
%rep IDT_VECTORS
        push strict dword v             ; 5 bytes
        jmp strict near vector_common   ; 5 bytes
%assign v v + 1
%endrep
vector_common:
        push eax
        mov eax, [esp + 4]              ; the vector
        cmp eax, 0x70
        jae .irq
        cmp eax, 15
        je .irq                         ; never raised by the processor: IRQ 7 (or spurious)
        cmp eax, 8
        jb .exception
        cmp eax, 15
        ja .exception
        ; ask the master PIC which IRQ is being served
        push ecx
        mov cl, al
        sub cl, 8
        mov al, 0x0B                    ; OCW3: read the in-service register
        out 0x20, al
        in al, 0x20
        mov ch, al
        mov al, 0x0A                    ; back to the request register
        out 0x20, al
        mov al, 1
        shl al, cl
        test ch, al
        pop ecx
        jnz .irq
        mov eax, [esp + 4]
        jmp .exception
.irq:
        pop eax
        pushad
        push ds
        push es
        push fs
        push gs
        mov bx, SEL_STUBDATA
        mov ds, bx
        mov eax, [esp + 48]             ; the vector above the pushed registers
        mov [int_number], al
        mov byte [function], FN_REFLECT
        jmp go_down

.exception:
        ; EAX = vector; the error code is there for 8, 10..14 and 17
        pop eax                         ; (the saved EAX)
        push ds
        push ebx
        mov bx, SEL_STUBDATA
        mov ds, bx
        mov ebx, [esp + 8]              ; the vector
        mov [fault_vector], bl
        mov dword [fault_error], 0
        cmp ebx, 8
        je .with_code
        cmp ebx, 17
        je .with_code
        cmp ebx, 10
        jb .no_code
        cmp ebx, 14
        ja .no_code
.with_code:
        push eax
        mov eax, [esp + 16]
        mov [fault_error], eax
        mov eax, [esp + 20]
        mov [fault_eip], eax
        pop eax
        jmp .report
.no_code:
        push eax
        mov eax, [esp + 16]
        mov [fault_eip], eax
        pop eax
.report:
        mov ebx, cr2
        mov [fault_cr2], ebx
        mov byte [function], FN_FAULT
        cli
        jmp go_down

; ============================================================================================
; data
; ============================================================================================
align 8
gdt:
        times GDT_ENTRIES * 8 db 0
gdtr:
        dw GDT_ENTRIES * 8 - 1
        dd 0
align 4
pm_idtr:
        dw IDT_VECTORS * 8 - 1
        dd 0
rm_idtr:
        dw 0x3FF
        dd 0

align 4
xms_entry       dd 0
block_phys      dd 0
block_kb        dd 0
need_kb         dd 0
free_kb         dd 0
stub_linear     dd 0
load_left       dd 0
image_entry     dd 0
image_esp       dd 0
int_target      dd 0
saved_esp       dd 0
saved_ss        dw 0
                dw 0
caller_registers dd 0
fault_eip       dd 0
fault_error     dd 0
fault_cr2       dd 0
old_int23       dd 0
old_int1b       dd 0
old_int24       dd 0

; the registers of a real-mode call, in the order of RealModeRegisters
r_edi           dd 0
r_esi           dd 0
r_ebp           dd 0
r_reserved      dd 0
r_ebx           dd 0
r_edx           dd 0
r_ecx           dd 0
r_eax           dd 0
r_flags         dw 0
r_es            dw 0
r_ds            dw 0
r_fs            dw 0
r_gs            dw 0
REGISTERS_SIZE  equ $ - r_edi

move_block:
move_length     dd 0
move_src_handle dw 0
move_src        dd 0
move_dest_handle dw 0
move_dest       dd 0

psp_seg         dw 0
env_seg         dw 0
stub_seg        dw 0
xms_handle      dw 0
file_handle     dw 0
chunk_bytes     dw 0
break_count     dw 0
fpu_status      dw 0
function        db 0
int_number      db 0
exit_code       db 0
fault_vector    db 0
have_a20        db 0
have_file       db 0
have_block      db 0
have_lock       db 0
have_vectors    db 0

xms_variable    db 'PLOV386_XMS=', 0
msg_prefix      db 'DOS extender: $'
msg_dos_memory  db 'not enough conventional memory', 13, 10, '$'
msg_dos_version db 'this program needs DOS 3.0 or later', 13, 10, '$'
msg_no386       db 'this program needs an 80386 or later processor', 13, 10, '$'
msg_no_fpu      db 'this program needs a math coprocessor (an 80387, or an 80486DX or later)'
                db 13, 10, '$'
msg_v86         db 'the processor runs in virtual-8086 mode (EMM386 or a similar memory '
                db 'manager, a Windows DOS box): VCPI and DPMI are not supported; start '
                db 'it from plain DOS with HIMEM.SYS only', 13, 10, '$'
msg_no_xms      db 'no XMS driver (HIMEM.SYS) found', 13, 10, '$'
msg_a20         db 'the A20 line cannot be enabled', 13, 10, '$'
msg_open        db 'cannot open its own program file', 13, 10, '$'
msg_read        db 'cannot read its own program file', 13, 10, '$'
msg_bad_image   db 'the program file is damaged', 13, 10, '$'
msg_xms_memory  db 'not enough extended memory (XMS)', 13, 10, '$'
msg_xms_lock    db 'the extended memory block cannot be locked', 13, 10, '$'
msg_fault       db 'processor exception '
msg_fault_number db '00h at EIP='
msg_fault_eip   db '00000000, error code '
msg_fault_error db '0000$'
msg_fault_address_text db ', address '
msg_fault_address db '00000000$'
msg_fault_end   db '; the program was stopped', 13, 10, '$'

stub_end:

STUB_SIZE       equ stub_end - stub_begin
STUB_FILE_SIZE  equ STUB_SIZE + 32
XFER_OFFSET     equ (STUB_SIZE + 15) & ~15
xfer_buffer     equ XFER_OFFSET
RM_STACK_TOP    equ XFER_OFFSET + XFER_SIZE + RM_STACK
idt             equ RM_STACK_TOP
MEMORY_END      equ idt + IDT_VECTORS * 8
BSS_PARAS       equ (MEMORY_END - XFER_OFFSET) / 16
TOTAL_PARAS     equ MEMORY_END / 16
