// The first instructions of the machine: from real mode at the reset vector to 64-bit code in RAM. The packer
// copies this section to the very end of the flash.

.equ kSize, 0x200
.equ kAddress, 0x100000000 - kSize
.equ kResetVectorOffset, kSize - 16
.equ kRealModeOffsetMask, 0xFFFF

// main.cpp checks these against the fixed areas and the flash map.
.equ kFlashMap, 0xFFC20000
.equ kFlashMapSize, 24
.equ kPeiVolumeSizeOffset, 0
.equ kResetEntryOffset, 8
.equ kPeiVolume, 0x820000
.equ kPageTables, 0x800000
.equ kStackTop, 0x820000

.equ kHomeSpace, 32

.equ kPageSize, 0x1000
.equ kLargePageSize, 0x200000
.equ kEntrySize, 8
.equ kDirectoryPointers, kPageTables + kPageSize
.equ kDirectories, kDirectoryPointers + kPageSize
.equ kDirectoryCount, 4
.equ kTableEntry, 0x23      // Present, writable, accessed.
.equ kLargePageEntry, 0xE3  // The same, dirty and large.

.equ kCode32Selector, 0x10
.equ kDataSelector, 0x18
.equ kCode64Selector, 0x38

.equ kCr0Protected, 0x33  // Protection and native floating point on; the caches no longer off.
.equ kCr0Paging, 0x80000000
.equ kCr4LongModeWithSse, 0x620  // PAE, OSFXSR and OSXMMEXCPT.
.equ kEferMsr, 0xC0000080
.equ kEferLongModeEnable, 0x100

#define ADDRESS_OF(label) (kAddress + (label - start))

.section .vector, "xr"
start:

// Every descriptor is marked accessed already: the processor would otherwise write that bit to the flash.
descriptors:
  .quad 0, 0
  .quad 0x00CF9B000000FFFF  // 0x10: flat 32-bit code
  .quad 0x00CF93000000FFFF  // 0x18: flat data
  .quad 0, 0, 0
  .quad 0x00AF9B000000FFFF  // 0x38: 64-bit code
descriptor_table:
  .word descriptor_table - descriptors - 1
  .long ADDRESS_OF(descriptors)

.code16
real_mode:
  cli
  cld
  lgdtl %cs:(ADDRESS_OF(descriptor_table) & kRealModeOffsetMask)
  movl $kCr0Protected, %eax
  movl %eax, %cr0
  ljmpl $kCode32Selector, $ADDRESS_OF(protected_mode)

.code32
protected_mode:
  movl $kDataSelector, %eax
  movl %eax, %ds
  movl %eax, %es
  movl %eax, %fs
  movl %eax, %gs
  movl %eax, %ss

  // Map the first 4 GiB one to one.
  movl $kPageTables, %edi
  movl $((kDirectories - kPageTables) / 4), %ecx
  xorl %eax, %eax
  rep stosl
  movl $(kDirectoryPointers + kTableEntry), kPageTables
  .set directory, 0
  .rept kDirectoryCount
  movl $(kDirectories + directory * kPageSize + kTableEntry), kDirectoryPointers + directory * kEntrySize
  .set directory, directory + 1
  .endr
  movl $kLargePageEntry, %eax
1:
  movl %eax, (%edi)
  movl $0, 4(%edi)
  addl $kEntrySize, %edi
  addl $kLargePageSize, %eax
  jnc 1b

  movl $kPageTables, %eax
  movl %eax, %cr3
  movl $kCr4LongModeWithSse, %eax
  movl %eax, %cr4
  movl $kEferMsr, %ecx
  rdmsr
  orl $kEferLongModeEnable, %eax
  wrmsr
  movl $(kCr0Protected | kCr0Paging), %eax
  movl %eax, %cr0
  ljmp $kCode64Selector, $ADDRESS_OF(long_mode)

.code64
long_mode:
  fninit

  // Everything else runs from RAM, where it may have variables.
  movl $kFlashMap, %ebx
  leaq kFlashMapSize(%rbx), %rsi
  movl $kPeiVolume, %edi
  movl kPeiVolumeSizeOffset(%rbx), %ecx
  shrl $3, %ecx
  rep movsq
  movl $(kStackTop - kHomeSpace), %esp
  callq *kResetEntryOffset(%rbx)

.org kResetVectorOffset
.code16
  jmp real_mode
.org kSize
