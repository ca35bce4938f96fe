// The state of the processor at an exception.
#pragma once

#include "uefi/types.h"

struct EFI_SYSTEM_CONTEXT_X64 {
  uint64_t ExceptionData;
  uint8_t FxSaveState[512];
  uint64_t Dr0, Dr1, Dr2, Dr3, Dr6, Dr7;
  uint64_t Cr0, Cr1, Cr2, Cr3, Cr4, Cr8;
  uint64_t Rflags;
  uint64_t Ldtr, Tr;
  uint64_t Gdtr[2];  // This and the next: the base, then the limit.
  uint64_t Idtr[2];
  uint64_t Rip;
  uint64_t Gs, Fs, Es, Ds, Cs, Ss;
  uint64_t Rdi, Rsi, Rbp, Rsp, Rbx, Rdx, Rcx, Rax;
  uint64_t R8, R9, R10, R11, R12, R13, R14, R15;
};
static_assert(sizeof(EFI_SYSTEM_CONTEXT_X64) == 856);
