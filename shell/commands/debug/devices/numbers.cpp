// Numbers as the device commands take them.
#include "shell/commands/debug/devices/numbers.h"

#include "shell/lib/numbers.h"

namespace lumvo::shell::commands::debug::devices {

Result<uint64_t> DecimalOrHexNumber(Text text) {
  if (text.starts_with(u'-') || !IsHexOrDecimalText(text)) return EFI_INVALID_PARAMETER;
  return TextToUint64(text);
}

}  // namespace lumvo::shell::commands::debug::devices
