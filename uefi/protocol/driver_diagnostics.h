// Driver Diagnostics: a driver's self-tests for the controllers that it manages.
#pragma once

#include "uefi/types.h"

enum EFI_DRIVER_DIAGNOSTIC_TYPE : uint32_t {
  EfiDriverDiagnosticTypeStandard,
  EfiDriverDiagnosticTypeExtended,
  EfiDriverDiagnosticTypeManufacturing,
  EfiDriverDiagnosticTypeCancel,
};

// Languages are RFC 4646 tags.
struct EFI_DRIVER_DIAGNOSTICS2_PROTOCOL {
  static constexpr EFI_GUID kGuid = "4D330321-025F-4AAC-90D8-5ED900173B63"_guid;

  EFI_STATUS (*RunDiagnostics)(EFI_DRIVER_DIAGNOSTICS2_PROTOCOL* self, EFI_HANDLE controller, EFI_HANDLE child,
                               EFI_DRIVER_DIAGNOSTIC_TYPE type, const char* language, EFI_GUID** error_type,
                               size_t* buffer_size, CHAR16** buffer);
  const char* SupportedLanguages;
};
static_assert(sizeof(EFI_DRIVER_DIAGNOSTICS2_PROTOCOL) == 16);

// The older form: the same members, with ISO 639-2 codes as languages.
struct EFI_DRIVER_DIAGNOSTICS_PROTOCOL : EFI_DRIVER_DIAGNOSTICS2_PROTOCOL {
  static constexpr EFI_GUID kGuid = "0784924F-E296-11D4-9A49-0090273FC14D"_guid;
};
