// Opens the targets of redirections and puts them in place.
#include "shell/core/redirection.h"

#include "shell/core/state.h"
#include "shell/lib/environment.h"
#include "shell/lib/files.h"
#include "shell/lib/special_files.h"
#include "shell/lib/text_file.h"

namespace lumvo::shell::core {
namespace {

using enum TargetKind;

// Text of one form must not be appended to a file of the other.
Result<void> CheckFormOfFile(const RedirectionTarget& target) {
  const Result<File> file = OpenFileByPath(target.name);
  if (!file) return file.error() == EFI_OUT_OF_RESOURCES ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
  uint8_t start[sizeof(kUnicodeMark)];
  const Bytes bytes(start, TRY(file->Read(start)));
  return bytes.empty() || StartsWithMark(bytes) == (target.kind == kUnicodeFile) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

Result<void> CheckOutput(const RedirectionTarget& target, Text command) {
  // Connecting everything would start console drivers on the file that stands in for the console.
  if (command.contains(u"connect -r")) return EFI_INVALID_PARAMETER;
  if (target.kind == kVariable) return TRY(IsVariableVolatile(target.name)) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
  return target.append ? CheckFormOfFile(target) : EFI_SUCCESS;
}

Result<void> CheckPlan(const RedirectionPlan& plan) {
  if ((plan.input && state.pipe_stage.input != nullptr) || (plan.output && state.pipe_stage.output != nullptr)) {
    return EFI_INVALID_PARAMETER;
  }
  if (plan.error) TRY(CheckOutput(*plan.error, plan.command));
  if (plan.output) TRY(CheckOutput(*plan.output, plan.command));
  return {};
}

Result<File> OpenOutputVariable(const RedirectionTarget& target) {
  if (!target.append) {
    const Result<void> deleted = SetEnvironmentValue(target.name, {});
    if (deleted.Status() != EFI_NOT_FOUND) TRY(deleted);
  }
  return OpenVariableFile(target.name);
}

Result<File> OpenOutput(const RedirectionTarget& target) {
  if (target.kind == kVariable) return OpenOutputVariable(target);
  if (IsNulName(target.name)) return File(NulFile());

  const EFI_STATUS deleted = target.append ? EFI_SUCCESS : DeleteFileByPath(target.name);
  if (deleted != EFI_SUCCESS) return EFI_ERROR(deleted) ? deleted : EFI_ACCESS_DENIED;
  File file = TRY(OpenFileByPath(target.name, kCreateMode));
  const uint64_t size = target.append ? TRY(FileSizeFromInfo(file)) : 0;
  if (size > 0) TRY(file.SetPosition(size));
  if (target.kind == kAsciiFile) return CreateAsciiWrapperFile(std::move(file));
  if (size == 0) TRY(file.Write(BytesOf(kUnicodeMark)));
  return file;
}

Result<File> OpenInput(const RedirectionTarget& target) {
  if (target.kind == kVariable) {
    const EFI_STATUS value = ReadStoredText(target.name, kShellEnvironmentGuid).Status();
    TRY(value == EFI_NOT_FOUND ? EFI_INVALID_PARAMETER : value);
    return OpenVariableFile(target.name);
  }
  // The keyboard is read through the console input, which this file is about to become.
  if (target.name == u">i") return EFI_INVALID_PARAMETER;
  File file = TRY(OpenFileByPath(target.name));
  if (target.kind == kUnicodeFile || IsNulName(target.name)) return file;
  return CreateAsciiWrapperFile(std::move(file));
}

}  // namespace

Result<void> StreamFile::Write(size_t& size, const void* buffer) {
  const size_t wanted = size;
  const Result<void> outcome = ForwardingFile::Write(size, buffer);
  if (written_) written_ = outcome && size < wanted ? EFI_VOLUME_FULL : outcome;
  return outcome;
}

Result<void> StreamFile::Finish() {
  const Result<void> closed = file_.Close();
  return written_ ? closed : written_;
}

Redirection::Redirection() {
  if (state.pipe_stage.input != nullptr) OwnParameters().StdIn = state.pipe_stage.input;
  if (state.pipe_stage.output != nullptr) OwnParameters().StdOut = state.pipe_stage.output;
}

Redirection::~Redirection() { OwnParameters() = earlier_; }

Result<void> Redirection::Apply(const RedirectionPlan& plan) {
  TRY(CheckPlan(plan));
  EFI_SYSTEM_TABLE& table = SystemTable();
  if (plan.error) {
    TRY(RedirectOutput(error_, *plan.error, OwnParameters().StdErr, table.StdErr, table.StandardErrorHandle));
  }
  if (plan.output) {
    TRY(RedirectOutput(output_, *plan.output, OwnParameters().StdOut, table.ConOut, table.ConsoleOutHandle));
  }
  return plan.input ? RedirectInput(*plan.input) : EFI_SUCCESS;
}

Result<void> Redirection::RedirectOutput(Output& output, const RedirectionTarget& target, SHELL_FILE_HANDLE& stream,
                                         EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*& console_field, EFI_HANDLE& handle_field) {
  output.file.Attach(TRY(OpenOutput(target)));
  stream = output.file.Interface();
  return output.console.emplace(stream, console_field, handle_field).Begin();
}

Result<void> Redirection::RedirectInput(const RedirectionTarget& target) {
  input_.Attach(TRY(OpenInput(target)));
  OwnParameters().StdIn = input_.Interface();
  return keys_.emplace(input_.Interface()).Begin();
}

Result<void> Redirection::Finish() {
  const Result<void> error = error_.file.Finish();
  TRY(output_.file.Finish());
  return error;
}

}  // namespace lumvo::shell::core
