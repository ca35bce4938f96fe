// HII strings: the texts of a package list, by id and language.
#pragma once

#include "uefi/hii/packages.h"
#include "uefi/types.h"

struct EFI_FONT_INFO;

struct EFI_HII_STRING_PROTOCOL {
  static constexpr EFI_GUID kGuid = "0FD96974-23AA-4CDC-B9CB-98D17750322A"_guid;

  EFI_STATUS (*NewString)(EFI_HII_STRING_PROTOCOL* self, EFI_HII_HANDLE list, EFI_STRING_ID* id, const char* language,
                          const CHAR16* language_name, const CHAR16* string, const EFI_FONT_INFO* font);
  // `size` is in bytes, with the terminator.
  EFI_STATUS (*GetString)(EFI_HII_STRING_PROTOCOL* self, const char* language, EFI_HII_HANDLE list, EFI_STRING_ID id,
                          CHAR16* string, size_t* size, EFI_FONT_INFO** font);
  EFI_STATUS (*SetString)(EFI_HII_STRING_PROTOCOL* self, EFI_HII_HANDLE list, EFI_STRING_ID id, const char* language,
                          const CHAR16* string, const EFI_FONT_INFO* font);
  EFI_STATUS (*GetLanguages)(EFI_HII_STRING_PROTOCOL* self, EFI_HII_HANDLE list, char* languages, size_t* size);
  EFI_STATUS (*GetSecondaryLanguages)(EFI_HII_STRING_PROTOCOL* self, EFI_HII_HANDLE list, const char* primary_language,
                                      char* languages, size_t* size);
};
static_assert(sizeof(EFI_HII_STRING_PROTOCOL) == 40);
