// HII configuration access: how a driver hands out and takes its settings, and hears what happens in its forms.
#pragma once

#include "uefi/hii/forms.h"
#include "uefi/protocol/form_browser2.h"
#include "uefi/types.h"

using EFI_BROWSER_ACTION = size_t;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_CHANGING = 0;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_CHANGED = 1;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_RETRIEVE = 2;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_FORM_OPEN = 3;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_FORM_CLOSE = 4;
inline constexpr EFI_BROWSER_ACTION EFI_BROWSER_ACTION_SUBMITTED = 5;

struct EFI_HII_CONFIG_ACCESS_PROTOCOL {
  static constexpr EFI_GUID kGuid = "330D4706-F2A0-4E4F-A369-B66FA8D54385"_guid;

  EFI_STATUS (*ExtractConfig)(EFI_HII_CONFIG_ACCESS_PROTOCOL* self, const CHAR16* request, const CHAR16** progress,
                              CHAR16** results);
  EFI_STATUS (*RouteConfig)(EFI_HII_CONFIG_ACCESS_PROTOCOL* self, const CHAR16* configuration, const CHAR16** progress);
  EFI_STATUS (*Callback)(EFI_HII_CONFIG_ACCESS_PROTOCOL* self, EFI_BROWSER_ACTION action, EFI_QUESTION_ID question,
                         uint8_t type, EFI_IFR_TYPE_VALUE* value, EFI_BROWSER_ACTION_REQUEST* request);
};
static_assert(sizeof(EFI_HII_CONFIG_ACCESS_PROTOCOL) == 24);
