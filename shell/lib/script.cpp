// Keeps the stack of running scripts, the echo switch and the exit request.
#include "shell/lib/script.h"

namespace lumvo::shell::inline lib {
namespace {

constinit ScriptRecord* running_script = nullptr;
constinit bool echo_on = true;
constinit ExitRequest exit_request;

}  // namespace

ScriptRecord* TopScriptRecord() { return running_script; }

RunningScript::RunningScript(ScriptRecord& script)
    : caller_(std::exchange(running_script, &script)), echo_at_start_(echo_on) {}

RunningScript::~RunningScript() {
  running_script = caller_;
  if (running_script == nullptr) echo_on = echo_at_start_;
}

bool ScriptEchoOn() { return echo_on; }
void SetScriptEcho(bool on) { echo_on = on; }

const ExitRequest& PendingExit() { return exit_request; }

void ToggleExitRequest(bool script_only, uint64_t code) {
  const bool requested = !exit_request.requested;
  exit_request = {.requested = requested, .script_only = requested && script_only, .code = code};
}

}  // namespace lumvo::shell::inline lib
