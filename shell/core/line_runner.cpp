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

LineOutcome ReportFailure(LineOutcome outcome) {
  if (outcome.line) return outcome;
  const EFI_STATUS failure = outcome.line.error();
  ScriptRecord* script = TopScriptRecord();
  if (script == nullptr || script->current_line >= script->lines.size()) {
    return {Fail(failure, kCommandError, failure), outcome.command};
  }
  return {Fail(failure, kScriptError, failure, script->CurrentLine().number), outcome.command};
}

// For a failure that no command has had the chance to publish.
LineOutcome PublishFailure(EFI_STATUS failure) {
  PublishLastError(StatusNumber(failure));
  return {failure, failure};
}

LineOutcome RefuseWord(Text word) {
  Print(kNotRecognized, word);
  return PublishFailure(EFI_NOT_FOUND);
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

LineOutcome RunInternal(Text word, Text line) {
  ArgumentVector vector(OwnParameters());
  TRY(vector.Set(TRY(BuildArgumentVector(TRY(WithPlainHashes(line))))));
  const CommandEntry* entry = FindCommand(word);
  const SHELL_STATUS status = TRY(entry != nullptr ? CallBuiltIn(*entry, vector.Arguments()) : CallDynamic(word));

  const EFI_STATUS command = status == SHELL_SUCCESS ? EFI_SUCCESS : Failure(status);
  if (entry == nullptr || entry->command->affects_last_error) PublishLastError(std::to_underlying(status));
  if (status == SHELL_SUCCESS || PendingExit().requested) return {{}, command};
  const bool stops = IsScriptFlowKeyword(word) || (BatchIsActive() && status == SHELL_ABORTED);
  return {stops ? EFI_ABORTED : EFI_SUCCESS, command};
}

LineOutcome RunImage(Text file, Text line) {
  const DevicePath path = TRY(GetDevicePathFromFilePathService(file));
  const Result<ProgramEnd> ended = StartShellImage(ImageHandle(), path, line, nullptr);
  const auto code = static_cast<uint32_t>(ended ? ended->status : ended.error());
  PublishLastError(code);
  return {ended.Status(), EFI_STATUS{code}};
}

LineOutcome RunCommand(const CommandWord& command, Text line) {
  switch (command.type) {
    case CommandType::kInternal: return RunInternal(command.word, line);
    case CommandType::kScript: return InterpretScriptFile(TRY(MakeFullPath(command.file)), line);
    default: return RunImage(command.file, line);
  }
}

// The command's own failure goes where its output goes. That of a redirection is for the user to see.
LineOutcome RunRedirected(const CommandWord& command, Text line) {
  const Result<RedirectionPlan> plan = PlanRedirections(line);
  if (plan.Status() == EFI_NOT_FOUND) return ReportFailure(Fail(EFI_NOT_FOUND, kRedundantRedirection));

  Box<Redirection> redirection = TRY(MakeBox<Redirection>());
  if (const Result<void> applied = plan ? redirection->Apply(*plan) : plan.error(); !applied) {
    redirection.Reset();
    return ReportFailure(Fail(applied.error(), kCannotRedirect));
  }
  const LineOutcome outcome = ReportFailure(RunCommand(command, TrimBlanks(plan->command)));
  const Result<void> written = redirection->Finish();
  redirection.Reset();
  return written ? outcome : ReportFailure(PublishFailure(written.error()));
}

// A command may have removed the current directory, or its volume.
void CheckCurrentDirectory() {
  const Result<String> directory = QueryCurrentDir();
  if (!directory) return;
  const Result<File> opened = OpenFileByPath(*directory);
  if (!opened && opened.error() != EFI_OUT_OF_RESOURCES) ForgetCurrentDir();
}

LineOutcome RunSingle(Text line) {
  const ScopeExit check([] { CheckCurrentDirectory(); });
  const CommandWord command = TRY(ClassifyCommandWord(line));
  // The line has run: it said what it could not find.
  if (command.type == CommandType::kUnrecognised) return {{}, RefuseWord(command.word).command};
  if (command.type != CommandType::kMappingChange) return RunRedirected(command, line);
  const Result<void> changed = SetCurDirService(std::nullopt, command.word);
  return changed ? LineOutcome() : Fail(changed.error(), kInvalidMapping, command.word);
}

// Nothing runs unless every stage that feeds a pipe is something that can.
LineOutcome CheckPipeline(Text line) {
  while (HasUnquotedPipe(line)) {
    const PipeSplit split = SplitAtPipe(line);
    line = split.right;
    if (split.left.empty()) continue;
    const CommandWord command = TRY(ClassifyCommandWord(TRY(ExpandCommandLine(split.left))));
    if (command.type == CommandType::kUnrecognised) return RefuseWord(command.word);
  }
  return {};
}

// The status is that of the last stage.
LineOutcome RunPipeline(Text line) {
  const PipeSplit split = SplitAtPipe(line);
  if (split.left.empty() || split.right.empty()) return EFI_INVALID_PARAMETER;
  const Box<StreamFile> pipe = TRY(MakeBox<StreamFile>());
  pipe->Attach(TRY(CreateMemoryFile(split.ascii ? TextForm::kAscii : TextForm::kUnicode)));

  const ScopeExit restore([outer = state.pipe_stage] { state.pipe_stage = outer; });
  state.pipe_stage.output = pipe->Interface();
  TRY(DispatchCommandLine(split.left));
  TRY(pipe->SetPosition(0));
  state.pipe_stage = {.input = pipe->Interface()};
  const LineOutcome last = RunCommandLine(split.right);
  if (!last.line) return last;
  return {pipe->Finish(), last.command};
}

LineOutcome RunLine(Text line) {
  if (state.line_depth > kDeepestLine) return ReportFailure(PublishFailure(EFI_OUT_OF_RESOURCES));
  const String expanded = TRY(ExpandCommandLine(line));
  if (expanded.empty()) return {};
  if (!HasUnquotedPipe(expanded)) return RunSingle(expanded);
  if (const LineOutcome refused = CheckPipeline(expanded); !refused.line) return refused;
  const LineOutcome outcome = RunPipeline(expanded);
  return outcome.line ? outcome : LineOutcome(Fail(outcome.line.error(), kInvalidPipe), outcome.command);
}

}  // namespace

LineOutcome RunCommandLine(Text line) {
  line = TrimBlanks(WithoutComment(line));
  if (line.empty()) return {};
  ++state.line_depth;
  const LineOutcome outcome = RunLine(line);
  --state.line_depth;
  return outcome;
}

}  // namespace lumvo::shell::core
