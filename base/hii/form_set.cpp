// Parses a forms package in one pass, keeping track of scopes, into the records of its form sets.
#include "base/hii/form_set.h"

#include <climits>

#include "uefi/lumvo/form_extensions.h"

namespace lumvo::inline base {
namespace {

bool IsQuestion(Opcode opcode) {
  return opcode.IsAnyOf({EFI_IFR_ONE_OF_OP, EFI_IFR_CHECKBOX_OP, EFI_IFR_NUMERIC_OP, EFI_IFR_PASSWORD_OP,
                         EFI_IFR_ACTION_OP, EFI_IFR_REF_OP, EFI_IFR_DATE_OP, EFI_IFR_TIME_OP, EFI_IFR_STRING_OP,
                         EFI_IFR_ORDERED_LIST_OP});
}

bool IsStatement(Opcode opcode) {
  return IsQuestion(opcode) || opcode.IsAnyOf({EFI_IFR_SUBTITLE_OP, EFI_IFR_TEXT_OP, EFI_IFR_RESET_BUTTON_OP});
}

bool IsCondition(Opcode opcode) {
  return opcode.IsAnyOf({EFI_IFR_SUPPRESS_IF_OP, EFI_IFR_GRAY_OUT_IF_OP, EFI_IFR_DISABLE_IF_OP});
}

bool IsForm(Opcode opcode) { return opcode.IsAnyOf({EFI_IFR_FORM_OP, EFI_IFR_FORM_MAP_OP}); }

bool IsStore(Opcode opcode) {
  return opcode.IsAnyOf({EFI_IFR_VARSTORE_OP, EFI_IFR_VARSTORE_EFI_OP, EFI_IFR_VARSTORE_NAME_VALUE_OP});
}

// An expression has no length: it ends where something begins that it can govern, or with its condition's scope.
Result<Opcodes> ExpressionAtStartOf(Bytes rest) {
  size_t size = 0;
  for (size_t depth = 0; size < rest.size();) {
    const Opcode opcode = TRY(Opcode::First(rest.subspan(size)));
    if (IsStatement(opcode) || IsCondition(opcode) || IsForm(opcode) || IsStore(opcode) ||
        opcode.IsAnyOf({EFI_IFR_GUID_OP, EFI_IFR_ONE_OF_OPTION_OP, EFI_IFR_DEFAULT_OP})) {
      break;
    }
    if (opcode.code() == EFI_IFR_END_OP && depth-- == 0) break;
    if (opcode.opens_scope()) ++depth;
    size += opcode.bytes().size();
  }
  return Opcodes::Parse(rest.first(size));
}

AsciiText NameIn(Bytes bytes) { return BoundedText(AsAscii(bytes).data(), bytes.size()); }

VarStore ReadStore(Opcode opcode) {
  if (opcode.code() == EFI_IFR_VARSTORE_OP) {
    const auto store = opcode.As<EFI_IFR_VARSTORE>();
    return {
        VarStore::Kind::kBuffer, store.VarStoreId, store.Guid, NameIn(opcode.After<EFI_IFR_VARSTORE>()), store.Size, 0};
  }
  const auto store = opcode.As<EFI_IFR_VARSTORE_EFI>();
  if (opcode.code() == EFI_IFR_VARSTORE_NAME_VALUE_OP) {
    return {.kind = VarStore::Kind::kNameValue, .id = store.VarStoreId, .guid = store.Guid};
  }
  return {
      VarStore::Kind::kVariable, store.VarStoreId, store.Guid, NameIn(opcode.After<EFI_IFR_VARSTORE_EFI>()), store.Size,
      store.Attributes};
}

class FormsParser {
 public:
  explicit FormsParser(Vector<FormSet>& sets) : sets_(sets) {}

  Result<void> Parse(Bytes package_body) {
    for (Bytes rest = package_body; !rest.empty();) {
      const Opcode opcode = TRY(Opcode::First(rest));
      rest = rest.subspan(opcode.bytes().size());
      if (opcode.code() == EFI_IFR_END_OP) {
        if (outer_.empty()) return EFI_INVALID_PARAMETER;
        scope_ = outer_.PopBack();
        bit_fields_ = false;
        continue;
      }
      const Scope inner = TRY(Enter(opcode, rest));
      if (opcode.opens_scope()) TRY(outer_.Append(std::exchange(scope_, inner)));
    }
    return outer_.empty() ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
  }

 private:
  // An open form set or form is the last of its list.
  struct Scope {
    bool in_form_set;
    bool in_form;
    std::optional<size_t> statement;
    ConditionIndex condition;
  };

  FormSet& form_set() { return sets_.back(); }
  Form& form() { return form_set().forms.back(); }

  // Takes note of an op-code, and says what its scope would be.
  Result<Scope> Enter(Opcode opcode, Bytes rest) {
    Scope inner = scope_;
    if (opcode.code() == EFI_IFR_FORM_SET_OP) {
      if (scope_.in_form_set) return EFI_INVALID_PARAMETER;
      TRY(sets_.Append({.opcode = opcode}));
      inner.in_form_set = true;
    } else if (!scope_.in_form_set) {
      return inner;
    } else if (IsForm(opcode)) {
      if (scope_.in_form) return EFI_INVALID_PARAMETER;
      const auto header = opcode.As<EFI_IFR_FORM>();
      TRY(form_set().forms.Append({.id = header.FormId, .title = header.FormTitle, .condition = scope_.condition}));
      inner.in_form = true;
    } else if (IsCondition(opcode)) {
      inner.condition = form_set().conditions.size();
      TRY(form_set().conditions.Append(
          {opcode.code() != EFI_IFR_GRAY_OUT_IF_OP, TRY(ExpressionAtStartOf(rest)), scope_.condition}));
    } else if (IsStatement(opcode) && scope_.in_form) {
      inner.statement = form().statements.size();
      TRY(AddStatement(opcode));
    } else {
      TRY(AddDetail(opcode));
    }
    return inner;
  }

  Result<void> AddStatement(Opcode opcode) {
    return form().statements.Append({.opcode = opcode,
                                     .condition = scope_.condition,
                                     .nested = scope_.statement.has_value(),
                                     .bit_field = bit_fields_ && IsQuestion(opcode)});
  }

  Result<void> AddDetail(Opcode opcode) {
    if (IsStore(opcode)) return form_set().stores.Append(ReadStore(opcode));
    Statement* statement = scope_.statement ? &form().statements[*scope_.statement] : nullptr;
    switch (opcode.code()) {
      case EFI_IFR_DEFAULTSTORE_OP: return form_set().default_ids.Append(opcode.As<EFI_IFR_DEFAULTSTORE>().DefaultId);
      case EFI_IFR_GUID_OP:
        bit_fields_ |= opcode.HasGuid(kBitFieldGuid);
        return scope_.in_form ? AddStatement(opcode) : form_set().extensions.Append(opcode);
      case EFI_IFR_MODAL_TAG_OP:
        if (scope_.in_form) form().modal = true;
        return {};
      case EFI_IFR_ONE_OF_OPTION_OP:
        if (statement == nullptr) return {};
        return statement->options.Append({opcode, scope_.condition});
      case EFI_IFR_DEFAULT_OP:
        if (statement == nullptr) return {};
        return statement->defaults.Append(opcode);
      default: return {};
    }
  }

  Vector<FormSet>& sets_;
  Scope scope_{};
  Vector<Scope> outer_;
  bool bit_fields_ = false;
};

// Where a number lies within the bytes of its range.
struct BitRange {
  static BitRange Of(const Statement& question) {
    if (!question.bit_field) return {0, question.ValueSize() * CHAR_BIT};
    const size_t first = question.Question().VarStoreInfo % CHAR_BIT;
    if (question.opcode.code() == EFI_IFR_CHECKBOX_OP) return {first, 1};
    return {first, static_cast<size_t>(question.opcode.As<EFI_IFR_NUMERIC>().Flags & kBitFieldWidthMask)};
  }

  QuestionNumber Mask() const { return ((QuestionNumber{1} << count) - 1) << first; }

  size_t first;
  size_t count;
};

}  // namespace

bool VarStore::IsNamed(const EFI_GUID& wanted_guid, Text wanted_name) const {
  if (guid != wanted_guid) return false;
  return kind == Kind::kNameValue ||
         std::equal(name.begin(), name.end(), wanted_name.begin(), wanted_name.end(),
                    [](char own, CHAR16 wanted) { return static_cast<uint8_t>(own) == wanted; });
}

uint64_t Option::Number() const {
  const Bytes value = opcode.OptionValue();
  return LoadZeroExtended<uint64_t>(value.first(std::min(value.size(), NumberTypeSize(Type()))));
}

EFI_IFR_QUESTION_HEADER Statement::Question() const {
  return IsQuestion(opcode) ? opcode.question() : EFI_IFR_QUESTION_HEADER{};
}

uint8_t Statement::ValueType() const {
  switch (opcode.code()) {
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_NUMERIC_OP:
      return bit_field ? EFI_IFR_TYPE_NUM_SIZE_32 : opcode.As<EFI_IFR_NUMERIC>().Flags & EFI_IFR_NUMERIC_SIZE;
    case EFI_IFR_CHECKBOX_OP: return EFI_IFR_TYPE_BOOLEAN;
    case EFI_IFR_STRING_OP:
    case EFI_IFR_PASSWORD_OP: return EFI_IFR_TYPE_STRING;
    case EFI_IFR_DATE_OP: return EFI_IFR_TYPE_DATE;
    case EFI_IFR_TIME_OP: return EFI_IFR_TYPE_TIME;
    case EFI_IFR_ORDERED_LIST_OP: return EFI_IFR_TYPE_BUFFER;
    case EFI_IFR_ACTION_OP: return EFI_IFR_TYPE_ACTION;
    case EFI_IFR_REF_OP: return EFI_IFR_TYPE_REF;
    default: return EFI_IFR_TYPE_OTHER;
  }
}

size_t Statement::ValueSize() const {
  switch (opcode.code()) {
    case EFI_IFR_STRING_OP: return opcode.As<EFI_IFR_STRING>().MaxSize * sizeof(CHAR16);
    case EFI_IFR_PASSWORD_OP: return opcode.As<EFI_IFR_PASSWORD>().MaxSize * sizeof(CHAR16);
    case EFI_IFR_DATE_OP: return sizeof(EFI_HII_DATE);
    case EFI_IFR_TIME_OP: return sizeof(EFI_HII_TIME);
    case EFI_IFR_ORDERED_LIST_OP:
      if (options.empty()) return 0;
      return opcode.As<EFI_IFR_ORDERED_LIST>().MaxContainers * NumberTypeSize(options.front().Type());
    default: return NumberTypeSize(ValueType());
  }
}

StoreRange Statement::Range() const {
  const size_t offset = Question().VarStoreInfo;
  if (!bit_field) return {offset, ValueSize()};
  const BitRange bits = BitRange::Of(*this);
  return {offset / CHAR_BIT, (bits.first + bits.count + CHAR_BIT - 1) / CHAR_BIT};
}

uint64_t Statement::ReadNumber(Bytes store) const {
  const BitRange bits = BitRange::Of(*this);
  const auto stored = LoadZeroExtended<QuestionNumber>(store.subspan(Range().offset, Range().size));
  return static_cast<uint64_t>((stored & bits.Mask()) >> bits.first);
}

void Statement::WriteNumber(MutableBytes store, uint64_t number) const {
  const BitRange bits = BitRange::Of(*this);
  const MutableBytes place = store.subspan(Range().offset, Range().size);
  const QuestionNumber others = LoadZeroExtended<QuestionNumber>(place) & ~bits.Mask();
  CopyZeroExtended(place, BytesOf(others | (QuestionNumber{number} << bits.first & bits.Mask())));
}

const VarStore* FormSet::FindStore(const EFI_GUID& guid, Text name) const {
  return stores.FindIf([&](const VarStore& store) { return store.IsNamed(guid, name); });
}

Result<Vector<FormSet>> ParseFormSets(const PackageList& list) {
  Vector<FormSet> sets;
  for (const Package package : list) {
    if (package.type() == EFI_HII_PACKAGE_FORMS) TRY(FormsParser(sets).Parse(package.body()));
  }
  return sets;
}

}  // namespace lumvo::inline base
