// The keys that work in every form.
#pragma once

#include "base/text/string.h"
#include "uefi/lumvo/form_presenter.h"

namespace lumvo::firmware_core::browser {

struct HotKey {
  EFI_INPUT_KEY key;
  BrowserAction action;
  EFI_DEFAULT_ID default_id;
  String help;
};

// In the order of their registration.
std::span<const HotKey> HotKeys();

// As BrowserExtrasInterface::RegisterHotKey. A key that is registered again takes on its new meaning.
EFI_STATUS RegisterHotKey(const EFI_INPUT_KEY* key, BrowserAction action, EFI_DEFAULT_ID default_id,
                          const CHAR16* help);

}  // namespace lumvo::firmware_core::browser
