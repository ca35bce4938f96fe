// The editors of strings and passwords.
#include "setup/presenter/colors.h"
#include "setup/presenter/dialog.h"
#include "setup/presenter/editors.h"
#include "setup/presenter/texts.h"
#include "setup/presenter/values.h"

namespace lumvo::setup::presenter {
namespace {

constexpr int kBoxLines = 4;
constexpr int kBoxRows = kBoxLines + 2;
constexpr int kFieldLine = 3;

struct LengthLimits {
  static LengthLimits Of(Opcode opcode) {
    if (opcode.code() == EFI_IFR_PASSWORD_OP) {
      return {opcode.As<EFI_IFR_PASSWORD>().MinSize, opcode.As<EFI_IFR_PASSWORD>().MaxSize};
    }
    return {opcode.As<EFI_IFR_STRING>().MinSize, opcode.As<EFI_IFR_STRING>().MaxSize};
  }

  size_t minimum;
  size_t maximum;
};

// A text that never moves in memory and is wiped when it goes, since it may be a password.
class TypedText {
 public:
  static Result<TypedText> Create(size_t capacity, Text text = {}) {
    TypedText typed;
    typed.characters_ = TRY(Vector<CHAR16>::OfSize(capacity + 1));
    typed.length_ = text.copy(typed.characters_.data(), capacity);
    return typed;
  }

  TypedText(TypedText&&) = default;
  ~TypedText() { MemoryZero(MutableBytesOf(characters_)); }

  TerminatedText View() const { return {characters_.data(), length_}; }

  bool Insert(size_t position, CHAR16 character) {
    if (length_ + 1 == characters_.size()) return false;
    std::copy_backward(&characters_[position], &characters_[length_], &characters_[length_ + 1]);
    characters_[position] = character;
    ++length_;
    return true;
  }

  void Erase(size_t position) {
    if (position == length_) return;
    std::copy(&characters_[position + 1], characters_.end(), &characters_[position]);
    --length_;
  }

 private:
  TypedText() = default;

  Vector<CHAR16> characters_;  // Zero behind the text.
  size_t length_ = 0;
};

// Gives the field.
ScreenArea DrawInputBox(const Layout& layout, Text prompt, size_t capacity) {
  const int width = std::max(MeasureDisplayWidth(prompt), static_cast<int>(capacity));
  const int first_row = layout.menu_top() + (layout.menu_bottom() - kBoxRows - layout.menu_top()) / 2;
  const ScreenArea box = DialogBox(layout.area, width, first_row, kBoxLines);
  DrawDialogLines(layout.area, box, {{}, prompt, u" ", {}});
  return {box.left + 1, box.right - 1, box.top + kFieldLine, box.top + kFieldLine + 1};
}

// Of a text that is too wide, the end is shown, unless the cursor is in front of that.
void DrawField(ScreenArea field, Text text, size_t cursor, bool hidden) {
  const auto width = static_cast<size_t>(field.width());
  const size_t first = std::min(cursor, text.size() - std::min(text.size(), width));
  const Text shown = ClipToWidth(text.substr(first, width), field.width());
  const ScreenPoint start{field.left, field.top};
  SetTextColor(kMenuColor);
  const ScreenPoint end = hidden ? PutCharAt(start, u'*', static_cast<int>(shown.size())) : PutStringAt(start, shown);
  SetTextColor(kHighlightColor);
  PutBlanksAt(end, field.right - end.column);
  MoveCursorTo(start.Right(static_cast<int>(cursor - first)));
}

void ApplyKey(EFI_INPUT_KEY key, TypedText& text, size_t& cursor) {
  if (key.ScanCode == SCAN_LEFT) {
    if (cursor > 0) --cursor;
  } else if (key.ScanCode == SCAN_RIGHT) {
    if (cursor < text.View().size()) ++cursor;
  } else if (key.ScanCode == SCAN_DELETE) {
    text.Erase(cursor);
  } else if (key.UnicodeChar == CHAR_BACKSPACE) {
    if (cursor > 0) text.Erase(--cursor);
  } else if (key.UnicodeChar >= u' ') {
    if (text.Insert(cursor, key.UnicodeChar)) ++cursor;
  }
}

Result<TypedText> EditStringQuestion(const Edit& edit, TextId prompt, Text old_text = {}) {
  const LengthLimits limits = LengthLimits::Of(edit.opcode());
  TypedText text = TRY(TypedText::Create(limits.maximum, old_text));
  const SavedConsoleMode saved;
  const ScreenArea field = DrawInputBox(edit.layout, OwnText(prompt), limits.maximum);
  ShowCursor(true);
  for (size_t cursor = text.View().size();;) {
    DrawField(field, text.View(), cursor, edit.opcode().code() == EFI_IFR_PASSWORD_OP);
    const EFI_INPUT_KEY key = AwaitKey();
    if (key.ScanCode == SCAN_ESC) return EFI_DEVICE_ERROR;
    if (key.UnicodeChar == CHAR_CARRIAGE_RETURN) break;
    ApplyKey(key, text, cursor);
  }
  if (text.View().size() >= limits.minimum) return text;
  ShowCursor(false);
  ShowMessage(edit.layout.area, OwnText(kTooFewCharacters));
  return EFI_DEVICE_ERROR;
}

Result<void> ReturnText(const Edit& edit, TerminatedText text) {
  Buffer buffer = TRY(Buffer::OfSize(edit.statement.Value.BufferLength));
  DisplayResult& result = edit.result;
  result.Value.Value.string = TRY(StoreHiiString(edit.form.HiiHandle, result.Value.Value.string, text));
  CopyZeroExtended(buffer, BytesOf(text));
  ReturnBuffer(result, edit.statement, std::move(buffer));
  return {};
}

EFI_STATUS CheckPassword(const Edit& edit, const CHAR16* password) {
  if (edit.statement.CheckPassword == nullptr) return EFI_UNSUPPORTED;
  return edit.statement.CheckPassword(&edit.form, &edit.statement, password);
}

// Whether the user may go on to set a password.
Result<bool> VerifyOldPassword(const Edit& edit) {
  const EFI_STATUS without_password = CheckPassword(edit, u"");
  if (!EFI_ERROR(without_password)) return true;
  if (without_password == EFI_UNSUPPORTED) ShowMessage(edit.layout.area, OwnText(kPasswordUnsupported));
  if (without_password == EFI_UNSUPPORTED || without_password == EFI_NOT_AVAILABLE_YET) return false;

  const TypedText password = TRY(EditStringQuestion(edit, kTypeOldPassword));
  const EFI_STATUS verdict = CheckPassword(edit, password.View().CString());
  if (verdict != EFI_NOT_READY) return !EFI_ERROR(verdict);
  ShowMessage(edit.layout.area, OwnText(kIncorrectPassword));
  return EFI_NOT_READY;
}

Result<TypedText> AskForNewPassword(const Edit& edit) {
  TypedText password = TRY(EditStringQuestion(edit, kTypeNewPassword));
  const TypedText repeated = TRY(EditStringQuestion(edit, kConfirmNewPassword));
  if (password.View() != repeated.View()) return EFI_INVALID_PARAMETER;
  return password;
}

}  // namespace

Result<void> EditString(const Edit& edit) {
  const TypedText text = TRY(EditStringQuestion(edit, kTypeData, ValueAsText(edit.statement.Value)));
  return ReturnText(edit, text.View());
}

Result<void> EditPassword(const Edit& edit) {
  if (!TRY(VerifyOldPassword(edit))) return {};
  const auto password = AskForNewPassword(edit);
  if (password) return ReturnText(edit, password->View());
  Ignore(CheckPassword(edit, nullptr));
  if (password.error() == EFI_INVALID_PARAMETER) ShowMessage(edit.layout.area, OwnText(kPasswordsDiffer));
  return password.error();
}

}  // namespace lumvo::setup::presenter
