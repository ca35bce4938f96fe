// A Key#### variable: keys that, typed while the machine starts, choose a boot option.
#pragma once

#include "base/containers/vector.h"
#include "uefi/protocol/simple_text_input.h"

namespace lumvo::firmware_core::boot {

class HotKey {
 public:
  // EFI_INVALID_PARAMETER for a malformed variable, and for one without keys: no console reports modifiers alone.
  static Result<HotKey> Parse(Bytes variable);

  // Those whose boot option is still what it was when the keys were given to it.
  static Result<Vector<HotKey>> ReadAll();

  // Every key that a console may report for one of this hot key's.
  Result<Vector<EFI_INPUT_KEY>> KeysToWatch() const;

  // Says whether this was the last of the keys.
  bool Hear(const EFI_KEY_DATA& stroke);

  uint16_t BootOption() const { return boot_option_; }

 private:
  static constexpr size_t kMostKeys = 3;

  bool Matches(const EFI_KEY_DATA& stroke, size_t index) const;

  uint32_t modifiers_ = 0;  // EFI_KEY_OPTION_ bits.
  uint32_t option_crc_ = 0;
  uint16_t boot_option_ = 0;
  EFI_INPUT_KEY keys_[kMostKeys] = {};
  size_t key_count_ = 0;
  size_t heard_ = 0;
};

}  // namespace lumvo::firmware_core::boot
