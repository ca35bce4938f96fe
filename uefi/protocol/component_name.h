// Component Name, in both versions: the readable names of a driver and of the controllers that it manages.
#pragma once

#include "uefi/types.h"

// Languages are three-letter ISO 639-2 codes, listed with nothing between them.
struct EFI_COMPONENT_NAME_PROTOCOL {
  static constexpr EFI_GUID kGuid = "107A772C-D5E1-11D4-9A46-0090273FC14D"_guid;

  EFI_STATUS (*GetDriverName)(EFI_COMPONENT_NAME_PROTOCOL* self, const char* language, const CHAR16** name);
  EFI_STATUS (*GetControllerName)(EFI_COMPONENT_NAME_PROTOCOL* self, EFI_HANDLE controller, EFI_HANDLE child,
                                  const char* language, const CHAR16** name);
  const char* SupportedLanguages;
};
static_assert(sizeof(EFI_COMPONENT_NAME_PROTOCOL) == 24);

// Languages are RFC 4646 tags, listed with semicolons between them.
struct EFI_COMPONENT_NAME2_PROTOCOL {
  static constexpr EFI_GUID kGuid = "6A7A5CFF-E8D9-4F70-BADA-75AB3025CE14"_guid;

  EFI_STATUS (*GetDriverName)(EFI_COMPONENT_NAME2_PROTOCOL* self, const char* language, const CHAR16** name);
  EFI_STATUS (*GetControllerName)(EFI_COMPONENT_NAME2_PROTOCOL* self, EFI_HANDLE controller, EFI_HANDLE child,
                                  const char* language, const CHAR16** name);
  const char* SupportedLanguages;
};
static_assert(sizeof(EFI_COMPONENT_NAME2_PROTOCOL) == 24);
