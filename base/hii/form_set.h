// A form set's op-codes, sorted into stores, forms and statements. All views point into the parsed package list.
#pragma once

#include <optional>

#include "base/containers/vector.h"
#include "base/hii/opcode.h"
#include "base/hii/packages.h"
#include "base/text/text.h"

namespace lumvo::inline base {

struct VarStore {
  enum class Kind { kBuffer, kVariable, kNameValue };

  // A name/value store has no name of its own and answers to any.
  bool IsNamed(const EFI_GUID& wanted_guid, Text wanted_name) const;

  Kind kind;
  EFI_VARSTORE_ID id;
  EFI_GUID guid;
  AsciiText name;
  size_t size;
  uint32_t attributes;  // Of a variable.
};

// The innermost of the conditions that something stands under, as an index into FormSet::conditions.
using ConditionIndex = std::optional<size_t>;

struct Condition {
  bool suppresses;  // Otherwise it grays out.
  Opcodes expression;
  ConditionIndex outer;
};

struct Option {
  uint8_t Type() const { return opcode.As<EFI_IFR_ONE_OF_OPTION>().Type; }
  uint64_t Number() const;

  Opcode opcode;
  ConditionIndex condition;
};

// Where in a buffer store a question's value lies.
struct StoreRange {
  size_t End() const { return offset + size; }

  size_t offset;
  size_t size;
};

// Anything that is part of a form, GUID op-codes too.
struct Statement {
  // All zero for what is no question.
  EFI_IFR_QUESTION_HEADER Question() const;
  bool HasFlag(uint8_t flag) const { return (Question().Flags & flag) != 0; }

  uint8_t ValueType() const;
  size_t ValueSize() const;  // Of a text, without a terminator.
  StoreRange Range() const;

  // The value of a number or boolean, bit fields too. The store must hold the range.
  uint64_t ReadNumber(Bytes store) const;
  void WriteNumber(MutableBytes store, uint64_t number) const;

  Opcode opcode;
  ConditionIndex condition;
  bool nested;  // In the scope of an earlier statement.
  bool bit_field;
  Vector<Option> options;
  Vector<Opcode> defaults;
};

struct Form {
  EFI_FORM_ID id;
  EFI_STRING_ID title;
  bool modal;
  ConditionIndex condition;
  Vector<Statement> statements;
};

struct FormSet {
  EFI_GUID Guid() const { return opcode.As<EFI_IFR_FORM_SET>().Guid; }
  EFI_STRING_ID Title() const { return opcode.As<EFI_IFR_FORM_SET>().FormSetTitle; }
  EFI_STRING_ID Help() const { return opcode.As<EFI_IFR_FORM_SET>().Help; }
  bool HasClass(const EFI_GUID& class_guid) const { return opcode.HasClass(class_guid); }

  // The first of that name, or null.
  const VarStore* FindStore(const EFI_GUID& guid, Text name) const;

  Opcode opcode;
  Vector<Opcode> extensions;  // The GUID op-codes outside its forms.
  Vector<EFI_DEFAULT_ID> default_ids;
  Vector<VarStore> stores;
  Vector<Condition> conditions;
  Vector<Form> forms;
};

// Every form set of every forms package. EFI_INVALID_PARAMETER for damaged op-codes and for scopes that do not pair up.
Result<Vector<FormSet>> ParseFormSets(const PackageList& list);

}  // namespace lumvo::inline base
