// The HII pop-up: a driver's message under a title, with buttons to choose from.
#pragma once

#include "base/result/result.h"
#include "uefi/protocol/hii_popup.h"

namespace lumvo::setup::presenter {

// Without a place for the selection it only draws.
Result<void> CreatePopup(EFI_HII_POPUP_STYLE style, EFI_HII_POPUP_TYPE type, EFI_HII_HANDLE list, EFI_STRING_ID message,
                         EFI_HII_POPUP_SELECTION* selection);

}  // namespace lumvo::setup::presenter
