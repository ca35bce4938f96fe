// PPIs without an interface: that one is installed says that the boot has come so far.
#pragma once

#include "uefi/types.h"

struct EFI_PEI_MASTER_BOOT_MODE_PPI {
  static constexpr EFI_GUID kGuid = "7408D748-FC8C-4EE6-9288-C4BEC092A410"_guid;
};

struct EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI {
  static constexpr EFI_GUID kGuid = "F894643D-C449-42D1-8EA8-85BDD8C65BDE"_guid;
};

struct EFI_PEI_END_OF_PEI_PHASE_PPI {
  static constexpr EFI_GUID kGuid = "605EA650-C65C-42E1-BA80-91A52AB618C6"_guid;
};
