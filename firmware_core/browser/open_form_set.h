// A form set that is being shown: its statements as last read, their values, and its stores.
#pragma once

#include "base/hii/registered_forms.h"
#include "firmware_core/browser/store.h"

namespace lumvo::firmware_core::browser {

// A statement and what the browser keeps for it. Lasts until the forms are read again.
struct Item {
  EFI_QUESTION_ID id() const { return statement->Question().QuestionId; }
  uint8_t code() const { return statement->opcode.code(); }

  // Empty for what has no value.
  MutableBytes Value();

  bool IsEdited() const { return store != nullptr && store->Differs(statement->Range()); }

  const Form* form;
  const Statement* statement;
  Store* store;  // Null: the value is the item's own.
  Buffer own_value;
  bool usable;     // Not if its value lies outside its store, in bits, or in a name/value store.
  bool retrieved;  // The driver has been asked for the value.
};

class OpenFormSet {
 public:
  enum class Visibility { kShown, kGrayedOut, kSuppressed };

  // With the values that the driver has now.
  static Result<Box<OpenFormSet>> Open(EFI_HII_HANDLE list, const EFI_GUID& guid);

  EFI_HII_HANDLE list() const { return list_; }
  EFI_HANDLE driver() const { return driver_; }
  const FormSet& forms() const { return *contents_.forms; }
  std::span<Item> items() { return contents_.items; }

  // The id 0 is the first form. Each gives null if there is none.
  const Form* FindForm(EFI_FORM_ID id) const;
  Item* FindQuestion(EFI_QUESTION_ID id);

  std::span<Item> ItemsOf(const Form& form);
  Visibility Evaluate(ConditionIndex condition);

  // Says whether the driver had updated the forms. A question that is still the same keeps a value of its own.
  Result<bool> ReadAgain();

  // Of the form's questions that have no store.
  void ResetOwnValues(const Form& form);

  bool HasChanges() const;
  Result<void> LoadStores();
  void LoadDefaults(EFI_DEFAULT_ID id);
  void DiscardChanges();

  // Routes every store that differs, and reads it back. Those that the driver refuses keep their edits.
  void SubmitChanges();

 private:
  struct Contents {
    RegisteredForms registered;
    const FormSet* forms = nullptr;
    Vector<Store::Use> stores;
    Vector<Item> items;
  };

  Result<Contents> Read(Buffer packages) const;
  Result<Item> MakeItem(const Contents& contents, const Form& form, const Statement& statement) const;
  void ResetOwnValue(Item& item) const;
  Result<void> Load(Store& store);

  EFI_HII_HANDLE list_ = nullptr;
  EFI_HANDLE driver_ = nullptr;
  EFI_GUID guid_{};
  Contents contents_;
};

}  // namespace lumvo::firmware_core::browser
