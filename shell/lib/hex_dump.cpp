// The one hexadecimal dump.
#include "shell/lib/hex_dump.h"

#include "shell/lib/break.h"
#include "shell/lib/streams.h"

namespace lumvo::shell::inline lib {
namespace {

constexpr size_t kBytesPerLine = 16;
constexpr size_t kCharactersPerByte = 3;

Bytes LineAt(Bytes bytes, size_t start) { return bytes.subspan(start, std::min(kBytesPerLine, bytes.size() - start)); }

}  // namespace

void AppendHexDump(TextBuilder& text, size_t indent, size_t offset, Bytes bytes, char highest_shown) {
  for (size_t start = 0; start < bytes.size(); start += kBytesPerLine) {
    char pairs[kBytesPerLine * kCharactersPerByte + 1] = {};
    char characters[kBytesPerLine + 1] = {};
    size_t index = 0;
    for (const uint8_t byte : LineAt(bytes, start)) {
      const char separator = index + 1 == kBytesPerLine / 2 ? '-' : ' ';
      FormatAscii(std::span(pairs).subspan(index * kCharactersPerByte), "%02X%c", byte, separator);
      characters[index++] = byte < ' ' || byte > highest_shown ? '.' : static_cast<char>(byte);
    }
    text.AppendFormat(u"%*a%08X: %-48a *%a*\r\n", indent, "", offset + start, pairs, characters);
  }
}

void PrintHexDump(size_t indent, size_t offset, Bytes bytes) {
  for (size_t start = 0; start < bytes.size() && !IsBreakRequested(); start += kBytesPerLine) {
    TextBuilder line;
    AppendHexDump(line, indent, offset + start, LineAt(bytes, start));
    Ignore(WriteToStdOut(line.View()));
  }
}

}  // namespace lumvo::shell::inline lib
