// The records that the presenter is given for one display. It may alter them, so they hold copies of the values.
#pragma once

#include "firmware_core/browser/open_form_set.h"
#include "uefi/lumvo/form_presenter.h"

namespace lumvo::firmware_core::browser {

class DisplayRecords {
 public:
  using PasswordCheck = decltype(DisplayedStatement::CheckPassword);

  // Enough for a message.
  explicit DisplayRecords(const EFI_SCREEN_DESCRIPTOR* screen);
  DisplayRecords(const DisplayRecords&) = delete;
  DisplayRecords& operator=(const DisplayRecords&) = delete;

  Result<void> Fill(OpenFormSet& forms, const Form& form, const Item* highlighted, PasswordCheck check_password);

  DisplayedForm& form() { return form_; }

  // Null for anything that is not one of these records.
  Item* ItemOf(const DisplayedStatement* statement) const;

 private:
  // Lists run through these, so they stay where they are.
  struct Record {
    DisplayedStatement statement;
    Item* item;
    Buffer buffer;
    Vector<DisplayedOption> options;
  };

  Result<Record*> AddRecord(Opcode opcode, LIST_ENTRY& list);
  Result<void> AddHotKeys();
  static Result<void> CopyValue(Record& record);
  static Result<void> AddOptions(Record& record, OpenFormSet& forms);

  DisplayedForm form_{};
  Vector<Record> records_;
  Vector<FormHotKey> hot_keys_;
};

// Whether the option can be chosen now: it is not suppressed, and the question can hold its value.
bool IsOffered(OpenFormSet& forms, const Statement& question, const Option& option);

}  // namespace lumvo::firmware_core::browser
