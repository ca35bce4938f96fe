// Files as the system table's consoles, so that redirection also reaches programs that know nothing of the shell. Each
// is the console from its making to its end, and does not own its file.
#pragma once

#include "base/services/adapter.h"
#include "base/services/event.h"
#include "shell/core/console/console_swap.h"
#include "shell/lib/screen.h"
#include "shell/lib/streams.h"

namespace lumvo::shell::core {

class FileTextOut : public Implements<FileTextOut, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "SHTO"_signature;

  // The two fields are the system table's.
  FileTextOut(SHELL_FILE_HANDLE file, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*& console_field, EFI_HANDLE& handle_field);
  Result<void> Begin() { return swap_.Begin(Interface()); }

  Result<void> OutputString(Text text) { return file_.Write(BytesOf(text)); }

  // Output is laid out as for the screen.
  Result<void> QueryMode(size_t mode, size_t* columns, size_t* rows) {
    return replaced_.QueryMode(&replaced_, mode, columns, rows);
  }

 private:
  BorrowedFile file_;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& replaced_;
  SIMPLE_TEXT_OUTPUT_MODE mode_;
  ConsoleSwap<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL> swap_;
};

// A key for each character of a UCS-2 file. It always looks ready, and at the file's end answers EFI_NOT_READY.
class FileTextIn : public Implements<FileTextIn, EFI_SIMPLE_TEXT_INPUT_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "SHTI"_signature;

  explicit FileTextIn(SHELL_FILE_HANDLE file);
  Result<void> Begin();

  Result<void> ReadKeyStroke(EFI_INPUT_KEY& key);

  static bool IsConsoleInput();

 private:
  Result<CHAR16> NextCharacter();
  void BecomeReady() { ready_.Signal(); }

  BorrowedFile file_;
  std::optional<String> whole_text_;  // Of a file without a position, which can only be read all at once.
  size_t keys_read_ = 0;
  Event ready_;
  ConsoleSwap<EFI_SIMPLE_TEXT_INPUT_PROTOCOL> swap_{SystemTable().ConIn, SystemTable().ConsoleInHandle};
};

}  // namespace lumvo::shell::core
