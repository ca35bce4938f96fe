// The standard streams and consoles of one command, as its pipe stage and its redirections have them.
#pragma once

#include "shell/core/console/file_consoles.h"
#include "shell/core/syntax/redirection_plan.h"
#include "shell/lib/file_object.h"

namespace lumvo::shell::core {

// A file while it is a standard stream. A program cannot close it, and as few look at what their writes return, it
// remembers the first that failed.
class StreamFile final : public ForwardingFile {
 public:
  void Attach(File file) { file_ = std::move(file); }

  // Closes the file, and says whether all that was written has arrived.
  Result<void> Finish();

 private:
  EFI_FILE_PROTOCOL* Target() const override { return file_.Get(); }
  Result<void> Write(size_t& size, const void* buffer) override;

  File file_;
  Result<void> written_;
};

// Everything is put back when this dies.
class Redirection {
 public:
  Redirection();
  Redirection(const Redirection&) = delete;
  ~Redirection();

  // EFI_INVALID_PARAMETER for what cannot go together; otherwise the failure to open a target.
  Result<void> Apply(const RedirectionPlan& plan);

  // Closes the targets; nothing may be printed between this and the end.
  Result<void> Finish();

 private:
  struct Output {
    StreamFile file;
    std::optional<FileTextOut> console;
  };

  static Result<void> RedirectOutput(Output& output, const RedirectionTarget& target, SHELL_FILE_HANDLE& stream,
                                     EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*& console_field, EFI_HANDLE& handle_field);
  Result<void> RedirectInput(const RedirectionTarget& target);

  EFI_SHELL_PARAMETERS_PROTOCOL earlier_ = OwnParameters();
  Output error_;
  Output output_;
  StreamFile input_;
  std::optional<FileTextIn> keys_;
};

}  // namespace lumvo::shell::core
