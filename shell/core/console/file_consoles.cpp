// The text protocols on top of files.
#include "shell/core/console/file_consoles.h"

#include "shell/lib/text_file.h"

namespace lumvo::shell::core {
namespace {

constexpr auto kNothingToDo = Answer<EFI_SUCCESS>;

constexpr EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL kTextOut{
    .Reset = kNothingToDo,
    .OutputString = Method<&FileTextOut::OutputString>,
    .TestString = kNothingToDo,
    .QueryMode = Method<&FileTextOut::QueryMode>,
    .SetMode = kUnsupported,
    .SetAttribute = kNothingToDo,
    .ClearScreen = kNothingToDo,
    .SetCursorPosition = kNothingToDo,
    .EnableCursor = kNothingToDo,
};

constexpr EFI_SIMPLE_TEXT_INPUT_PROTOCOL kTextIn{
    .Reset = kNothingToDo,
    .ReadKeyStroke = Method<&FileTextIn::ReadKeyStroke>,
};

}  // namespace

FileTextOut::FileTextOut(SHELL_FILE_HANDLE file, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*& console_field,
                         EFI_HANDLE& handle_field)
    : Implements(kTextOut),
      file_(file),
      replaced_(console_field == nullptr ? ConOut() : *console_field),
      mode_(*replaced_.Mode),
      swap_(console_field, handle_field) {
  Interface()->Mode = &mode_;
}

FileTextIn::FileTextIn(SHELL_FILE_HANDLE file) : Implements(kTextIn), file_(file) {}

Result<void> FileTextIn::Begin() {
  if (!file_.Position()) whole_text_ = TRY(ReadText(file_));
  ready_ = TRY(Event::Create(EVT_NOTIFY_WAIT, TPL_NOTIFY, Notify::Of<&FileTextIn::BecomeReady>(*this)));
  Interface()->WaitForKey = ready_.Get();
  return swap_.Begin(Interface());
}

Result<CHAR16> FileTextIn::NextCharacter() {
  if (whole_text_) {
    if (keys_read_ == whole_text_->size()) return EFI_NOT_READY;
    return (*whole_text_)[keys_read_];
  }
  CHAR16 character = 0;
  if (TRY(file_.Read(MutableBytesOf(character))) < sizeof(character)) return EFI_NOT_READY;
  return character;
}

Result<void> FileTextIn::ReadKeyStroke(EFI_INPUT_KEY& key) {
  CHAR16 character = TRY(NextCharacter());
  if (keys_read_++ == 0 && character == kUnicodeMark) return ReadKeyStroke(key);
  key = {SCAN_NULL, character};
  return {};
}

bool FileTextIn::IsConsoleInput() { return ConIn().ReadKeyStroke == kTextIn.ReadKeyStroke; }

}  // namespace lumvo::shell::core
