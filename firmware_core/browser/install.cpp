// The protocol tables of the browser and its extras, and SendForm and BrowserCallback on top of the sessions and
// stores.
#include "firmware_core/browser/install.h"

#include "base/hii/config_string.h"
#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "firmware_core/browser/hot_keys.h"
#include "firmware_core/browser/session.h"

namespace lumvo::firmware_core::browser {
namespace {

// The list's first form set with that GUID or class.
Result<EFI_GUID> MatchFormSet(EFI_HII_HANDLE list, const EFI_GUID& wanted) {
  const RegisteredForms registered = TRY(RegisteredForms::Of(list));
  for (const FormSet& forms : registered.form_sets) {
    if (forms.Guid() == wanted || forms.HasClass(wanted)) return forms.Guid();
  }
  return EFI_NOT_FOUND;
}

// Shows the matching form set of each list in turn.
Result<void> SendForm(EFI_FORM_BROWSER2_PROTOCOL&, const EFI_HII_HANDLE* lists, size_t count, const EFI_GUID* form_set,
                      EFI_FORM_ID form, const EFI_SCREEN_DESCRIPTOR* screen, EFI_BROWSER_ACTION_REQUEST* request) {
  if (lists == nullptr || count == 0) return EFI_INVALID_PARAMETER;
  if (FindProtocolInterface<FormPresenterInterface>() == nullptr) return EFI_UNSUPPORTED;
  bool shown = false;
  for (const EFI_HII_HANDLE list : std::span(lists, count)) {
    const auto match = MatchFormSet(list, form_set == nullptr ? EFI_HII_PLATFORM_SETUP_FORMSET_GUID : *form_set);
    if (match.Status() == EFI_NOT_FOUND) continue;
    TRY(Session(screen).Run({list, TRY(match), form}));
    shown = true;
  }
  if (request != nullptr)
    *request = IsResetRequired() ? EFI_BROWSER_ACTION_REQUEST_RESET : EFI_BROWSER_ACTION_REQUEST_NONE;
  return shown ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// The data lacks the '&' with which its first element begins.
Result<void> BrowserCallback(EFI_FORM_BROWSER2_PROTOCOL&, size_t& size, CHAR16* data, bool retrieve,
                             const EFI_GUID* guid, const CHAR16* name) {
  Store* store = Store::Find(guid, name);
  if (store == nullptr) return EFI_NOT_FOUND;
  if (retrieve) {
    String elements;
    TRY(AppendBlockValue(elements, 0, store->edited()));
    return CopyToCaller(elements.View().From(1).BytesWithTerminator(), size, data);
  }
  if (data == nullptr) return EFI_INVALID_PARAMETER;
  const String text = TRY(String::Join({u"&", data}));
  Text elements = text;
  return ApplyToBlock(elements, store->edited());
}

constexpr EFI_FORM_BROWSER2_PROTOCOL kBrowser{
    .SendForm = Function<&SendForm>,
    .BrowserCallback = Function<&BrowserCallback>,
};

constexpr BrowserExtrasInterface kExtras{
    .RegisterHotKey = RegisterHotKey,
    .IsResetRequired = Function<&IsResetRequired>,
};

}  // namespace

Result<void> Install(EFI_HANDLE image) { return InstallForGood(image, {&kBrowser, &kExtras}).Status(); }

}  // namespace lumvo::firmware_core::browser
