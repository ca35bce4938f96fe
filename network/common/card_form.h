// What the settings forms of a card's IP layers share: the card's own copy of the texts, the help that names the card,
// the class under which setup lists network devices, the managed-network binding that the form's handle holds open,
// the refusal of a value in a pop-up, and the wait for a manual address that settles only after duplicate detection.
#pragma once

#include <optional>

#include "base/hii/form_driver.h"
#include "base/services/event.h"
#include "uefi/protocol/managed_network.h"
#include "uefi/protocol/service_binding.h"

namespace lumvo::network::common {

// The managed-network service binding, to be held open by the form's handle.
struct ManagedNetworkBinding : EFI_SERVICE_BINDING_PROTOCOL {
  static constexpr EFI_GUID kGuid = EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid;
};

// The texts of a form that name its card: the form set's help, which gets the MAC address behind it, and, where the
// form shows one, a line with the MAC address.
struct CardTexts {
  TextId help;
  Message<"ss"> help_with_mac;
  std::optional<TextId> mac_line = std::nullopt;
  std::optional<Message<"s">> mac_line_text = std::nullopt;
};

// A card's form, with its own copy of the texts, which it changes to name the card.
class CardForm {
 public:
  CardForm(const TextTable& table, const CardTexts& texts)
      : own_texts_(TextTable::SameTextsAs(table)), card_texts_(texts) {}

  TextTable& OwnTexts() { return own_texts_; }

  // A text of this card's own copy of the table.
  template <MessageSignature kSignature>
  Message<kSignature> Own(Message<kSignature> message) const {
    return {{&own_texts_, message.id}};
  }
  TextId Own(TextId text) const { return {&own_texts_, text.id}; }

  // Once the form's texts are registered on its handle.
  Result<void> Attach(EFI_HANDLE controller, EFI_HANDLE driver_image, EFI_HANDLE form_handle);
  // Before the form's first reader, who alone sees the texts that name the card.
  Result<void> NameCard(EFI_HII_HANDLE list) const;
  void Detach() { binding_.Close(); }

  EFI_HANDLE Controller() const { return controller_; }

  // Shows the text in a pop-up until a key is pressed.
  void ShowRefusal(TextId message) const;

 private:
  TextTable own_texts_;
  CardTexts card_texts_;
  EFI_HANDLE controller_ = nullptr;
  OpenedProtocol<ManagedNetworkBinding> binding_;
};

// The card's class and subclass among the setup forms: a network device, and a general application.
void AppendNetworkDeviceClass(IfrOpcodeStream& forms);

// Sets the item and, when the card answers EFI_NOT_READY, waits until the item changes or the wait is over
// (EFI_NOT_READY then).
template <class Settings, class DataType>
Result<void> SetAndWaitForChange(Settings& settings, DataType type, Bytes data, uint64_t wait) {
  const Event changed = TRY(Event::Create());
  TRY(settings.RegisterDataNotify(&settings, type, changed.Get()));
  const EFI_STATUS set = settings.SetData(&settings, type, data.size(), data.empty() ? nullptr : data.data());
  Result<void> outcome = set;
  if (set == EFI_NOT_READY) {
    const auto timer = Event::CreateTimer(TimerRelative, wait);
    const auto woken = timer ? WaitForAny({changed.Get(), timer->Get()}) : Result<size_t>(timer.error());
    outcome = !woken ? Result<void>(woken.error()) : *woken == 0 ? Result<void>() : Result<void>(EFI_NOT_READY);
  }
  Ignore(settings.UnregisterDataNotify(&settings, type, changed.Get()));
  return outcome;
}

}  // namespace lumvo::network::common
