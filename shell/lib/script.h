// The scripts that are running, as the interpreter and the flow commands share them, and the request to exit.
#pragma once

#include "base/text/string.h"

namespace lumvo::shell::inline lib {

// What a flow command remembers about its line between passes.
struct ScriptLineData {
  virtual ~ScriptLineData() = default;
};

struct ScriptLine {
  size_t number;  // In the file, from 1, counting the empty and comment lines that are not kept.
  String text;
  Box<ScriptLineData> data = {};
  bool reset = false;  // Set when the line is reached from the one before it; a flow command clears it.
};

// Every occurrence of the name, such as "%a", in a later line is replaced by the value.
struct LoopVariable {
  String name;
  String value;
};

struct ScriptRecord {
  Vector<String> arguments;  // %0, the script's path, and all that followed it, with their quotes.
  Vector<ScriptLine> lines;
  Vector<LoopVariable> loop_variables;

  // An index into the lines; their count ends the script. When a command leaves it alone, the next line follows.
  size_t current_line = 0;

  ScriptLine& CurrentLine() { return lines[current_line]; }
};

// The innermost running script, or null.
ScriptRecord* TopScriptRecord();
inline bool BatchIsActive() { return TopScriptRecord() != nullptr; }

// Makes a script the running one for as long as this lives.
class RunningScript {
 public:
  explicit RunningScript(ScriptRecord& script);
  RunningScript(const RunningScript&) = delete;
  ~RunningScript();

 private:
  ScriptRecord* caller_;
  bool echo_at_start_;
};

// Whether script lines are shown before they run. The end of the outermost script puts it back.
bool ScriptEchoOn();
void SetScriptEcho(bool on);

struct ExitRequest {
  bool requested = false;
  bool script_only = false;  // Only the running script is to end, not the shell.
  uint64_t code = 0;
};

const ExitRequest& PendingExit();

// Asks for an exit, or cancels the one that is pending.
void ToggleExitRequest(bool script_only, uint64_t code);

}  // namespace lumvo::shell::inline lib
