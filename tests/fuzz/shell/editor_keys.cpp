// A text for the text editor, then keys: the editing, cursor and menu steps that need no screen. Whatever the keys, the
// cursor stays within the text and its window on the screen, and the text comes back from its own bytes.
#include "shell/commands/debug/editors/text_line_store.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/hosted/machine.h"

using namespace lumvo;
using namespace lumvo::shell::commands::debug::editors;

namespace {

constexpr size_t kColumns = 20;
constexpr size_t kRows = 8;

// Keys by byte: the scan codes of moving and deleting, the commands of the menu, and characters.
constexpr uint16_t kScanCodes[] = {SCAN_UP,  SCAN_DOWN,   SCAN_RIGHT,  SCAN_LEFT,    SCAN_HOME,
                                   SCAN_END, SCAN_INSERT, SCAN_DELETE, SCAN_PAGE_UP, SCAN_PAGE_DOWN};
enum Command : uint8_t { kCut = 0xF0, kPaste, kReplaceAll, kFileType, kReadOnly, kSearch };

void Check(const TextLineStore& store) {
  tests::Require(store.LineCount() >= 1);
  tests::Require(store.Row() >= 1 && store.Row() <= store.LineCount());
  tests::Require(store.Column() >= 1 && store.Column() <= store.LineSize(store.Row()) + 1);
  tests::Require(store.Rows().display >= 2 && store.Rows().display <= kRows - 1);
  tests::Require(store.Rows().first + store.Rows().display - 2 == store.Row());
  tests::Require(store.Columns().display >= 1 && store.Columns().display <= kColumns);
  tests::Require(store.Columns().first + store.Columns().display - 1 == store.Column());
}

// Bytes that decode to other lines: a mark the text only seems to start with, characters that one byte cannot hold,
// or line ends of different kinds, which can run together (CR, then an empty line ended by LF).
bool RoundTrips(const TextLineStore& store, Bytes bytes) {
  std::optional<LineEnd> kind;
  for (size_t line = 1; line <= store.LineCount(); ++line) {
    const LineEnd end = store.Line(line).end;
    if (end != LineEnd::kNone && kind.value_or(end) != end) return false;
    if (end != LineEnd::kNone) kind = end;
  }
  if (store.Encoding() == TextEncoding::kUnicode) return true;
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return false;
  for (size_t line = 1; line <= store.LineCount(); ++line) {
    for (const CHAR16 c : store.LineText(line)) {
      if (c > 0xFF) return false;
    }
  }
  return true;
}

void CheckBytes(const TextLineStore& store) {
  const Result<Buffer> bytes = store.Encode();
  if (!bytes || !RoundTrips(store, *bytes)) return;
  const Result<TextLineStore> again = TextLineStore::Decode(*bytes);
  tests::Require(again.has_value() && again->LineCount() == store.LineCount());
  for (size_t line = 1; line <= store.LineCount(); ++line)
    tests::Require(again->LineText(line) == store.LineText(line));
}

}  // namespace

FUZZ(input) {
  static tests::Machine& machine = *new tests::Machine({.console = false});
  static_cast<void>(machine);
  if (input.empty()) return;
  const size_t text_size = std::min<size_t>(input[0], input.size() - 1);
  Result<TextLineStore> decoded = TextLineStore::Decode(input.subspan(1, text_size));
  if (!decoded) return;
  TextLineStore store = std::move(*decoded);
  store.SetScreen(kColumns, kRows);
  std::optional<EditorTextLine> clipboard;
  // Each replacement holds what it replaces, so the text doubles: a few keep it small.
  size_t replacements_left = 3;
  for (const uint8_t byte : input.subspan(1 + text_size)) {
    switch (byte) {
      case kCut:
        if (Result<EditorTextLine> cut = store.Cut(store.Row()); cut) clipboard = std::move(*cut);
        store.MoveTextCursorTo(store.Row(), 1);
        break;
      case kPaste:
        if (clipboard) {
          if (Result<EditorTextLine> copy = clipboard->Clone(); copy)
            Ignore(store.InsertLine(store.Row(), std::move(*copy)));
        }
        store.MoveTextCursorTo(store.Row(), 1);
        break;
      case kReplaceAll:
        if (replacements_left == 0) break;
        --replacements_left;
        Ignore(store.ReplaceAll({store.Row(), store.Column()}, u"a", u"aa"));
        break;
      case kFileType:
        store.SetEncoding(store.Encoding() == TextEncoding::kAscii ? TextEncoding::kUnicode : TextEncoding::kAscii);
        break;
      case kReadOnly: store.read_only = !store.read_only; break;
      case kSearch: store.SearchTextBuffer(u"a", 1); break;
      default: {
        EFI_INPUT_KEY key{};
        if (byte < std::size(kScanCodes)) {
          key.ScanCode = kScanCodes[byte];
        } else {
          key.UnicodeChar = byte;
        }
        Ignore(store.HandleTextKey(key));
      }
    }
    Check(store);
  }
  CheckBytes(store);
}
