// Texts as formats.
#include "base/hii/text_table.h"

namespace lumvo::inline base {

Result<String> FormatMessageV(TextId message, FormatArguments arguments) {
  const String format = TRY(message.Fetch());
  return TextBuilder().AppendFormatV(format, arguments).Finish();
}

}  // namespace lumvo::inline base
