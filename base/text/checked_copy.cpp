// The checked copies are one copy, to the start of the field or to the end of its text, between text of either width.
#include "base/text/checked_copy.h"

#include <algorithm>

namespace lumvo::inline base {
namespace {

template <class Field, class Source>
Result<void> CheckArguments(std::span<Field> field, const Source* source, size_t length) {
  const bool usable = field.data() != nullptr && !field.empty() && field.size() <= kTextLimit;
  return usable && source != nullptr && length <= kTextLimit ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

// A wide character keeps only its low byte in ASCII.
template <class Field, class Source>
Result<void> CopyTo(std::span<Field> field, size_t position, const Source* source, size_t length) {
  const auto room = field.subspan(position);
  const auto text = BoundedText(source, std::min(length, room.size()));
  if (text.size() >= room.size()) return EFI_BUFFER_TOO_SMALL;
  if (RegionsOverlap(BytesOf(field), BytesAt(source, (text.size() + 1) * sizeof(Source)))) return EFI_ACCESS_DENIED;
  std::ranges::transform(text, room.begin(),
                         [](Source c) { return static_cast<Field>(static_cast<std::make_unsigned_t<Source>>(c)); });
  room[text.size()] = 0;
  return {};
}

template <class Field, class Source>
Result<void> CheckedCopy(std::span<Field> destination, const Source* source, size_t length = kTextLimit) {
  TRY(CheckArguments(destination, source, length));
  return CopyTo(destination, 0, source, length);
}

}  // namespace

Result<void> WideStrCopyNChecked(std::span<CHAR16> destination, const CHAR16* source, size_t length) {
  return CheckedCopy(destination, source, length);
}

Result<void> WideStrAppendNChecked(std::span<CHAR16> destination, const CHAR16* source, size_t length) {
  TRY(CheckArguments(destination, source, length));
  const size_t used = WideStrLenBounded(destination.data(), destination.size());
  if (used == destination.size()) return EFI_BAD_BUFFER_SIZE;
  return CopyTo(destination, used, source, length);
}

Result<void> WideStrCopyChecked(std::span<CHAR16> destination, const CHAR16* source) {
  return CheckedCopy(destination, source);
}

Result<void> WideStrAppendChecked(std::span<CHAR16> destination, const CHAR16* source) {
  return WideStrAppendNChecked(destination, source, kTextLimit);
}

Result<void> AsciiStrCopyChecked(std::span<char> destination, const char* source) {
  return CheckedCopy(destination, source);
}

Result<void> WideToAsciiCopyChecked(std::span<char> destination, const CHAR16* source) {
  return CheckedCopy(destination, source);
}

Result<void> AsciiToWideCopyChecked(std::span<CHAR16> destination, const char* source) {
  return CheckedCopy(destination, source);
}

}  // namespace lumvo::inline base
