// Finds a question's default for a default store: its own default op-codes first, then the flags of a checkbox or
// option.
#include "base/hii/defaults.h"

#include "base/hii/package_list.h"

namespace lumvo::inline base {
namespace {

// Checkboxes and options have a flag for each of the first two default stores.
uint8_t FlagFor(EFI_DEFAULT_ID id, uint8_t standard, uint8_t manufacturing) {
  if (id == EFI_HII_DEFAULT_CLASS_STANDARD) return standard;
  return id == EFI_HII_DEFAULT_CLASS_MANUFACTURING ? manufacturing : 0;
}

std::optional<Bytes> DeclaredDefault(const Statement& question, EFI_DEFAULT_ID id) {
  for (const Opcode declared : question.defaults) {
    const auto header = declared.As<EFI_IFR_DEFAULT>();
    if (header.DefaultId == id && header.Type != EFI_IFR_TYPE_OTHER) return declared.After<EFI_IFR_DEFAULT>();
  }
  if (question.opcode.code() == EFI_IFR_CHECKBOX_OP && id <= EFI_HII_DEFAULT_CLASS_MANUFACTURING) {
    static constexpr BOOLEAN kChecked = 1;
    const uint8_t flag = FlagFor(id, EFI_IFR_CHECKBOX_DEFAULT, EFI_IFR_CHECKBOX_DEFAULT_MFG);
    return (question.opcode.As<EFI_IFR_CHECKBOX>().Flags & flag) != 0 ? BytesOf(kChecked) : Bytes();
  }
  if (question.opcode.code() != EFI_IFR_ONE_OF_OP) return std::nullopt;
  const uint8_t flag = FlagFor(id, EFI_IFR_OPTION_DEFAULT, EFI_IFR_OPTION_DEFAULT_MFG);
  for (const Option& option : question.options) {
    if ((option.opcode.As<EFI_IFR_ONE_OF_OPTION>().Flags & flag) != 0) return option.opcode.OptionValue();
  }
  return std::nullopt;
}

}  // namespace

bool ReadDefaultValue(const Statement& question, EFI_DEFAULT_ID id, EFI_HII_HANDLE list, MutableBytes value) {
  const auto declared = DeclaredDefault(question, id);
  if (!declared) return false;
  if (question.ValueType() != EFI_IFR_TYPE_STRING) {
    CopyZeroExtended(value, *declared);
    return true;
  }
  const auto text = FetchHiiString(list, LoadZeroExtended<EFI_STRING_ID>(*declared));
  if (text) CopyZeroExtended(value, BytesOf(*text));
  return text.has_value();
}

}  // namespace lumvo::inline base
