// The card's texts, its binding and the pop-up of a refusal.
#include "network/common/card_form.h"

#include "base/hii/package_list.h"
#include "base/hii/popup_box.h"
#include "base/net/controller.h"
#include "base/print/text_builder.h"
#include "uefi/lumvo/form_extensions.h"

namespace lumvo::network::common {

constexpr uint16_t kNetworkDeviceClass = 0x0004;
constexpr uint16_t kGeneralApplicationSubclass = 0x0003;

// The controller is kept even if the binding cannot be opened, so Controller() answers after a
// failure too.
Result<void> CardForm::Attach(EFI_HANDLE controller, EFI_HANDLE driver_image, EFI_HANDLE form_handle) {
  controller_ = controller;
  binding_ = TRY(OpenedProtocol<ManagedNetworkBinding>::ByChild(controller, driver_image, form_handle));
  return {};
}

Result<void> CardForm::NameCard(EFI_HII_HANDLE list) const {
  // The help of the form set names the card, as the device manager shows it beside the form's title.
  const String mac = TRY(FormatMacText(controller_));
  const String help = TRY(Own(card_texts_.help).Fetch());
  // The longer help replaces the plain one under the same id, which is why the plain text is
  // fetched first. Only this card's own copy changes.
  TRY(StoreHiiString(list, card_texts_.help.id, TRY(FormatText(Own(card_texts_.help_with_mac), help, mac))));
  // The line needs both its id and its pattern; with either one absent it is left as it is.
  if (card_texts_.mac_line && card_texts_.mac_line_text) {
    TRY(StoreHiiString(list, card_texts_.mac_line->id, TRY(FormatText(Own(*card_texts_.mac_line_text), mac))));
  }
  return {};
}

void CardForm::ShowRefusal(TextId message) const {
  // A text that cannot be fetched becomes an empty one, so the pop-up is still attempted.
  const String text = Own(message).Fetch().value_or(String());
  Ignore(ShowPopupBox({text.View()}));
}

// Appends two opcodes of the same form, first the class and then the subclass, told apart by their
// extension number.
void AppendNetworkDeviceClass(IfrOpcodeStream& forms) {
  for (const auto& [extension, number] : {std::pair{FormExtension::kClass, kNetworkDeviceClass},
                                          std::pair{FormExtension::kSubclass, kGeneralApplicationSubclass}}) {
    forms.AppendOpcode(EFI_IFR_GUID_OP, BytesOf(FormLabelOpcode{{.Guid = kFormLabelGuid}, extension, number}));
  }
}

}  // namespace lumvo::network::common
