// The way into HandleCpuException and back out. A vector's stub has pushed its number.
//
// The context is built by pushing its fields from the last to the first; RBP stays at the frame below.
        .intel_syntax noprefix

#define FRAME_VECTOR 8
#define FRAME_ERROR_CODE 16
#define FRAME_RIP 24
#define FRAME_CS 32
#define FRAME_RFLAGS 40
#define FRAME_RSP 48
#define FRAME_SS 56
#define PROCESSOR_FRAME_SIZE 48           // With an error code.

#define ERROR_CODE_VECTORS 0x20227D00
#define GUEST_VECTORS 0x20100000          // #VE and #VC.
#define DEBUG_REGISTERS_SIZE 48
#define FXSAVE_SIZE 512
#define HOME_SPACE 32

        .macro push_through_rax registers:vararg
        .irp register, \registers
        mov rax, \register
        push rax
        .endr
        .endm

        // Pushes a descriptor table's limit, then its base.
        .macro push_table store
        sub rsp, 16
        \store [rsp + 6]
        mov rax, [rsp + 8]
        movzx ecx, word ptr [rsp + 6]
        mov [rsp], rax
        mov [rsp + 8], rcx
        .endm

        .text

// Where the handler of a hook-after vector returns to. The second pass puts back all that the processor would have
// pushed, so room for it is enough.
        .globl ExceptionHookAfterEntry
ExceptionHookAfterEntry:
        sub rsp, PROCESSOR_FRAME_SIZE
        push qword ptr [rsp + PROCESSOR_FRAME_SIZE]
        jmp save_context

        .globl ExceptionCommonEntry
ExceptionCommonEntry:
        cli
        xchg rcx, [rsp]
        push rax
        mov eax, ERROR_CODE_VECTORS
        bt eax, ecx
        pop rax
        xchg rcx, [rsp]
        jc save_context
        push qword ptr [rsp]
        mov qword ptr [rsp + 8], 0

save_context:
        push rbp
        mov rbp, rsp
        and rsp, -16                      // 42 fields lie above the FXSAVE area, which must be aligned like this.
        .irp register, r15, r14, r13, r12, r11, r10, r9, r8, rax, rcx, rdx, rbx
        push \register
        .endr
        push qword ptr [rbp + FRAME_RSP]
        push qword ptr [rbp]
        push rsi
        push rdi
        push qword ptr [rbp + FRAME_SS]
        push qword ptr [rbp + FRAME_CS]
        push_through_rax ds, es, fs, gs
        push qword ptr [rbp + FRAME_RIP]
        push_table sidt
        push_table sgdt
        str rax
        push rax
        sldt rax
        push rax
        push qword ptr [rbp + FRAME_RFLAGS]
        push_through_rax cr8, cr4, cr3, cr2
        push 0                            // There is no CR1.
        push_through_rax cr0

        // A confidential guest may not read the debug registers: that would raise the same exception again.
        mov ecx, [rbp + FRAME_VECTOR]
        mov eax, GUEST_VECTORS
        bt eax, ecx
        jc skip_debug_registers
        push_through_rax dr7, dr6, dr3, dr2, dr1, dr0
        jmp save_floating_point
skip_debug_registers:
        .rept DEBUG_REGISTERS_SIZE / 8
        push 0
        .endr
save_floating_point:
        clts
        sub rsp, FXSAVE_SIZE
        fxsave [rsp]
        push qword ptr [rbp + FRAME_ERROR_CODE]

        cld
        mov rdx, rsp
        sub rsp, HOME_SPACE + 8
        call HandleCpuException
        add rsp, HOME_SPACE + 8
        cli

        // Everything ends in one RET through the vector's slot. That leads to the previous handler if it expects an
        // error code, and otherwise to a second RET through the error code's slot.
        pop qword ptr [rbp + FRAME_ERROR_CODE]
        test rax, rax
        jnz chain
        lea rax, [rip + resume]
        jmp drop_error_code
chain:
        mov ecx, [rbp + FRAME_VECTOR]
        mov edx, ERROR_CODE_VECTORS
        bt edx, ecx
        jc restore_context
drop_error_code:
        mov [rbp + FRAME_ERROR_CODE], rax
        lea rax, [rip + leave_entry]
restore_context:
        mov [rbp + FRAME_VECTOR], rax

        fxrstor [rsp]
        add rsp, FXSAVE_SIZE + DEBUG_REGISTERS_SIZE
        pop rax
        mov cr0, rax
        pop rax
        .irp register, cr2, cr3, cr4, cr8
        pop rax
        mov \register, rax
        .endr
        pop qword ptr [rbp + FRAME_RFLAGS]
        add rsp, 6 * 8                    // LDTR, TR, GDTR and IDTR.
        pop qword ptr [rbp + FRAME_RIP]
        add rsp, 2 * 8                    // Loading GS or FS would lose its 64-bit base.
        .irp register, es, ds
        pop rax
        mov \register, eax
        .endr
        pop qword ptr [rbp + FRAME_CS]
        pop qword ptr [rbp + FRAME_SS]
        pop rdi
        pop rsi
        pop qword ptr [rbp]
        pop qword ptr [rbp + FRAME_RSP]
        .irp register, rbx, rdx, rcx, rax, r8, r9, r10, r11, r12, r13, r14, r15
        pop \register
        .endr
        leave
leave_entry:
        ret

resume:
        iretq
