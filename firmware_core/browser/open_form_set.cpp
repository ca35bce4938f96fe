// Reads a form set from the database, gives every statement an item with its value, and loads, resets and submits its
// stores.
#include "firmware_core/browser/open_form_set.h"

#include "base/hii/defaults.h"
#include "firmware_core/browser/expression.h"

namespace lumvo::firmware_core::browser {
namespace {

bool IsBuffer(const VarStore& store) { return store.kind != VarStore::Kind::kNameValue && store.size > 0; }

// The stores that are in use stand in the order of their declarations.
Store* StoreWithId(const FormSet& forms, std::span<const Store::Use> stores, EFI_VARSTORE_ID id) {
  size_t index = 0;
  for (const VarStore& declared : forms.stores) {
    if (!IsBuffer(declared)) continue;
    if (declared.id == id) return stores[index].Get();
    ++index;
  }
  return nullptr;
}

}  // namespace

MutableBytes Item::Value() {
  if (store == nullptr) return own_value;
  return store->edited().subspan(statement->Range().offset, statement->Range().size);
}

Result<Box<OpenFormSet>> OpenFormSet::Open(EFI_HII_HANDLE list, const EFI_GUID& guid) {
  Box<OpenFormSet> set = TRY(MakeBox<OpenFormSet>());
  set->list_ = list;
  set->guid_ = guid;
  set->driver_ = TRY(DriverOfPackageList(list));
  Buffer packages = TRY(ExportFormsPackages(list));
  set->contents_ = TRY(set->Read(std::move(packages)));
  TRY(set->LoadStores());
  return set;
}

Result<OpenFormSet::Contents> OpenFormSet::Read(Buffer packages) const {
  Contents contents;
  contents.registered = TRY(RegisteredForms::Parse(std::move(packages)));
  contents.forms = contents.registered.Find(guid_);
  if (contents.forms == nullptr) return EFI_NOT_FOUND;

  for (const VarStore& declared : contents.forms->stores) {
    if (IsBuffer(declared)) TRY(contents.stores.Append(TRY(Store::Acquire(list_, driver_, declared))));
  }
  for (const Form& form : contents.forms->forms) {
    for (const Statement& statement : form.statements)
      TRY(contents.items.Append(TRY(MakeItem(contents, form, statement))));
  }
  return contents;
}

Result<Item> OpenFormSet::MakeItem(const Contents& contents, const Form& form, const Statement& statement) const {
  const size_t size = statement.ValueSize();
  Item item{.form = &form, .statement = &statement, .usable = !statement.bit_field, .retrieved = size == 0};
  if (size == 0 || !item.usable) return item;

  // A password is its driver's to keep, and never lies in a store in the clear.
  const EFI_VARSTORE_ID store_id = statement.Question().VarStoreId;
  if (store_id == 0 || item.code() == EFI_IFR_PASSWORD_OP) {
    item.own_value = TRY(Buffer::OfSize(size));
    ResetOwnValue(item);
    return item;
  }
  Store* store = StoreWithId(*contents.forms, contents.stores, store_id);
  item.usable = store != nullptr && statement.Range().End() <= store->edited().size();
  if (item.usable) item.store = store;
  return item;
}

void OpenFormSet::ResetOwnValue(Item& item) const {
  if (item.own_value.empty()) return;
  MemoryZero(item.own_value);
  const Statement& question = *item.statement;
  if (item.code() == EFI_IFR_ONE_OF_OP && !question.options.empty()) {
    CopyZeroExtended(item.own_value, question.options.front().opcode.OptionValue());
  } else if (item.code() == EFI_IFR_NUMERIC_OP) {
    CopyZeroExtended(item.own_value, BytesOf(NumericRange::Of(question.opcode).minimum));
  }
  ReadDefaultValue(question, EFI_HII_DEFAULT_CLASS_STANDARD, list_, item.own_value);
}

void OpenFormSet::ResetOwnValues(const Form& form) {
  for (Item& item : ItemsOf(form)) {
    ResetOwnValue(item);
    item.retrieved = false;
  }
}

Result<bool> OpenFormSet::ReadAgain() {
  Buffer packages = TRY(ExportFormsPackages(list_));
  if (BytesEqual(packages, contents_.registered.packages)) return false;

  Contents updated = TRY(Read(std::move(packages)));
  for (Item& item : updated.items) {
    if (item.retrieved) continue;
    Item* old = contents_.items.FindIf([&](const Item& candidate) {
      return candidate.form->id == item.form->id &&
             BytesEqual(candidate.statement->opcode.bytes(), item.statement->opcode.bytes());
    });
    if (old == nullptr || old->own_value.size() != item.own_value.size()) continue;
    MemoryMove(item.own_value, old->own_value);
    item.retrieved = old->retrieved;
  }
  contents_ = std::move(updated);
  for (const Store::Use& store : contents_.stores) {
    if (!store->loaded()) TRY(Load(*store.Get()));
  }
  return true;
}

const Form* OpenFormSet::FindForm(EFI_FORM_ID id) const {
  return forms().forms.FindIf([&](const Form& form) { return id == 0 || form.id == id; });
}

Item* OpenFormSet::FindQuestion(EFI_QUESTION_ID id) {
  return id == 0 ? nullptr : contents_.items.FindIf([&](const Item& item) { return item.id() == id; });
}

std::span<Item> OpenFormSet::ItemsOf(const Form& form) {
  Item* first = contents_.items.FindIf([&](const Item& item) { return item.form == &form; });
  return {first, form.statements.size()};
}

OpenFormSet::Visibility OpenFormSet::Evaluate(ConditionIndex condition) {
  const auto lookup = [&](EFI_QUESTION_ID id) -> std::optional<uint64_t> {
    Item* item = FindQuestion(id);
    if (item == nullptr || !item->usable || NumberTypeSize(item->statement->ValueType()) == 0) return std::nullopt;
    return LoadZeroExtended<uint64_t>(item->Value());
  };
  Visibility visibility = Visibility::kShown;
  for (; condition; condition = forms().conditions[*condition].outer) {
    const Condition& test = forms().conditions[*condition];
    if (!Holds(test.expression, lookup)) continue;
    if (test.suppresses) return Visibility::kSuppressed;
    visibility = Visibility::kGrayedOut;
  }
  return visibility;
}

bool OpenFormSet::HasChanges() const {
  return contents_.stores.FindIf([](const Store::Use& store) { return store->Differs(); }) != nullptr;
}

// A store that does not exist yet starts with its defaults. One that merely cannot be read does not: saving them would
// overwrite the real settings.
Result<void> OpenFormSet::Load(Store& store) {
  Vector<StoreRange> edited_fields;
  for (const Item& item : items()) {
    if (item.store == &store && item.IsEdited()) TRY(edited_fields.Append(item.statement->Range()));
  }
  if (const auto read = store.Load(edited_fields); read.Status() != EFI_NOT_FOUND) return read;
  if (store.loaded()) return {};
  for (Item& item : items()) {
    if (item.store == &store) ReadDefaultValue(*item.statement, EFI_HII_DEFAULT_CLASS_STANDARD, list_, item.Value());
  }
  store.Accept();
  return {};
}

Result<void> OpenFormSet::LoadStores() {
  for (const Store::Use& store : contents_.stores) TRY(Load(*store.Get()));
  return {};
}

// A question without a store is no setting: its driver would not hear of the change.
void OpenFormSet::LoadDefaults(EFI_DEFAULT_ID id) {
  for (Item& item : items()) {
    if (item.store != nullptr) ReadDefaultValue(*item.statement, id, list_, item.Value());
  }
}

void OpenFormSet::DiscardChanges() {
  for (const Store::Use& store : contents_.stores) store->Discard();
}

void OpenFormSet::SubmitChanges() {
  for (const Store::Use& store : contents_.stores) {
    if (store->Differs()) Ignore(store->Route());
  }
  Ignore(LoadStores());
}

}  // namespace lumvo::firmware_core::browser
