// Shows the form set whose GUID is the last word of the command line, until the user leaves it:
//   ShowFormSet.efi 7235C51C-0C80-4CAB-87AC-3B084A6304B1
#include "base/hii/registered_forms.h"
#include "base/image/image.h"
#include "base/services/protocol.h"
#include "base/text/parse.h"
#include "uefi/protocol/form_browser2.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo {
namespace {

Result<EFI_GUID> RequestedFormSet() {
  const auto* image = TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()));
  Text line = BoundedText(static_cast<const CHAR16*>(image->LoadOptions), image->LoadOptionsSize / sizeof(CHAR16));
  while (!line.empty() && (line.back() == u' ' || line.back() == u'\0')) line.remove_suffix(1);
  const size_t space = line.rfind(u' ');
  return ParseGuidText(space == Text::npos ? line : line.substr(space + 1));
}

Result<EFI_HII_HANDLE> ListWith(const EFI_GUID& form_set) {
  for (const EFI_HII_HANDLE list : TRY(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS))) {
    if (TRY(RegisteredForms::Of(list)).Find(form_set) != nullptr) return list;
  }
  return EFI_NOT_FOUND;
}

}  // namespace

EFI_STATUS Main() {
  const EFI_GUID form_set = TRY(RequestedFormSet());
  const EFI_HII_HANDLE list = TRY(ListWith(form_set));
  auto* browser = TRY(LocateProtocol<EFI_FORM_BROWSER2_PROTOCOL>());
  return browser->SendForm(browser, &list, 1, &form_set, 0, nullptr, nullptr);
}

}  // namespace lumvo
