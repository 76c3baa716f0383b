; tests/support/dos_probe.asm - a small DOS program (.COM) that stands in for the programs under
; test in the tests of the DOSBox launcher itself, and for the external program of a hand-off:
; it writes its command tail to standard output and "err" to handle 2, and ends with the exit
; code given by the first decimal number in its command tail (0 without one).
        org 100h

        mov cl, [80h]           ; the command tail: its length, then the text
        xor ch, ch
        mov dx, 81h
        mov bx, 1
        mov ah, 40h
        int 21h
        mov dx, errtext
        mov cx, 3
        mov bx, 2
        mov ah, 40h
        int 21h

        xor bx, bx              ; the exit code
        mov si, 81h
        mov cl, [80h]
        xor ch, ch
        jcxz done
skip:   mov al, [si]
        cmp al, '0'
        jb next
        cmp al, '9'
        jbe digits
next:   inc si
        loop skip
        jmp done
digits: mov al, [si]
        cmp al, '0'
        jb done
        cmp al, '9'
        ja done
        sub al, '0'
        xor ah, ah
        imul bx, bx, 10
        add bx, ax
        inc si
        loop digits
done:   mov al, bl
        mov ah, 4Ch
        int 21h

errtext db "err"
