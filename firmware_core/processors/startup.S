// What the other processors run after a start-up, in real mode at the start of a page below 1 MiB, with the code
// segment at that page: it writes the registers that the mailbox in the next page lists, counts itself there, and
// halts until the boot processor sends INIT. mtrr_copy.h has the mailbox.
.equ kMailbox, 0x1000
.equ kMailboxFinished, 0
.equ kMailboxCount, 4
.equ kMailboxWrites, 8
.equ kWriteLow, 4
.equ kWriteHigh, 8
.equ kWriteSize, 12

.section .rdata, "dr"
.globl kStartupCodeStart, kStartupCodeEnd

.code16
kStartupCodeStart:
  cli
  movw %cs, %ax
  movw %ax, %ds
  movw $(kMailbox + kMailboxWrites), %si
  movl kMailbox + kMailboxCount, %ebx
1:
  testl %ebx, %ebx
  jz 2f
  movl (%si), %ecx
  movl kWriteLow(%si), %eax
  movl kWriteHigh(%si), %edx
  wrmsr
  addw $kWriteSize, %si
  decl %ebx
  jmp 1b
2:
  lock incl kMailbox + kMailboxFinished
3:
  hlt
  jmp 3b
kStartupCodeEnd:
.code64
