// Reads text files whole.
#include "shell/lib/text_file.h"

namespace lumvo::shell::inline lib {
namespace {

// Gathers the file in a growing buffer until a read gives nothing, then decodes it as a whole by
// its first two bytes.
Result<Buffer> ReadToEnd(const File& file) {
  constexpr size_t kReadSize = 4096;
  const bool has_position = file.Position().has_value();
  Buffer contents;
  for (size_t room = kReadSize;;) {
    const size_t used = contents.size();
    TRY(contents.Resize(used + room));
    size_t size = room;
    const EFI_STATUS status = file.Get()->Read(file.Get(), &size, &contents[used]);
    contents.Truncate(EFI_ERROR(status) ? used : used + size);
    // Nothing was kept from this read, so it is repeated with the size asked for; a size no larger
    // ends in the error instead of looping.
    if (status == EFI_BUFFER_TOO_SMALL && size > room) {
      room = size;
      continue;
    }
    TRY(status);
    if (size == 0 || !has_position) return contents;
  }
}

}  // namespace

Result<String> ReadText(const File& file) {
  const Buffer contents = TRY(ReadToEnd(file));
  if (!StartsWithMark(contents)) return Widen(AsAscii(contents));
  // The division drops an odd last byte: 7 bytes give 3 units, and 2 characters behind the mark.
  return String::From(
      WithoutMark({reinterpret_cast<const CHAR16*>(contents.data()), contents.size() / sizeof(CHAR16)}));
}

Text ReadTextLine(Text& rest) {
  const Text line = TakeField(rest, u'\n');
  return TrimEnd(BoundedText(line.data(), line.size()), u"\r");
}

}  // namespace lumvo::shell::inline lib
