// From a command line to its command, script or program, through pipes and redirections.
#include "shell/core/line_runner.h"

#include "base/containers/scope_exit.h"
#include "shell/core/argument_vector.h"
#include "shell/core/command_line.h"
#include "shell/core/console/core.texts.h"
#include "shell/core/image_starter.h"
#include "shell/core/protocol.h"
#include "shell/core/redirection.h"
#include "shell/core/script_interpreter.h"
#include "shell/core/state.h"
#include "shell/core/syntax/arguments.h"
#include "shell/core/syntax/scanner.h"
#include "shell/lib/environment.h"
#include "shell/lib/files.h"
#include "shell/lib/registry.h"
#include "shell/lib/script.h"
#include "shell/lib/special_files.h"
#include "shell/lib/volumes.h"

namespace lumvo::shell::core {
namespace {

// Scripts and pipes nest on the stack, which also has to hold the program that the innermost line starts.
constexpr size_t kDeepestLine = 40;

Result<void> ReportFailure(Result<void> outcome) {
  if (outcome) return {};
  ScriptRecord* script = TopScriptRecord();
  if (script == nullptr || script->current_line >= script->lines.size()) {
    return Fail(outcome.error(), kCommandError, outcome.error());
  }
  return Fail(outcome.error(), kScriptError, outcome.error(), script->CurrentLine().number);
}

// For a failure that no command has had the chance to publish.
Result<void> PublishFailure(EFI_STATUS failure, EFI_STATUS& command_status) {
  command_status = failure;
  PublishLastError(StatusNumber(failure));
  return failure;
}

Result<void> RefuseWord(Text word, EFI_STATUS& command_status) {
  Print(kNotRecognized, word);
  return PublishFailure(EFI_NOT_FOUND, command_status);
}

Result<SHELL_STATUS> CallBuiltIn(const CommandEntry& entry, std::span<const String> arguments) {
  Vector<TerminatedText> views;
  for (const String& argument : arguments) TRY(views.Append(argument));
  return Invocation::Run(*entry.command, *entry.set, views);
}

Result<SHELL_STATUS> CallDynamic(Text name) {
  EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL* command = LookUpDynamicCommand(name);
  if (command == nullptr) return EFI_NOT_FOUND;
  return command->Handler(command, &SystemTable(), &OwnParameters(), &OwnShellProtocol());
}

Result<void> RunInternal(Text word, Text line, EFI_STATUS& command_status) {
  ArgumentVector vector(OwnParameters());
  TRY(vector.Set(TRY(BuildArgumentVector(TRY(WithPlainHashes(line))))));
  const CommandEntry* entry = FindCommand(word);
  const SHELL_STATUS status = TRY(entry != nullptr ? CallBuiltIn(*entry, vector.Arguments()) : CallDynamic(word));

  command_status = status == SHELL_SUCCESS ? EFI_SUCCESS : Failure(status);
  if (entry == nullptr || entry->command->affects_last_error) PublishLastError(std::to_underlying(status));
  if (status == SHELL_SUCCESS || PendingExit().requested) return {};
  return IsScriptFlowKeyword(word) || (BatchIsActive() && status == SHELL_ABORTED) ? EFI_ABORTED : EFI_SUCCESS;
}

Result<void> RunImage(Text file, Text line, EFI_STATUS& command_status) {
  EFI_STATUS exit_status = EFI_SUCCESS;
  const DevicePath path = TRY(GetDevicePathFromFilePathService(file));
  const Result<void> started = StartShellImage(ImageHandle(), path, line, nullptr, exit_status);
  const auto code = static_cast<uint32_t>(started ? exit_status : started.error());
  command_status = EFI_STATUS{code};
  PublishLastError(code);
  return started;
}

Result<void> RunCommand(const CommandWord& command, Text line, EFI_STATUS& command_status) {
  switch (command.type) {
    case CommandType::kInternal: return RunInternal(command.word, line, command_status);
    case CommandType::kScript: return InterpretScriptFile(TRY(MakeFullPath(command.file)), line);
    default: return RunImage(command.file, line, command_status);
  }
}

// The command's own failure goes where its output goes. That of a redirection is for the user to see.
Result<void> RunRedirected(const CommandWord& command, Text line, EFI_STATUS& command_status) {
  const Result<RedirectionPlan> plan = PlanRedirections(line);
  if (plan.Status() == EFI_NOT_FOUND) return ReportFailure(Fail(EFI_NOT_FOUND, kRedundantRedirection));

  Box<Redirection> redirection = TRY(MakeBox<Redirection>());
  if (const Result<void> applied = plan ? redirection->Apply(*plan) : plan.error(); !applied) {
    redirection.Reset();
    return ReportFailure(Fail(applied.error(), kCannotRedirect));
  }
  const Result<void> outcome = ReportFailure(RunCommand(command, TrimBlanks(plan->command), command_status));
  const Result<void> written = redirection->Finish();
  redirection.Reset();
  return written ? outcome : ReportFailure(PublishFailure(written.error(), command_status));
}

// A command may have removed the current directory, or its volume.
void CheckCurrentDirectory() {
  const Result<String> directory = QueryCurrentDir();
  if (!directory) return;
  const Result<File> opened = OpenFileByPath(*directory);
  if (!opened && opened.error() != EFI_OUT_OF_RESOURCES) ForgetCurrentDir();
}

Result<void> RunSingle(Text line, EFI_STATUS& command_status) {
  const ScopeExit check([] { CheckCurrentDirectory(); });
  const CommandWord command = TRY(ClassifyCommandWord(line));
  if (command.type == CommandType::kUnrecognised) {
    Ignore(RefuseWord(command.word, command_status));
    return {};
  }
  if (command.type != CommandType::kMappingChange) return RunRedirected(command, line, command_status);
  const Result<void> changed = SetCurDirService(std::nullopt, command.word);
  return changed ? changed : Fail(changed.error(), kInvalidMapping, command.word);
}

// Nothing runs unless every stage that feeds a pipe is something that can.
Result<void> CheckPipeline(Text line, EFI_STATUS& command_status) {
  while (HasUnquotedPipe(line)) {
    const PipeSplit split = SplitAtPipe(line);
    line = split.right;
    if (split.left.empty()) continue;
    const CommandWord command = TRY(ClassifyCommandWord(TRY(ExpandCommandLine(split.left))));
    if (command.type == CommandType::kUnrecognised) return RefuseWord(command.word, command_status);
  }
  return {};
}

Result<void> RunPipeline(Text line, EFI_STATUS& command_status) {
  const PipeSplit split = SplitAtPipe(line);
  if (split.left.empty() || split.right.empty()) return EFI_INVALID_PARAMETER;
  const Box<StreamFile> pipe = TRY(MakeBox<StreamFile>());
  pipe->Attach(TRY(CreateMemoryFile(split.ascii ? TextForm::kAscii : TextForm::kUnicode)));

  const ScopeExit restore([outer = state.pipe_stage] { state.pipe_stage = outer; });
  state.pipe_stage.output = pipe->Interface();
  TRY(DispatchCommandLine(split.left));
  TRY(pipe->SetPosition(0));
  state.pipe_stage = {.input = pipe->Interface()};
  TRY(DispatchCommandLine(split.right, &command_status));
  return pipe->Finish();
}

Result<void> RunLine(Text line, EFI_STATUS& command_status) {
  if (state.line_depth > kDeepestLine) return ReportFailure(PublishFailure(EFI_OUT_OF_RESOURCES, command_status));
  const String expanded = TRY(ExpandCommandLine(line));
  if (expanded.empty()) return {};
  if (!HasUnquotedPipe(expanded)) return RunSingle(expanded, command_status);
  TRY(CheckPipeline(expanded, command_status));
  const Result<void> outcome = RunPipeline(expanded, command_status);
  return outcome ? outcome : Fail(outcome.error(), kInvalidPipe);
}

}  // namespace

Result<void> DispatchCommandLine(Text line, EFI_STATUS* command_status) {
  line = TrimBlanks(WithoutComment(line));
  if (line.empty()) return {};
  EFI_STATUS unwanted = EFI_SUCCESS;
  ++state.line_depth;
  const Result<void> outcome = RunLine(line, command_status != nullptr ? *command_status : unwanted);
  --state.line_depth;
  return outcome;
}

}  // namespace lumvo::shell::core
