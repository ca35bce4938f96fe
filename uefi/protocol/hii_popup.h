// HII pop-up: a message with buttons, drawn over whatever the console shows.
#pragma once

#include "uefi/hii/packages.h"
#include "uefi/types.h"

inline constexpr uint64_t EFI_HII_POPUP_PROTOCOL_REVISION = 1;

enum EFI_HII_POPUP_STYLE : uint32_t { EfiHiiPopupStyleInfo, EfiHiiPopupStyleWarning, EfiHiiPopupStyleError };

enum EFI_HII_POPUP_TYPE : uint32_t {
  EfiHiiPopupTypeOk,
  EfiHiiPopupTypeOkCancel,
  EfiHiiPopupTypeYesNo,
  EfiHiiPopupTypeYesNoCancel,
};

enum EFI_HII_POPUP_SELECTION : uint32_t {
  EfiHiiPopupSelectionOk,
  EfiHiiPopupSelectionCancel,
  EfiHiiPopupSelectionYes,
  EfiHiiPopupSelectionNo,
};

struct EFI_HII_POPUP_PROTOCOL {
  static constexpr EFI_GUID kGuid = "4311EDC0-6054-46D4-9E40-893EA952FCCC"_guid;

  uint64_t Revision;
  EFI_STATUS (*CreatePopup)(EFI_HII_POPUP_PROTOCOL* self, EFI_HII_POPUP_STYLE style, EFI_HII_POPUP_TYPE type,
                            EFI_HII_HANDLE list, EFI_STRING_ID message, EFI_HII_POPUP_SELECTION* selection);
};
static_assert(sizeof(EFI_HII_POPUP_PROTOCOL) == 16);
