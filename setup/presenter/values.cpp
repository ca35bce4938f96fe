// Compares statements' values with their options, numbers by value and strings by text, and decodes ordered lists.
#include "setup/presenter/values.h"

#include <optional>

#include "setup/presenter/texts.h"

namespace lumvo::setup::presenter {
namespace {

bool IsNumber(const StatementValue& value) { return NumberTypeSize(value.Type) != 0; }

std::optional<Bytes> BytesToCompare(const StatementValue& value) {
  switch (value.Type) {
    case EFI_IFR_TYPE_TIME: return BytesOf(value.Value).first(sizeof(EFI_HII_TIME));
    case EFI_IFR_TYPE_DATE: return BytesOf(value.Value).first(sizeof(EFI_HII_DATE));
    case EFI_IFR_TYPE_REF: return BytesOf(value.Value);
    case EFI_IFR_TYPE_BUFFER: return BufferOf(value);
    default: return std::nullopt;
  }
}

int Order(uint64_t first, uint64_t second) { return (first > second ? 1 : 0) - (first < second ? 1 : 0); }

Result<int> CompareStrings(EFI_STRING_ID first, EFI_STRING_ID second, EFI_HII_HANDLE list) {
  if (first == 0 || second == 0) return EFI_INVALID_PARAMETER;
  if (first == second) return 0;
  const auto first_text = FetchHiiString(list, first);
  const auto second_text = FetchHiiString(list, second);
  if (!first_text || !second_text) return EFI_NOT_FOUND;
  return WideStrCompare(*first_text, *second_text);
}

uint64_t NumberOf(const DisplayedOption& option) { return ValueAsUint64(ValueOfOption(option)); }

}  // namespace

uint64_t ValueAsUint64(const StatementValue& value) {
  return LoadZeroExtended<uint64_t>(BytesOf(value.Value).first(NumberTypeSize(value.Type)));
}

Text ValueAsText(const StatementValue& value) {
  return BoundedText(reinterpret_cast<const CHAR16*>(value.Buffer), value.BufferLength / sizeof(CHAR16));
}

StatementValue ValueOfOption(const DisplayedOption& option) {
  const Bytes bytes = OpcodeOf(option).OptionValue();
  return {.Type = OpcodeOf(option).As<EFI_IFR_ONE_OF_OPTION>().Type,
          .Buffer = const_cast<uint8_t*>(bytes.data()),
          .BufferLength = static_cast<uint16_t>(bytes.size()),
          .Value = LoadZeroExtended<EFI_IFR_TYPE_VALUE>(bytes)};
}

Result<int> CompareStatementValues(const StatementValue& first, const StatementValue& second, EFI_HII_HANDLE list) {
  if (IsNumber(first) && IsNumber(second)) return Order(ValueAsUint64(first), ValueAsUint64(second));
  if (first.Type == EFI_IFR_TYPE_STRING && second.Type == EFI_IFR_TYPE_STRING) {
    return CompareStrings(first.Value.string, second.Value.string, list);
  }
  const auto first_bytes = BytesToCompare(first);
  const auto second_bytes = BytesToCompare(second);
  if (!first_bytes || !second_bytes) return EFI_UNSUPPORTED;
  const size_t common = std::min(first_bytes->size(), second_bytes->size());
  const int difference = MemoryCompare(first_bytes->first(common), *second_bytes);
  return difference != 0 ? difference : Order(first_bytes->size(), second_bytes->size());
}

const DisplayedOption* FindOptionByValue(const DisplayedStatement& statement, const StatementValue& value,
                                         EFI_HII_HANDLE list) {
  for (const DisplayedOption& option : OptionsOf(statement)) {
    if (const auto order = CompareStatementValues(value, ValueOfOption(option), list); order && *order == 0) {
      return &option;
    }
  }
  return nullptr;
}

OrderedList::OrderedList(const DisplayedStatement& statement)
    : statement_(statement), element_size_(NumberTypeSize(ValueOfOption(OptionsOf(statement).front()).Type)) {
  const size_t room = element_size_ == 0 ? 0 : BufferOf(statement.Value).size() / element_size_;
  capacity_ = std::min<size_t>(room, OpcodeOf(statement).As<EFI_IFR_ORDERED_LIST>().MaxContainers);
}

size_t OrderedList::size() const {
  size_t size = 0;
  while (size < capacity_ && ReadListElement(size) != 0) ++size;
  return size;
}

uint64_t OrderedList::ReadListElement(size_t index) const {
  return LoadZeroExtended<uint64_t>(BufferOf(statement_.Value).subspan(index * element_size_, element_size_));
}

bool OrderedList::Contains(const DisplayedOption& option) const {
  const uint64_t wanted = NumberOf(option);
  for (size_t index = 0, count = size(); index < count; ++index) {
    if (ReadListElement(index) == wanted) return true;
  }
  return false;
}

const DisplayedOption* OrderedList::OptionAt(size_t index) const {
  const StatementValue element{.Type = EFI_IFR_TYPE_NUM_SIZE_64, .Value = {.u64 = ReadListElement(index)}};
  return FindOptionByValue(statement_, element, nullptr);
}

Result<Vector<const DisplayedOption*>> OrderedList::ListedOptions() const {
  Vector<const DisplayedOption*> options;
  for (size_t index = 0, count = size(); index < count; ++index) {
    if (const DisplayedOption* option = OptionAt(index)) TRY(options.Append(option));
  }
  return options;
}

Result<Buffer> OrderedList::Encode(std::span<const DisplayedOption* const> options) const {
  Buffer buffer = TRY(Buffer::OfSize(BufferOf(statement_.Value).size()));
  for (size_t index = 0; index < std::min(options.size(), capacity_); ++index) {
    CopyZeroExtended(buffer.View().subspan(index * element_size_, element_size_), BytesOf(NumberOf(*options[index])));
  }
  return buffer;
}

void ReturnBuffer(DisplayResult& result, const DisplayedStatement& statement, Buffer buffer) {
  result.Value.Type = statement.Value.Type;
  result.Value.BufferLength = static_cast<uint16_t>(buffer.size());
  result.Value.Buffer = buffer.Release();
}

void ReturnOption(DisplayResult& result, const DisplayedOption& option) {
  const StatementValue value = ValueOfOption(option);
  result.Value = {.Type = value.Type, .Value = value.Value};
  if (IsNumber(value)) result.Value.Value.u64 = ValueAsUint64(value);
}

}  // namespace lumvo::setup::presenter
