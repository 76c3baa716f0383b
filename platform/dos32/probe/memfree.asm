; platform/dos32/probe/memfree.asm - MEMFREE.COM: the child that reports what a program started
; by plov386 finds: the largest free conventional block and the free extended memory (XMS).
;   nasm -f bin -o MEMFREE.COM memfree.asm
; It ends with exit code 7, so that the parent can check the code it gets back.
        org 0x100
        cpu 8086
start:
        mov bx, END_PARAS                ; keep 4 KB for the program and its stack
        mov ah, 0x4A
        int 0x21
        mov sp, END_PARAS * 16 - 2
        mov bx, 0xFFFF
        mov ah, 0x48
        int 0x21                          ; fails, BX = largest block in paragraphs
        mov ax, bx
        mov cx, 16
        mul cx                            ; DX:AX = bytes
        mov di, conventional_digits
        call put_decimal
        mov dx, conventional_text
        mov ah, 0x09
        int 0x21
        ; XMS free
        xor ax, ax
        xor dx, dx
        push ax
        mov ax, 0x4300
        int 0x2F
        cmp al, 0x80
        pop ax
        jne .no_xms
        push es
        mov ax, 0x4310
        int 0x2F
        mov [xms], bx
        mov [xms + 2], es
        pop es
        mov ah, 0x08
        xor bl, bl
        call far [xms]
        mov ax, dx                        ; total free KB
        xor dx, dx
.no_xms:
        mov di, xms_digits
        call put_decimal
        mov dx, xms_text
        mov ah, 0x09
        int 0x21
        ; the break vectors (INT 1Bh, INT 23h), which a parent must leave as it found them
        mov al, 0x1B
        mov di, vector_1b
        call put_vector
        mov al, 0x23
        mov di, vector_23
        call put_vector
        mov dx, vector_text
        mov ah, 0x09
        int 0x21
        mov ax, 0x4C07
        int 0x21

; The vector AL as SSSS:OOOO at DI.
put_vector:
        push es
        mov ah, 0x35
        int 0x21
        mov ax, es
        call put_hex4
        inc di
        mov ax, bx
        call put_hex4
        pop es
        ret

; AX as 4 hex digits at DI (DI moves past them).
put_hex4:
        mov cx, 4
.digit:
        push cx
        mov cl, 4
        rol ax, cl
        pop cx
        mov dl, al
        and dl, 0x0F
        add dl, '0'
        cmp dl, '9'
        jbe .store
        add dl, 7
.store:
        mov [di], dl
        inc di
        loop .digit
        ret

; DX:AX as 7 decimal digits (leading blanks) at DI.
put_decimal:
        add di, 7
        mov cx, 7
.digit:
        push cx
        ; DX:AX / 10
        mov bx, ax
        mov ax, dx
        xor dx, dx
        mov cx, 10
        div cx
        push ax                           ; high quotient
        mov ax, bx
        div cx                            ; DX = remainder
        mov bx, dx
        pop dx                            ; DX:AX = quotient
        dec di
        add bl, '0'
        mov [di], bl
        pop cx
        mov bx, ax
        or bx, dx
        jz .pad
        loop .digit
        ret
.pad:
        dec cx
        jz .done
.blank:
        dec di
        mov byte [di], ' '
        loop .blank
.done:
        ret

xms             dd 0
conventional_text db 'conventional memory free: '
conventional_digits db '        bytes', 13, 10, '$'
xms_text        db 'extended memory free: '
xms_digits      db '        KB', 13, 10, '$'
vector_text     db 'vectors 1Bh, 23h: '
vector_1b       db '0000:0000 '
vector_23       db '0000:0000', 13, 10, '$'
END_PARAS       equ 256
