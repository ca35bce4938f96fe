// One SendForm call: the way that the user has taken through the forms, and what becomes of each choice.
#pragma once

#include "base/services/protocol.h"
#include "firmware_core/browser/callbacks.h"
#include "firmware_core/browser/display_records.h"

namespace lumvo::firmware_core::browser {

// Once a saved setting needs a reset, it does so until the reset.
bool IsResetRequired();

struct Place {
  bool IsInFormSetOf(const Place& other) const { return list == other.list && form_set == other.form_set; }

  EFI_HII_HANDLE list;
  EFI_GUID form_set;
  EFI_FORM_ID form;  // 0 is the first.
  // What to highlight: a question, or else the statement at that position in the form.
  EFI_QUESTION_ID question = 0;
  std::optional<size_t> position = std::nullopt;
};

class Session {
 public:
  explicit Session(const EFI_SCREEN_DESCRIPTOR* screen) : screen_(screen) {}

  // Until the user leaves. EFI_NOT_FOUND, with nothing drawn, if there is no such form.
  Result<void> Run(Place start);

 private:
  Place& here() { return history_.back(); }

  // Looked up for every use, since a callback may start a program that unloads it.
  static Result<FormPresenterInterface*> Presenter() { return LocateProtocol<FormPresenterInterface>(); }

  // session.cpp: showing forms, and moving between them.
  Result<void> ShowForm();
  Result<void> Display(const Form& form);
  Item* HighlightedItem(const Form& form);
  BrowserAction ShowStatus(BrowserStatus status);
  Result<void> Enter(Place place, Box<OpenFormSet> other_set = nullptr);
  void CloseForm();
  void Announce(EFI_BROWSER_ACTION action);
  Result<void> Follow(const EFI_HII_REF& target);
  Result<Place> Resolve(const EFI_HII_REF& target);
  Result<void> LeaveForm();
  Result<void> LeaveFormSet();
  Result<void> GoBack();
  static EFI_STATUS CheckPassword(DisplayedForm* form, DisplayedStatement* statement, const CHAR16* password);

  // session_changes.cpp: values, and what is done with them.
  Result<void> CarryOut(BrowserAction action, EFI_DEFAULT_ID default_id);
  Result<void> Choose(Item& item, const StatementValue& value);
  Result<void> Change(Item& item, MutableBytes value);
  Result<void> Grant(EFI_BROWSER_ACTION_REQUEST request);
  Result<bool> Submit();
  Result<bool> SettleChanges();
  Result<void> Reconnect();

  const EFI_SCREEN_DESCRIPTOR* screen_;
  Vector<Place> history_;  // The last is shown.
  Box<OpenFormSet> forms_;
  std::optional<DriverCallbacks> driver_;
  bool form_is_open_ = false;
  DisplayRecords* displayed_ = nullptr;
};

}  // namespace lumvo::firmware_core::browser
