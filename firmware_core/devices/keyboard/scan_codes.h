// Turns the codes of a PC keyboard (scan code set 1) into keys, by the US layout.
#pragma once

#include <optional>

#include "uefi/protocol/simple_text_input.h"

namespace lumvo::firmware_core::devices::keyboard {

// As from a terminal, a printable key carries no Shift bit and a control key is its letter with a Ctrl bit.
class ScanCodeDecoder {
 public:
  std::optional<EFI_KEY_DATA> Feed(uint8_t code);

  EFI_KEY_TOGGLE_STATE toggles = EFI_TOGGLE_STATE_VALID | EFI_NUM_LOCK_ACTIVE;

 private:
  EFI_INPUT_KEY KeyOf(uint8_t code, bool extended) const;

  uint32_t modifiers_ = 0;
  bool extended_ = false;
  uint8_t codes_to_skip_ = 0;
};

}  // namespace lumvo::firmware_core::devices::keyboard
