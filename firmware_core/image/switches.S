// Where the DXE core changes context: interrupts, and entering and leaving images. The core itself uses no vector
// registers, but the images that it interrupts and calls may.
        .intel_syntax noprefix
        .text

        .set kShadowSpace, 32
        .set kVectorStateSize, 512
        .set kVectorRegisterSize, 16
        .set kImageFrameSize, kShadowSpace + 10 * kVectorRegisterSize + 8

        .globl TimerInterruptEntry
TimerInterruptEntry:
        .irp register, rax, rcx, rdx, r8, r9, r10, r11
        push \register
        .endr
        sub rsp, kShadowSpace + kVectorStateSize
        fxsave64 [rsp + kShadowSpace]
        cld
        call OnTimerInterrupt
        fxrstor64 [rsp + kShadowSpace]
        add rsp, kShadowSpace + kVectorStateSize
        .irp register, r11, r10, r9, r8, rdx, rcx, rax
        pop \register
        .endr
        iretq

        .globl SpuriousInterruptEntry
SpuriousInterruptEntry:
        iretq

// CallImage(entry, image, system_table, exit_point): the exit point is the stack pointer, above which lie all the
// registers that a function must keep.
        .globl CallImage
CallImage:
        .irp register, rbx, rbp, rsi, rdi, r12, r13, r14, r15
        push \register
        .endr
        sub rsp, kImageFrameSize
        .irp number, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
        movaps [rsp + kShadowSpace + (\number - 6) * kVectorRegisterSize], xmm\number
        .endr
        mov [r9], rsp
        mov rax, rcx
        mov rcx, rdx
        mov rdx, r8
        call rax
.Lleave:
        .irp number, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
        movaps xmm\number, [rsp + kShadowSpace + (\number - 6) * kVectorRegisterSize]
        .endr
        add rsp, kImageFrameSize
        .irp register, r15, r14, r13, r12, rdi, rsi, rbp, rbx
        pop \register
        .endr
        ret

// ReturnFromImage(exit_point, status)
        .globl ReturnFromImage
ReturnFromImage:
        mov rsp, rcx
        mov rax, rdx
        jmp .Lleave
