// Fills the lists of displayed statements, options and hot keys for the presenter, and finds the item behind each.
#include "firmware_core/browser/display_records.h"

#include <climits>

#include "firmware_core/browser/hot_keys.h"

namespace lumvo::firmware_core::browser {

using Visibility = OpenFormSet::Visibility;

bool IsOffered(OpenFormSet& forms, const Statement& question, const Option& option) {
  const bool ordered = question.opcode.code() == EFI_IFR_ORDERED_LIST_OP;
  const size_t size = NumberTypeSize(option.Type());
  const size_t room = ordered ? size : question.ValueSize();
  if (size == 0 || option.opcode.OptionValue().size() < size) return false;
  if (ordered && (option.Number() == 0 || option.Type() != question.options.front().Type())) return false;
  if (room < sizeof(uint64_t) && option.Number() >> room * CHAR_BIT != 0) return false;
  return forms.Evaluate(option.condition) != Visibility::kSuppressed;
}

DisplayRecords::DisplayRecords(const EFI_SCREEN_DESCRIPTOR* screen) {
  form_.Screen = screen;
  for (LIST_ENTRY* list : {&form_.Statements, &form_.FormLevel, &form_.HotKeys}) InitializeList(*list);
}

Result<void> DisplayRecords::Fill(OpenFormSet& forms, const Form& form, const Item* highlighted,
                                  PasswordCheck check_password) {
  form_.FormSetGuid = forms.forms().Guid();
  form_.HiiHandle = forms.list();
  form_.FormId = form.id;
  form_.Title = form.title;
  form_.Attribute = form.modal ? kFormModal : 0;
  form_.SettingsChanged = forms.HasChanges();
  TRY(AddHotKeys());

  TRY(records_.Reserve(1 + forms.forms().extensions.size() + form.statements.size()));
  TRY(AddRecord(forms.forms().opcode, form_.FormLevel));
  for (const Opcode extension : forms.forms().extensions) TRY(AddRecord(extension, form_.FormLevel));

  LIST_ENTRY* nested_list = &form_.Statements;
  for (Item& item : forms.ItemsOf(form)) {
    const Statement& statement = *item.statement;
    if (!statement.nested) nested_list = &form_.Statements;
    const Visibility visibility = forms.Evaluate(statement.condition);
    if (!item.usable || visibility == Visibility::kSuppressed) continue;

    Record& record = *TRY(AddRecord(statement.opcode, *nested_list));
    if (!statement.nested) nested_list = &record.statement.Nested;
    record.item = &item;
    record.statement.CheckPassword = check_password;
    if (visibility == Visibility::kGrayedOut) record.statement.Attribute |= kStatementGrayedOut;
    if (statement.HasFlag(EFI_IFR_FLAG_READ_ONLY)) record.statement.Attribute |= kStatementReadOnly;
    if (&item == highlighted) form_.Highlighted = &record.statement;
    TRY(CopyValue(record));
    TRY(AddOptions(record, forms));
  }
  return {};
}

Result<DisplayRecords::Record*> DisplayRecords::AddRecord(Opcode opcode, LIST_ENTRY& list) {
  TRY(records_.Append({.statement = {.Opcode = opcode.header()}}));
  DisplayedStatement& statement = records_.back().statement;
  InitializeList(statement.Nested);
  InitializeList(statement.Options);
  InsertListNodeBefore(list, statement.Link);
  return &records_.back();
}

Result<void> DisplayRecords::AddHotKeys() {
  for (const HotKey& hot_key : HotKeys()) {
    TRY(hot_keys_.Append({.Key = &hot_key.key,
                          .Action = hot_key.action,
                          .DefaultId = hot_key.default_id,
                          .Help = hot_key.help.CString()}));
  }
  for (FormHotKey& record : hot_keys_) InsertListNodeBefore(form_.HotKeys, record.Link);
  return {};
}

Result<void> DisplayRecords::CopyValue(Record& record) {
  const Bytes bytes = record.item->Value();
  StatementValue& value = record.statement.Value;
  value.Type = record.item->statement->ValueType();
  if (value.Type != EFI_IFR_TYPE_STRING && value.Type != EFI_IFR_TYPE_BUFFER) {
    value.Value = LoadZeroExtended<EFI_IFR_TYPE_VALUE>(bytes);
    return {};
  }
  const size_t terminator = value.Type == EFI_IFR_TYPE_STRING ? sizeof(CHAR16) : 0;
  record.buffer = TRY(Buffer::OfSize(std::min<size_t>(bytes.size() + terminator, UINT16_MAX)));
  CopyZeroExtended(record.buffer, bytes);
  value.Buffer = record.buffer.data();
  value.BufferLength = static_cast<uint16_t>(record.buffer.size());
  return {};
}

Result<void> DisplayRecords::AddOptions(Record& record, OpenFormSet& forms) {
  const Statement& question = *record.item->statement;
  for (const Option& option : question.options) {
    if (IsOffered(forms, question, option)) TRY(record.options.Append({.Opcode = option.opcode.header()}));
  }
  for (DisplayedOption& option : record.options) InsertListNodeBefore(record.statement.Options, option.Link);
  return {};
}

Item* DisplayRecords::ItemOf(const DisplayedStatement* statement) const {
  const Record* found = records_.FindIf([&](const Record& record) { return &record.statement == statement; });
  return found == nullptr ? nullptr : found->item;
}

}  // namespace lumvo::firmware_core::browser
