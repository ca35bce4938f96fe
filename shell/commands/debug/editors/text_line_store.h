// The text editor's lines, whatever the file's encoding: reading them from a file's bytes and writing them back with
// their line ends, the cursor and its keys, editing, and searching. Nothing here draws.
#pragma once

#include "base/containers/buffer.h"
#include "base/text/string.h"
#include "shell/commands/debug/editors/frame.h"

namespace lumvo::shell::commands::debug::editors {

// How a line ended in the file.
enum class LineEnd : uint8_t { kNone, kLf, kCr, kCrLf, kLfCr };

enum class TextEncoding : uint8_t { kAscii = 1, kUnicode = 2 };

struct EditorTextLine {
  String text;  // May hold NUL characters; its size counts.
  LineEnd end = LineEnd::kNone;

  Result<EditorTextLine> Clone() const { return EditorTextLine{TRY(text.Clone()), end}; }
};

// A place in the text, both counted from 1.
struct TextPlace {
  size_t line;
  size_t column;

  bool operator==(const TextPlace&) const = default;
};

// What a key did to the text, and so what must be drawn again or said.
enum class TextChange : uint8_t { kNone, kLine, kAll, kReadOnly, kUnknownKey };

// The lines of a file, the cursor in them and the window over them: the editor's state, without the screen.
class TextLineStore {
 public:
  // No lines at all, until one is loaded.
  TextLineStore() = default;

  // One empty line.
  static Result<TextLineStore> Empty();

  // A text of UCS-2 characters starts with the byte-order mark, and has an even size (EFI_LOAD_ERROR otherwise);
  // any other is one character a byte.
  static Result<TextLineStore> Decode(Bytes file);

  // The bytes of the file: each line but the last with its line end, in the store's encoding.
  Result<Buffer> Encode() const;

  TextEncoding Encoding() const { return encoding_; }
  void SetEncoding(TextEncoding encoding) { encoding_ = encoding; }

  size_t LineCount() const { return lines_.size(); }
  const EditorTextLine& Line(size_t number) const { return lines_[number - 1]; }
  Text LineText(size_t number) const { return Line(number).text.View(); }
  size_t LineSize(size_t number) const { return Line(number).text.size(); }

  // Each takes a place within the text: a column up to one after the line's last character.
  Result<void> Insert(TextPlace place, CHAR16 c);
  void Overwrite(TextPlace place, CHAR16 c);
  void DeleteCharInLine(TextPlace place);
  // The next line is joined onto this one, by sizes.
  Result<void> AppendTextLine(size_t line);
  // The part from the column on becomes a new line after this one.
  Result<void> Split(TextPlace place);

  // Takes the line out; the store keeps at least one line.
  Result<EditorTextLine> Cut(size_t line);
  Result<void> InsertLine(size_t before, EditorTextLine line);

  // The first match at or after the place, within its line and then the lines after; no wrap.
  std::optional<TextPlace> Find(TextPlace from, Text needle) const;

  // Replaces the characters at the place.
  Result<void> Replace(TextPlace place, size_t count, Text replacement);

  // Replaces each match from the place to the end, going on after each inserted replacement; gives the count.
  Result<size_t> ReplaceAll(TextPlace from, Text needle, Text replacement);

  // The name that it is loaded from and saved to; one that the editors cannot take is EFI_INVALID_PARAMETER.
  Text FileName() const { return name_; }
  Result<void> SetTextFileName(Text name);

  bool modified = false;
  bool read_only = false;
  bool insert_mode = true;

  // The cursor, and the window of the text on a screen of this size.
  void SetScreen(size_t columns, size_t rows);
  size_t Row() const { return rows_.file; }
  size_t Column() const { return columns_.file; }
  const RowWindow& Rows() const { return rows_; }
  const ColumnWindow& Columns() const { return columns_; }
  void MoveTextCursorTo(size_t row, size_t column);
  void CursorLeft();
  void CursorRight();

  // A key that is neither a command nor a function key: moving, typing and deleting.
  Result<TextChange> HandleTextKey(const EFI_INPUT_KEY& key);

  // From the cursor and this many characters on; moves the cursor onto the match.
  bool SearchTextBuffer(Text needle, size_t offset);

 private:
  String& TextOf(size_t line) { return lines_[line - 1].text; }
  size_t RowSize() const { return LineSize(Row()); }
  void MoveVertically(size_t row);
  Result<TextChange> TypeCharacter(CHAR16 c);
  Result<TextChange> Backspace();
  Result<TextChange> Delete();

  Vector<EditorTextLine> lines_;
  TextEncoding encoding_ = TextEncoding::kAscii;
  String name_;
  RowWindow rows_;
  ColumnWindow columns_;
  size_t screen_columns_ = 80;
  size_t screen_rows_ = 25;
};

}  // namespace lumvo::shell::commands::debug::editors
