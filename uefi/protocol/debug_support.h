// Debug Support: a debugger's hold on the processors of one instruction set.
#pragma once

#include "uefi/types.h"

enum EFI_INSTRUCTION_SET_ARCHITECTURE : uint32_t {
  IsaIa32 = 0x014C,
  IsaIpf = 0x0200,
  IsaEbc = 0x0EBC,
};

struct EFI_DEBUG_SUPPORT_PROTOCOL {
  static constexpr EFI_GUID kGuid = "2755590C-6F3C-42FA-9EA4-A3BA543CDA25"_guid;

  EFI_INSTRUCTION_SET_ARCHITECTURE Isa;
  void* GetMaximumProcessorIndex;
  void* RegisterPeriodicCallback;
  void* RegisterExceptionCallback;
  void* InvalidateInstructionCache;
};
static_assert(sizeof(EFI_DEBUG_SUPPORT_PROTOCOL) == 40);
