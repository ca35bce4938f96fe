// Loads a script and walks its lines.
#include "shell/core/script_interpreter.h"

#include "shell/core/console/core.texts.h"
#include "shell/core/line_runner.h"
#include "shell/core/state.h"
#include "shell/core/syntax/arguments.h"
#include "shell/core/syntax/expansion.h"
#include "shell/lib/break.h"
#include "shell/lib/environment.h"
#include "shell/lib/files.h"
#include "shell/lib/print.h"
#include "shell/lib/script.h"
#include "shell/lib/text_file.h"

namespace lumvo::shell::core {
namespace {

Result<Vector<ScriptLine>> LoadLines(Text path) {
  const String contents = TRY(ReadText(TRY(OpenFileByPath(path))));
  Vector<ScriptLine> lines;
  Text rest = contents;
  for (size_t number = 1; !rest.empty(); ++number) {
    const Text line = ReadTextLine(rest);
    if (!line.empty() && !line.starts_with(u'#')) TRY(lines.Append({number, TRY(String::From(line))}));
  }
  return lines;
}

Result<ScriptRecord> LoadScript(Text path, Text command_line) {
  if (const Result<void> file = IsFilePath(path); !file) {
    return file.error() == EFI_OUT_OF_RESOURCES ? EFI_OUT_OF_RESOURCES : EFI_INVALID_PARAMETER;
  }
  ScriptRecord script;
  script.arguments = TRY(BuildArgumentVector(command_line, Quotes::kKeep));
  if (script.arguments.empty()) TRY(script.arguments.Resize(1));
  TRY(script.arguments.front().Assign(path));
  script.lines = TRY(LoadLines(path));
  return script;
}

Result<void> RunSilently(Text line) {
  const bool echo_was_on = ScriptEchoOn();
  SetScriptEcho(false);
  const Result<void> outcome = DispatchCommandLine(line.substr(1));
  if (line != u"@echo -off" && line != u"@echo -on") SetScriptEcho(echo_was_on);
  return outcome;
}

Result<void> RunScriptLine(Text line) {
  if (line.empty() || line.starts_with(u':')) return {};
  const ReturnedBufferScope returned_buffers;
  if (line.starts_with(u'@')) return RunSilently(line);
  if (ScriptEchoOn()) {
    PrintPrompt();
    Print(u"%s\r\n", line);
  }
  return DispatchCommandLine(line);
}

// Takes an exit request that was meant for the script alone.
bool ExitsScript() {
  if (!PendingExit().script_only) return PendingExit().requested;
  PublishLastError(PendingExit().code);
  ToggleExitRequest(false, 0);
  return true;
}

Result<void> Walk(ScriptRecord& script) {
  while (script.current_line < script.lines.size()) {
    const size_t index = script.current_line;
    const String line = TRY(PrepareScriptLine(script.CurrentLine().text, script.arguments));
    const Result<void> outcome = RunScriptLine(line);
    if (ExitsScript() || !outcome || IsBreakRequested()) break;
    if (script.current_line == index && ++script.current_line < script.lines.size()) script.CurrentLine().reset = true;
  }
  return {};
}

}  // namespace

Result<void> InterpretScriptFile(Text path, Text command_line) {
  ScriptRecord script = TRY(LoadScript(path, command_line));
  const RunningScript running(script);
  return Walk(script);
}

void PrintPrompt() {
  const Result<String> directory = ReadEnvVariable(kCurrentDirectoryVariable);
  if (directory && directory->size() > 1) {
    Print(kDirectoryPrompt, *directory);
  } else {
    Print(kShellPrompt);
  }
}

}  // namespace lumvo::shell::core
