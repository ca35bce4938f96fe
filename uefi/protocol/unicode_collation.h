// Unicode collation 2: comparing and matching texts without regard to case, and converting FAT's short names.
#pragma once

#include "uefi/types.h"

struct EFI_UNICODE_COLLATION_PROTOCOL {
  static constexpr EFI_GUID kGuid = "A4C751FC-23AE-4C3E-92E9-4964CF63F349"_guid;

  ptrdiff_t (*StriColl)(EFI_UNICODE_COLLATION_PROTOCOL* self, const CHAR16* first, const CHAR16* second);
  BOOLEAN (*MetaiMatch)(EFI_UNICODE_COLLATION_PROTOCOL* self, const CHAR16* text, const CHAR16* pattern);
  void (*StrLwr)(EFI_UNICODE_COLLATION_PROTOCOL* self, CHAR16* text);
  void (*StrUpr)(EFI_UNICODE_COLLATION_PROTOCOL* self, CHAR16* text);
  void (*FatToStr)(EFI_UNICODE_COLLATION_PROTOCOL* self, size_t fat_size, const char* fat, CHAR16* text);
  BOOLEAN (*StrToFat)(EFI_UNICODE_COLLATION_PROTOCOL* self, const CHAR16* text, size_t fat_size, char* fat);
  const char* SupportedLanguages;
};
static_assert(sizeof(EFI_UNICODE_COLLATION_PROTOCOL) == 56);
