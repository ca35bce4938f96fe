// The protocol through which SMBIOS records are added, changed and listed.
#pragma once

#include "uefi/industry/smbios.h"

using EFI_SMBIOS_TYPE = uint8_t;
using EFI_SMBIOS_HANDLE = uint16_t;
using EFI_SMBIOS_TABLE_HEADER = SMBIOS_STRUCTURE;

// For Add, "choose a handle"; for GetNext, "from the start" and "no more".
inline constexpr EFI_SMBIOS_HANDLE SMBIOS_HANDLE_PI_RESERVED = 0xFFFE;

struct EFI_SMBIOS_PROTOCOL {
  static constexpr EFI_GUID kGuid = "03583FF6-CB36-4940-947E-B9B39F4AFAF7"_guid;

  EFI_STATUS (*Add)(EFI_SMBIOS_PROTOCOL* self, EFI_HANDLE producer, EFI_SMBIOS_HANDLE* handle,
                    const EFI_SMBIOS_TABLE_HEADER* record);
  EFI_STATUS (*UpdateString)(EFI_SMBIOS_PROTOCOL* self, const EFI_SMBIOS_HANDLE* handle, const size_t* string_number,
                             const char* text);
  EFI_STATUS (*Remove)(EFI_SMBIOS_PROTOCOL* self, EFI_SMBIOS_HANDLE handle);
  EFI_STATUS (*GetNext)(EFI_SMBIOS_PROTOCOL* self, EFI_SMBIOS_HANDLE* handle, const EFI_SMBIOS_TYPE* type,
                        EFI_SMBIOS_TABLE_HEADER** record, EFI_HANDLE* producer);
  uint8_t MajorVersion;
  uint8_t MinorVersion;
};
static_assert(sizeof(EFI_SMBIOS_PROTOCOL) == 40);
