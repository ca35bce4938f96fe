// Tells a form set's driver what happens to its questions.
#pragma once

#include "firmware_core/browser/open_form_set.h"
#include "uefi/protocol/hii_config_access.h"

namespace lumvo::firmware_core::browser {

class DriverCallbacks {
 public:
  explicit DriverCallbacks(OpenFormSet& forms) : forms_(forms) {}

  // The value is as long as the item's, or an EFI_HII_REF; it comes back as the driver leaves it if the call succeeds.
  // EFI_UNSUPPORTED, too, if the question does not call back.
  Result<EFI_BROWSER_ACTION_REQUEST> Call(EFI_BROWSER_ACTION action, const Item& item, MutableBytes value);

  // With a copy of the item's value.
  Result<EFI_BROWSER_ACTION_REQUEST> Tell(EFI_BROWSER_ACTION action, Item& item);

  // Has the driver fill in the item's value. That is no edit.
  Result<void> Retrieve(Item& item);

  // As DisplayedStatement::CheckPassword.
  Result<void> CheckPassword(const Item& item, const CHAR16* password);

  // Texts reach the driver as a string of its list. This is the one that is used for that; 0 until it is needed.
  EFI_STRING_ID& carrier() { return carrier_; }
  void BlankCarrier() const;

 private:
  Result<EFI_BROWSER_ACTION_REQUEST> Send(EFI_BROWSER_ACTION action, const Item& item, EFI_IFR_TYPE_VALUE* value) const;
  Result<EFI_BROWSER_ACTION_REQUEST> SendText(EFI_BROWSER_ACTION action, const Item& item, MutableBytes value);
  Result<EFI_STRING_ID> Carry(TerminatedText text);

  OpenFormSet& forms_;
  EFI_STRING_ID carrier_ = 0;
};

// Where a reference leads.
EFI_HII_REF TargetOf(Opcode reference);

}  // namespace lumvo::firmware_core::browser
