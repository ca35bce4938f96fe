// The keyboard as a file: each read lets the user edit a line, with a history, completion and scrolling back.
#pragma once

#include "shell/core/console/completion.h"
#include "shell/core/console/edited_line.h"
#include "shell/core/console/recorder.h"
#include "shell/lib/file_object.h"

namespace lumvo::shell::core {

class StdInFile final : public FileObject {
 public:
  explicit StdInFile(ConsoleRecorder& recorder) : recorder_(recorder) {}

 private:
  // What lasts for one line.
  struct Editing {
    EditedLine line;
    size_t recalled;  // An index into the history; its size stands for the line that was typed.
    std::optional<Completion> completion = {};
  };

  Result<void> Read(size_t& size, void* buffer) override;
  Result<size_t> ReadConsoleLine(std::span<CHAR16> buffer);
  Result<EFI_INPUT_KEY> NextEditingKey();
  void HandleCharacter(Editing& editing, CHAR16 character) const;
  void HandleScanCode(Editing& editing, uint16_t scan_code);
  void Recall(Editing& editing, bool newer) const;
  void Remember(Text line);
  void ShowHistory() const;

  ConsoleRecorder& recorder_;
  Vector<String> command_history_;  // The oldest first.
  bool insert_editing_ = true;
};

// Whether a file is some shell's keyboard, which never ends, rather than something to be read through.
bool IsKeyboard(const File& file);

}  // namespace lumvo::shell::core
