// The four checked copies are one copy, to the start of the field or to the end of its text.
#include "base/text/checked_copy.h"

#include <algorithm>

namespace lumvo::inline base {
namespace {

Result<void> CheckArguments(std::span<CHAR16> field, const CHAR16* source, size_t length) {
  const bool usable = field.data() != nullptr && !field.empty() && field.size() <= kTextLimit;
  return usable && source != nullptr && length <= kTextLimit ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

Result<void> CopyTo(std::span<CHAR16> field, size_t position, const CHAR16* source, size_t length) {
  const auto room = field.subspan(position);
  const Text text = BoundedText(source, std::min(length, room.size()));
  if (text.size() >= room.size()) return EFI_BUFFER_TOO_SMALL;
  if (RegionsOverlap(BytesOf(field), BytesAt(source, WideStrByteSize(text)))) return EFI_ACCESS_DENIED;
  MemoryMove(MutableBytesOf(room), BytesOf(text));
  room[text.size()] = u'\0';
  return {};
}

}  // namespace

Result<void> WideStrCopyNChecked(std::span<CHAR16> destination, const CHAR16* source, size_t length) {
  TRY(CheckArguments(destination, source, length));
  return CopyTo(destination, 0, source, length);
}

Result<void> WideStrAppendNChecked(std::span<CHAR16> destination, const CHAR16* source, size_t length) {
  TRY(CheckArguments(destination, source, length));
  const size_t used = WideStrLenBounded(destination.data(), destination.size());
  if (used == destination.size()) return EFI_BAD_BUFFER_SIZE;
  return CopyTo(destination, used, source, length);
}

Result<void> WideStrCopyChecked(std::span<CHAR16> destination, const CHAR16* source) {
  return WideStrCopyNChecked(destination, source, kTextLimit);
}

Result<void> WideStrAppendChecked(std::span<CHAR16> destination, const CHAR16* source) {
  return WideStrAppendNChecked(destination, source, kTextLimit);
}

}  // namespace lumvo::inline base
