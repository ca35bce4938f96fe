// Reads keys from ConIn, waiting on its event or, if the caller gives one, on that as well.
#include "base/services/keys.h"

#include "base/services/event.h"

namespace lumvo::inline base {

Result<EFI_INPUT_KEY> ReadKey() {
  EFI_INPUT_KEY key{};
  TRY(SystemTable().ConIn->ReadKeyStroke(SystemTable().ConIn, &key));
  return key;
}

std::optional<EFI_INPUT_KEY> AwaitKeyOr(EFI_EVENT event) {
  while (true) {
    const auto key = ReadKey();
    if (key) return *key;
    if (key.error() != EFI_NOT_READY) continue;
    const EFI_EVENT pressed = SystemTable().ConIn->WaitForKey;
    const auto index = event == nullptr ? WaitForAny({pressed}) : WaitForAny({pressed, event});
    if (index && *index != 0) return std::nullopt;
  }
}

}  // namespace lumvo::inline base
