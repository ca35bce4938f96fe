// The text builder: each piece is measured first, then written in place.
#include "base/print/text_builder.h"

namespace lumvo::inline base {

TextBuilder& TextBuilder::Append(Text text) {
  if (outcome_) outcome_ = text_.Append(text);
  return *this;
}

TextBuilder& TextBuilder::Append(CHAR16 c, size_t count) {
  if (count > SIZE_MAX - text_.size()) return Fail(EFI_OUT_OF_RESOURCES);
  if (outcome_) outcome_ = text_.Resize(text_.size() + count, c);
  return *this;
}

TextBuilder& TextBuilder::AppendFormatV(Text format, FormatArguments arguments) {
  const size_t start = text_.size();
  const size_t length = FormattedLengthV(format, arguments);
  if (length >= kTextLimit) return Fail(EFI_BAD_BUFFER_SIZE);
  Append(u'\0', length);
  if (outcome_ && length != 0) FormatWideV({text_.data() + start, length + 1}, format, arguments);
  return *this;
}

TextBuilder& TextBuilder::Fail(EFI_STATUS failure) {
  if (outcome_) outcome_ = failure;
  return *this;
}

Result<String> TextBuilder::Finish() {
  TRY(outcome_);
  return std::move(text_);
}

}  // namespace lumvo::inline base
