// The text editor's lines.
#include "shell/commands/debug/editors/text_line_store.h"

namespace lumvo::shell::commands::debug::editors {
namespace {

// Turns a file's bytes into lines with Decode, edits them through a cursor, and builds bytes again
// with Encode. HandleTextKey is the way in for keys: it moves the cursor or passes on to typing,
// splitting and joining, and its result says how much of the text changed. Lines and columns count
// from 1, while the vector and the strings count from 0, hence the many "- 1". The editing
// primitives do not set the modified flag; the key handlers do, once the edit has succeeded. Key
// handling looks up the cursor's line, so a store needs Empty or Decode first.
constexpr uint16_t kByteOrderMark = 0xFEFF;
constexpr CHAR16 kLineFeed = 0x0A;
constexpr CHAR16 kCarriageReturn = 0x0D;

// The characters of the file, widened; the file must outlive this.
class FileCharacters {
 public:
  FileCharacters(Bytes bytes, bool wide) : bytes_(bytes), wide_(wide) {}

  size_t size() const { return wide_ ? bytes_.size() / 2 : bytes_.size(); }
  CHAR16 operator[](size_t index) const {
    // Wide characters are stored low byte first: the bytes 41 00 give 0x0041.
    return wide_ ? static_cast<CHAR16>(bytes_[2 * index] | bytes_[2 * index + 1] << 8) : bytes_[index];
  }

 private:
  Bytes bytes_;
  bool wide_;
};

Result<String> CharactersOf(const FileCharacters& characters, size_t start, size_t end) {
  String text;
  TRY(text.Resize(end - start));
  for (size_t i = start; i < end; ++i) text[i - start] = characters[i];
  return text;
}

// The characters that end a line of this kind.
Text EndingOf(LineEnd end) {
  switch (end) {
    case LineEnd::kLf: return u"\n";
    case LineEnd::kCr: return u"\r";
    case LineEnd::kLfCr: return u"\n\r";
    // Stands for CRLF, and for a line without an end; Encode replaces kNone before it calls this.
    default: return u"\r\n";
  }
}

// Into a buffer that has room.
void AppendCharacters(Buffer& bytes, size_t& size, Text text, TextEncoding encoding) {
  for (const CHAR16 c : text) {
    bytes[size++] = static_cast<uint8_t>(c);
    if (encoding == TextEncoding::kUnicode) bytes[size++] = static_cast<uint8_t>(c >> 8);
  }
}

}  // namespace

Result<TextLineStore> TextLineStore::Empty() {
  TextLineStore document;
  TRY(document.lines_.Append({}));
  return document;
}

Result<TextLineStore> TextLineStore::Decode(Bytes file) {
  TextLineStore document;
  // The bytes FF FE give 0xFF | 0xFE00, which is 0xFEFF. The size is tested first, so a file of
  // one byte or none is never indexed here.
  const bool wide = file.size() >= 2 && (file[0] | file[1] << 8) == kByteOrderMark;
  if (wide && file.size() % 2 != 0) return EFI_LOAD_ERROR;
  if (wide) {
    document.encoding_ = TextEncoding::kUnicode;
    // The mark is not kept as text; Encode writes it again because the encoding is kUnicode.
    file = file.subspan(2);
  }
  const FileCharacters characters(file, wide);
  size_t start = 0;
  const size_t size = characters.size();
  // Room for a line at each line end, so that the lines are not moved while they are read.
  size_t ends = 1;
  // A two-character end counts twice, so this can only be too high: "a\r\nb" gives 3 for its two
  // lines.
  for (size_t i = 0; i < size; ++i) ends += characters[i] == kLineFeed || characters[i] == kCarriageReturn;
  TRY(document.lines_.Reserve(ends + 1));
  while (start < size) {
    size_t end = start;
    while (end < size && characters[end] != kLineFeed && characters[end] != kCarriageReturn) ++end;
    EditorTextLine line{TRY(CharactersOf(characters, start, end))};
    size_t next = end;
    if (end < size) {
      const CHAR16 first = characters[end];
      // NUL stands in after the last character; it is neither CR nor LF, so an end there counts as
      // a single one.
      const CHAR16 second = end + 1 < size ? characters[end + 1] : u'\0';
      if (first == kCarriageReturn) {
        line.end = second == kLineFeed ? LineEnd::kCrLf : LineEnd::kCr;
      } else {
        line.end = second == kCarriageReturn ? LineEnd::kLfCr : LineEnd::kLf;
      }
      // A pair is taken as one end, from left to right: "\r\r\n" is a kCr and then a kCrLf, two
      // lines and not three.
      next = end + (line.end == LineEnd::kCrLf || line.end == LineEnd::kLfCr ? 2 : 1);
    }
    TRY(document.lines_.Append(std::move(line)));
    start = next;
  }
  // A line end as the last thing in the file begins one more, empty line.
  if (document.lines_.empty() || document.lines_.back().end != LineEnd::kNone) TRY(document.lines_.Append({}));
  return document;
}

Result<Buffer> TextLineStore::Encode() const {
  const size_t unit = encoding_ == TextEncoding::kUnicode ? 2 : 1;
  // An upper bound: one unit for the byte-order mark, and for each line its characters and the two
  // that the longest end takes. Truncate later cuts off what was not used.
  size_t total = unit;
  for (const EditorTextLine& line : lines_) total += (line.text.size() + 2) * unit;
  Buffer bytes = TRY(Buffer::OfSize(total));
  size_t size = 0;
  if (encoding_ == TextEncoding::kUnicode) AppendCharacters(bytes, size, Text(u"\uFEFF"), encoding_);
  // A line that had no end takes that of the line before it.
  LineEnd end = LineEnd::kCrLf;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const EditorTextLine& line = lines_[i];
    AppendCharacters(bytes, size, line.text.View(), encoding_);
    if (line.end != LineEnd::kNone) end = line.end;
    // The last line is written without an end, even if it holds one. The empty line that Decode
    // adds after a final line end is what brings that end back: "a\n" is read as "a" and "", and
    // written as "a\n".
    if (i + 1 < lines_.size()) AppendCharacters(bytes, size, EndingOf(end), encoding_);
  }
  bytes.Truncate(size);
  return bytes;
}

Result<void> TextLineStore::Insert(TextPlace place, CHAR16 c) {
  return TextOf(place.line).Insert(place.column - 1, Text(&c, 1));
}

void TextLineStore::Overwrite(TextPlace place, CHAR16 c) { TextOf(place.line)[place.column - 1] = c; }

void TextLineStore::DeleteCharInLine(TextPlace place) { TextOf(place.line).Erase(place.column - 1, 1); }

Result<void> TextLineStore::AppendTextLine(size_t line) {
  // There must be a next line. The joined line takes that line's end, since its own disappears at
  // the join: "ab" with CRLF and "cd" with LF become "abcd" with LF. Both text and end are taken
  // before the Erase removes their source.
  TRY(TextOf(line).Append(LineText(line + 1)));
  lines_[line - 1].end = lines_[line].end;
  lines_.Erase(line);
  return {};
}

Result<void> TextLineStore::Split(TextPlace place) {
  String& text = TextOf(place.line);
  // The tail is copied and inserted before the original is cut, so a failure on the way does not
  // lose it. "abcd" split at column 3 gives "ab" and "cd"; the first part keeps the old line's
  // end.
  EditorTextLine rest{TRY(String::From(text.View().substr(place.column - 1)))};
  // The new line has no end of its own, and so is written with the one before it.
  TRY(lines_.Insert(place.line, std::move(rest)));
  // The line is looked up again because the insertion may have moved the lines, which would leave
  // the earlier reference dangling.
  TextOf(place.line).Truncate(place.column - 1);
  return {};
}

Result<EditorTextLine> TextLineStore::Cut(size_t line) {
  // Taking the last line leaves an empty one in its place. It is added before the line is taken,
  // so running out of memory leaves the text as it was.
  if (line == lines_.size()) TRY(lines_.Append({}));
  EditorTextLine cut = std::move(lines_[line - 1]);
  lines_.Erase(line - 1);
  return cut;
}

Result<void> TextLineStore::InsertLine(size_t before, EditorTextLine line) {
  // One more than the line count is allowed here, and puts the line at the end.
  return lines_.Insert(before - 1, std::move(line));
}

std::optional<TextPlace> TextLineStore::Find(TextPlace from, Text needle) const {
  // An empty needle would match everywhere, and ReplaceAll would then never come to an end.
  if (needle.empty()) return {};
  for (size_t line = from.line; line <= lines_.size(); ++line) {
    const Text text = LineText(line);
    // Only the first line starts at the given column; a column past its end is brought back to the
    // end. A match lies within one line, never across a line end.
    const size_t start = line == from.line ? std::min(from.column - 1, text.size()) : 0;
    if (const size_t found = text.find(needle, start); found != Text::npos) return TextPlace{line, found + 1};
  }
  return {};
}

Result<void> TextLineStore::Replace(TextPlace place, size_t count, Text replacement) {
  String& text = TextOf(place.line);
  // The new text is complete before the old is replaced, so a failure changes nothing. A count
  // that runs past the line stops at its end. "abcd" at column 2, with count 2 and "X", becomes
  // "aXd".
  String replaced = TRY(String::Join({text.View().substr(0, place.column - 1), replacement,
                                      text.View().substr(std::min(text.size(), place.column - 1 + count))}));
  text = std::move(replaced);
  return {};
}

Result<size_t> TextLineStore::ReplaceAll(TextPlace from, Text needle, Text replacement) {
  size_t count = 0;
  for (std::optional<TextPlace> found = Find(from, needle); found; found = Find(from, needle)) {
    TRY(Replace(*found, needle.size(), replacement));
    ++count;
    // Going on behind the inserted text keeps a replacement that contains the needle from being
    // matched again: "a" to "aa" turns "aba" into "aabaa" with a count of 2. If a later step
    // fails, the earlier replacements stay.
    from = {found->line, found->column + replacement.size()};
  }
  return count;
}

Result<void> TextLineStore::SetTextFileName(Text name) {
  if (!IsValidEditorFileName(name)) return EFI_INVALID_PARAMETER;
  return name_.Assign(name);
}

// The cursor.

void TextLineStore::SetScreen(size_t columns, size_t rows) {
  screen_columns_ = columns;
  screen_rows_ = rows;
}

// The place is not checked against the text; the callers here keep it within the lines and at most
// one column after the last character.
void TextLineStore::MoveTextCursorTo(size_t row, size_t column) {
  rows_.MoveTo(row, screen_rows_);
  columns_.MoveTo(column, screen_columns_);
}

void TextLineStore::CursorLeft() {
  if (Column() > 1) {
    MoveTextCursorTo(Row(), Column() - 1);
  } else if (Row() > 1) {
    MoveTextCursorTo(Row() - 1, LineSize(Row() - 1) + 1);
  }
}

void TextLineStore::CursorRight() {
  if (Column() <= RowSize()) {
    MoveTextCursorTo(Row(), Column() + 1);
  } else if (Row() < LineCount()) {
    MoveTextCursorTo(Row() + 1, 1);
  }
}

// The column is cut to the new line and not remembered: from column 10, passing over a line of 3
// characters leaves it at 4.
void TextLineStore::MoveVertically(size_t row) { MoveTextCursorTo(row, std::min(Column(), LineSize(row) + 1)); }

bool TextLineStore::SearchTextBuffer(Text needle, size_t offset) {
  // An offset of 0 can find a match right at the cursor, while 1 passes over it to the next.
  // Without a match the cursor stays.
  const std::optional<TextPlace> found = Find({Row(), Column() + offset}, needle);
  if (!found) return false;
  MoveTextCursorTo(found->line, found->column);
  return true;
}

// The keys.

Result<TextChange> TextLineStore::HandleTextKey(const EFI_INPUT_KEY& key) {
  const size_t page = screen_rows_ - 2;
  switch (key.ScanCode) {
    // No scan code means that the key carries a character, which the second switch handles.
    case SCAN_NULL: break;
    case SCAN_UP:
      if (Row() > 1) MoveVertically(Row() - 1);
      return TextChange::kNone;
    case SCAN_DOWN:
      if (Row() < LineCount()) MoveVertically(Row() + 1);
      return TextChange::kNone;
    case SCAN_RIGHT: CursorRight(); return TextChange::kNone;
    case SCAN_LEFT: CursorLeft(); return TextChange::kNone;
    case SCAN_HOME: MoveTextCursorTo(Row(), 1); return TextChange::kNone;
    case SCAN_END: MoveTextCursorTo(Row(), RowSize() + 1); return TextChange::kNone;
    case SCAN_INSERT: insert_mode = !insert_mode; return TextChange::kNone;
    case SCAN_DELETE: return Delete();
    case SCAN_PAGE_UP: MoveVertically(Row() - std::min(page, Row() - 1)); return TextChange::kNone;
    case SCAN_PAGE_DOWN: MoveVertically(std::min(Row() + page, LineCount())); return TextChange::kNone;
    default: return TextChange::kUnknownKey;
  }
  // The moving keys have returned by now, so they work in a read-only text too. Delete is a scan
  // code and gets past this test, so it makes its own.
  if (read_only) return TextChange::kReadOnly;
  switch (key.UnicodeChar) {
    case CHAR_NULL:
    case CHAR_TAB: return TextChange::kNone;
    case CHAR_BACKSPACE: return Backspace();
    case CHAR_CARRIAGE_RETURN:
    case CHAR_LINEFEED:
      TRY(Split({Row(), std::min(Column(), RowSize() + 1)}));
      MoveTextCursorTo(Row() + 1, 1);
      modified = true;
      return TextChange::kAll;
    default:
      if (key.UnicodeChar < u' ' || key.UnicodeChar > 0x7F) return TextChange::kUnknownKey;
      return TypeCharacter(key.UnicodeChar);
  }
}

Result<TextChange> TextLineStore::TypeCharacter(CHAR16 c) {
  if (!insert_mode && Column() <= RowSize()) {
    Overwrite({Row(), Column()}, c);
  } else {
    TRY(Insert({Row(), Column()}, c));
  }
  // Must follow the edit: typing at the end of a line makes it longer, and only then does the
  // cursor stay in it instead of going to the next line.
  CursorRight();
  modified = true;
  return TextChange::kLine;
}

Result<TextChange> TextLineStore::Backspace() {
  if (Column() == 1) {
    if (Row() == 1) return TextChange::kNone;
    const size_t previous = Row() - 1;
    // The joint is where the previous line ends now, so it must be worked out before the join
    // makes that line longer: after "abc" the cursor goes to column 4.
    MoveTextCursorTo(previous, LineSize(previous) + 1);
    TRY(AppendTextLine(previous));
    modified = true;
    return TextChange::kAll;
  }
  DeleteCharInLine({Row(), Column() - 1});
  CursorLeft();
  modified = true;
  return TextChange::kLine;
}

Result<TextChange> TextLineStore::Delete() {
  if (read_only) return TextChange::kReadOnly;
  if (Column() <= RowSize()) {
    DeleteCharInLine({Row(), Column()});
    modified = true;
    return TextChange::kLine;
  }
  if (Row() == LineCount()) return TextChange::kNone;
  // Behind the last character, the next line is drawn up and the cursor stays where it is.
  TRY(AppendTextLine(Row()));
  modified = true;
  return TextChange::kAll;
}

}  // namespace lumvo::shell::commands::debug::editors
