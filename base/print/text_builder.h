// Formatted text in pool memory.
#pragma once

#include "base/print/format.h"
#include "base/text/string.h"

namespace lumvo::inline base {

// Remembers a failed allocation and reports it once, at the end.
class TextBuilder {
 public:
  TextBuilder& Append(Text text);
  TextBuilder& Append(CHAR16 c, size_t count = 1);

  // Output of kTextLimit characters or more is EFI_BAD_BUFFER_SIZE. No argument may be this builder's own View.
  TextBuilder& AppendFormatV(Text format, FormatArguments arguments);

  template <class... Arguments>
  TextBuilder& AppendFormat(Format<Arguments...> format, const Arguments&... arguments) {
    return AppendFormatV(format.text, {arguments...});
  }

  // Takes on the failure of a piece that could not be made.
  TextBuilder& AppendResult(const Result<String>& piece) { return piece ? Append(*piece) : Fail(piece.error()); }
  TextBuilder& Fail(EFI_STATUS failure);

  // The text so far.
  TerminatedText View() const [[clang::lifetimebound]] { return text_.View(); }

  Result<String> Finish();

 private:
  String text_;
  Result<void> outcome_;
};

template <class... Arguments>
Result<String> FormatText(Format<Arguments...> format, const Arguments&... arguments) {
  return TextBuilder().AppendFormatV(format.text, {arguments...}).Finish();
}

}  // namespace lumvo::inline base
