// Counts keys in a global and shows the count; "n" starts a nested copy of itself, and "q" ends it.
#include "base/print/console.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "uefi/protocol/loaded_image.h"
#include "uefi/protocol/simple_text_input.h"

namespace lumvo {
namespace {

constinit int count = 0;

Result<void> StartCopy() {
  const auto* path = static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(
      TRY(ProtocolOn(ImageHandle(), EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID)));
  EFI_HANDLE copy = nullptr;
  TRY(BootServices().LoadImage(false, ImageHandle(), path, nullptr, 0, &copy));
  return BootServices().StartImage(copy, nullptr, nullptr);
}

}  // namespace

EFI_STATUS Main() {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL& input = *SystemTable().ConIn;
  for (EFI_INPUT_KEY key{}; key.UnicodeChar != u'q';) {
    if (key.UnicodeChar == u'n') TRY(StartCopy());
    PrintToConsole(u"[%d]", count++);
    TRY(WaitForAny({input.WaitForKey}));
    TRY(input.ReadKeyStroke(&input, &key));
  }
  return EFI_SUCCESS;
}

}  // namespace lumvo
