// The way down from long mode to 32-bit protected mode without paging.
        .intel_syntax noprefix
        .text

        .set kCr0Paging, 0x80000000
        .set kCr4PhysicalAddressExtension, 0x20
        .set kEferMsr, 0xC0000080
        .set kEferLongModeEnable, 0x100

// CallInProtectedMode(entry, code_selector)
        .globl CallInProtectedMode
CallInProtectedMode:
        cli
        mov ebx, ecx
        movzx edx, dx
        lea rax, [rip + .Lcompatibility_mode]
        push rdx
        push rax
        retfq

        .code32
.Lcompatibility_mode:
        mov eax, cr0
        and eax, ~kCr0Paging
        mov cr0, eax
        mov ecx, kEferMsr
        rdmsr
        and eax, ~kEferLongModeEnable
        wrmsr
        mov eax, cr4
        and eax, ~kCr4PhysicalAddressExtension
        mov cr4, eax
        call ebx
.Lstop:
        hlt
        jmp .Lstop
