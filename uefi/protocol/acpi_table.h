// The two protocols through which ACPI tables are added, removed and listed.
#pragma once

#include "uefi/industry/acpi.h"

struct EFI_ACPI_TABLE_PROTOCOL {
  static constexpr EFI_GUID kGuid = "FFE06BDD-6107-46A6-7BB2-5A9C7EC5275C"_guid;

  EFI_STATUS (*InstallAcpiTable)(EFI_ACPI_TABLE_PROTOCOL* self, const void* table, size_t size, size_t* key);
  EFI_STATUS (*UninstallAcpiTable)(EFI_ACPI_TABLE_PROTOCOL* self, size_t key);
};
static_assert(sizeof(EFI_ACPI_TABLE_PROTOCOL) == 16);

using EFI_ACPI_TABLE_VERSION = uint32_t;
inline constexpr EFI_ACPI_TABLE_VERSION EFI_ACPI_TABLE_VERSION_1_0B = 1 << 1;
inline constexpr EFI_ACPI_TABLE_VERSION EFI_ACPI_TABLE_VERSION_2_0 = 1 << 2;
inline constexpr EFI_ACPI_TABLE_VERSION EFI_ACPI_TABLE_VERSION_3_0 = 1 << 3;
inline constexpr EFI_ACPI_TABLE_VERSION EFI_ACPI_TABLE_VERSION_4_0 = 1 << 4;
inline constexpr EFI_ACPI_TABLE_VERSION EFI_ACPI_TABLE_VERSION_5_0 = 1 << 5;

using EFI_ACPI_HANDLE = void*;
using EFI_ACPI_NOTIFICATION_FN = EFI_STATUS (*)(EFI_ACPI_DESCRIPTION_HEADER* table, EFI_ACPI_TABLE_VERSION version,
                                                size_t key);

struct EFI_ACPI_SDT_PROTOCOL {
  static constexpr EFI_GUID kGuid = "EB97088E-CFDF-49C6-BE4B-D906A5B20E86"_guid;

  EFI_ACPI_TABLE_VERSION AcpiVersion;
  EFI_STATUS (*GetAcpiTable)(size_t index, EFI_ACPI_DESCRIPTION_HEADER** table, EFI_ACPI_TABLE_VERSION* version,
                             size_t* key);
  EFI_STATUS (*RegisterNotify)(BOOLEAN wanted, EFI_ACPI_NOTIFICATION_FN notify);
  EFI_STATUS (*Open)(void* buffer, EFI_ACPI_HANDLE* handle);
  EFI_STATUS (*OpenSdt)(size_t key, EFI_ACPI_HANDLE* handle);
  EFI_STATUS (*Close)(EFI_ACPI_HANDLE handle);
  EFI_STATUS (*GetChild)(EFI_ACPI_HANDLE parent, EFI_ACPI_HANDLE* child);
  EFI_STATUS (*GetOption)(EFI_ACPI_HANDLE handle, size_t index, uint32_t* type, const void** data, size_t* size);
  EFI_STATUS (*SetOption)(EFI_ACPI_HANDLE handle, size_t index, const void* data, size_t size);
  EFI_STATUS (*FindPath)(EFI_ACPI_HANDLE start, void* path, EFI_ACPI_HANDLE* found);
};
static_assert(sizeof(EFI_ACPI_SDT_PROTOCOL) == 80);
