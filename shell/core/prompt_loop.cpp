// Prompts, reads a line and runs it.
#include "shell/core/prompt_loop.h"

#include "shell/core/console/line_editor.h"
#include "shell/core/line_runner.h"
#include "shell/core/script_interpreter.h"
#include "shell/core/state.h"
#include "shell/lib/break.h"
#include "shell/lib/script.h"
#include "shell/lib/streams.h"
#include "shell/lib/text_file.h"

namespace lumvo::shell::core {
namespace {

// Whatever the last command left switched on ends here.
void StartPass(ConsoleRecorder& recorder) {
  state.returned_buffers.Clear();
  ClearBreak();
  SetPageBreak(false);
  recorder.StartPage();
  MoveToLineStart();
  PrintPrompt();
}

Result<void> RunTypedLine() {
  const ScreenSize screen = QueryScreenSize();
  Vector<CHAR16> buffer = TRY(Vector<CHAR16>::OfSize(screen.columns * screen.rows));
  const size_t size = TRY(StdIn().Read(MutableBytesOf(buffer)));
  // Ctrl-C at the prompt is not meant for the next command.
  ClearBreak();
  return DispatchCommandLine(BoundedText(buffer.data(), size / sizeof(CHAR16)));
}

Result<void> RunLinesOfInput(ConsoleRecorder& recorder) {
  const String input = TRY(ReadText(StdIn()));
  for (Text rest = input; !rest.empty() && !PendingExit().requested;) {
    const Text line = ReadTextLine(rest);
    StartPass(recorder);
    Ignore(WriteToStdOut(line));
    Ignore(WriteToStdOut(u"\r\n"));
    Ignore(DispatchCommandLine(line));
  }
  return {};
}

}  // namespace

Result<void> RunPromptLoop(ConsoleRecorder& recorder) {
  if (!IsKeyboard(StdIn())) return RunLinesOfInput(recorder);
  while (!PendingExit().requested) {
    StartPass(recorder);
    Ignore(RunTypedLine());
  }
  return {};
}

}  // namespace lumvo::shell::core
