// The text editor's lines, whatever the file's encoding: reading them from a file's bytes and writing them back with
// their line ends, editing, and searching. Nothing here draws.
#pragma once

#include "base/containers/buffer.h"
#include "base/text/string.h"

namespace lumvo::shell::commands::debug::editors {

// How a line ended in the file.
enum class LineEnd : uint8_t { kNone, kLf, kCr, kCrLf, kLfCr };

enum class TextEncoding : uint8_t { kAscii = 1, kUnicode = 2 };

struct TextLine {
  String text;  // May hold NUL characters; its size counts.
  LineEnd end = LineEnd::kNone;

  Result<TextLine> Clone() const { return TextLine{TRY(text.Clone()), end}; }
};

// A place in the text, both counted from 1.
struct TextPlace {
  size_t line;
  size_t column;

  bool operator==(const TextPlace&) const = default;
};

class TextDocument {
 public:
  // No lines at all, until one is loaded.
  TextDocument() = default;

  // One empty line.
  static Result<TextDocument> Empty();

  // A text of UCS-2 characters starts with the byte-order mark, and has an even size (EFI_LOAD_ERROR otherwise);
  // any other is one character a byte.
  static Result<TextDocument> Decode(Bytes file);

  // The bytes of the file: each line but the last with its line end, in the document's encoding.
  Result<Buffer> Encode() const;

  TextEncoding Encoding() const { return encoding_; }
  void SetEncoding(TextEncoding encoding) { encoding_ = encoding; }

  size_t LineCount() const { return lines_.size(); }
  const TextLine& Line(size_t number) const { return lines_[number - 1]; }
  Text LineText(size_t number) const { return Line(number).text.View(); }
  size_t LineSize(size_t number) const { return Line(number).text.size(); }

  // Each takes a place within the text: a column up to one after the line's last character.
  Result<void> Insert(TextPlace place, CHAR16 c);
  void Overwrite(TextPlace place, CHAR16 c);
  void Erase(TextPlace place, size_t count = 1);
  // The next line is joined onto this one, by sizes.
  Result<void> JoinWithNext(size_t line);
  // The part from the column on becomes a new line after this one.
  Result<void> Split(TextPlace place);

  // Takes the line out; the document keeps at least one line.
  Result<TextLine> Cut(size_t line);
  Result<void> InsertLine(size_t before, TextLine line);

  // The first match at or after the place, within its line and then the lines after; no wrap.
  std::optional<TextPlace> Find(TextPlace from, Text needle) const;

  // Replaces the characters at the place.
  Result<void> Replace(TextPlace place, size_t count, Text replacement);

  // Replaces each match from the place to the end, going on after each inserted replacement; gives the count.
  Result<size_t> ReplaceAll(TextPlace from, Text needle, Text replacement);

 private:
  String& TextOf(size_t line) { return lines_[line - 1].text; }

  Vector<TextLine> lines_;
  TextEncoding encoding_ = TextEncoding::kAscii;
};

}  // namespace lumvo::shell::commands::debug::editors
