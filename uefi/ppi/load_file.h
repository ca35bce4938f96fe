// Makes a file's image ready to run.
#pragma once

#include "uefi/pi/pei_services.h"

// Turns a file handle into a loaded image by returning its address, size, entry point and
// authentication status through the pointers.
struct EFI_PEI_LOAD_FILE_PPI {
  static constexpr EFI_GUID kGuid = "B9E0ABFE-5979-4914-977F-6DEE78C278A6"_guid;

  EFI_STATUS (*LoadFile)(const EFI_PEI_LOAD_FILE_PPI* self, EFI_PEI_FILE_HANDLE file, EFI_PHYSICAL_ADDRESS* address,
                         uint64_t* size, EFI_PHYSICAL_ADDRESS* entry_point, uint32_t* authentication);
};
