// The boot-script executor. It is copied to memory that the operating system leaves alone, so all of it is independent
// of its place, which must be below 4 GiB.

// owner.cpp and script.h check these.
.equ kContextScript, 0x28
.equ kHandoffStatus, 0x02
.equ kHandoffReturnEntry, 0x0A
.equ kHandoffReturnStack, 0x12
.equ kHandoffWakingRoutine, 0x1A
.equ kWriteValue, 4
.equ kWriteSize, 8

.equ kHomeSpace, 32
.equ kCode16Selector, 0x08
.equ kData16Selector, 0x10
.equ kDescriptorBaseLow, 2
.equ kDescriptorBaseMiddle, 4
.equ kDescriptorBaseHigh, 7
.equ kRealModeVectorsLimit, 0x3FF

.equ kCr0Protected, 0x1
.equ kCr0Paging, 0x80000000
.equ kEferMsr, 0xC0000080

.section .rdata, "dr"
.globl kExecutorStart, kExecutorEnd

// (context, handoff): makes the script's writes, and calls the return entry with the same arguments.
kExecutorStart:
  movq %rdx, %rbx
  movq kContextScript(%rcx), %rsi
1:
  movl (%rsi), %edx
  testl %edx, %edx
  jz 2f
  movl kWriteValue(%rsi), %eax
  outl %eax, %dx
  addq $kWriteSize, %rsi
  jmp 1b
2:
  movq $0, kHandoffStatus(%rbx)
  leaq wake_in_real_mode(%rip), %rax
  movq %rax, kHandoffWakingRoutine(%rbx)
  movq %rbx, %rdx
  movq kHandoffReturnStack(%rbx), %rsp
  subq $kHomeSpace, %rsp
  callq *kHandoffReturnEntry(%rbx)

// (vector, 0). A segment keeps its base until it is loaded again, even in real mode. So one that begins at this code
// carries it all the way, and no memory below 1 MiB has to be taken from the operating system.
wake_in_real_mode:
  cli
  movl %ecx, %eax
  andl $0xF, %eax
  shrl $4, %ecx
  movw %ax, vector(%rip)
  movw %cx, vector + 2(%rip)

  leaq kExecutorStart(%rip), %rax
  movw %ax, descriptors + kCode16Selector + kDescriptorBaseLow(%rip)
  shrl $16, %eax
  movb %al, descriptors + kCode16Selector + kDescriptorBaseMiddle(%rip)
  movb %ah, descriptors + kCode16Selector + kDescriptorBaseHigh(%rip)
  leaq descriptors(%rip), %rax
  movq %rax, descriptor_table + 2(%rip)
  lgdt descriptor_table(%rip)
  pushq $kCode16Selector
  pushq $(compatibility_mode - kExecutorStart)
  lretq

.code16
compatibility_mode:
  movw $kData16Selector, %ax
  .irp segment, ds, es, fs, gs, ss
  movw %ax, %\segment
  .endr
  movl %cr0, %ebx
  andl $~kCr0Paging, %ebx
  movl %ebx, %cr0
  xorl %eax, %eax
  xorl %edx, %edx
  movl $kEferMsr, %ecx
  wrmsr
  movl %eax, %cr4
  lidtl %cs:(real_mode_vectors - kExecutorStart)
  andl $~kCr0Protected, %ebx
  movl %ebx, %cr0
  .irp segment, ds, es, fs, gs, ss
  movw %ax, %\segment
  .endr
  ljmpw *%cs:(vector - kExecutorStart)

.balign 8
descriptors:
  .quad 0
  .quad 0x00009B000000FFFF  // 64 KiB of 16-bit code
  .quad 0x000093000000FFFF  // 64 KiB of 16-bit data
descriptor_table:
  .word descriptor_table - descriptors - 1
  .quad 0
real_mode_vectors:
  .word kRealModeVectorsLimit
  .long 0
vector:
  .word 0, 0  // The offset and the segment.
kExecutorEnd:
