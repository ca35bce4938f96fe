// Keeps the switches that the break keys and "-b" set.
#include "shell/lib/break.h"

#include "base/services/protocol.h"
#include "uefi/protocol/shell.h"

namespace lumvo::shell::inline lib {
namespace {

constinit EFI_EVENT execution_break = nullptr;

// Checking the event clears it, and any program may check it, so the shell remembers the request itself.
constinit volatile bool break_requested = false;
constinit volatile bool output_halted = false;
constinit volatile bool keys_suspended = false;
constinit bool page_break_on = false;

bool TakeBreakSignal() {
  return execution_break != nullptr && BootServices().CheckEvent(execution_break) == EFI_SUCCESS;
}

}  // namespace

bool IsBreakRequested() {
  if (break_requested || TakeBreakSignal()) RequestBreak();
  return break_requested;
}

void RequestBreak() {
  break_requested = true;
  if (execution_break != nullptr) Ignore(BootServices().SignalEvent(execution_break));
}

void ClearBreak() {
  break_requested = false;
  TakeBreakSignal();
}

void SetExecutionBreakEvent(EFI_EVENT event) { execution_break = event; }

void HaltOutput() {
  // Nested shells all hear the key, and their output passes through each other. Only the innermost one waits.
  const auto* innermost = FindProtocolInterface<EFI_SHELL_PROTOCOL>();
  output_halted = innermost == nullptr || innermost->ExecutionBreak == execution_break;
}

bool TakeOutputHalt() {
  if (!output_halted) return false;
  output_halted = false;
  return true;
}

BreakKeysSuspended::BreakKeysSuspended() { keys_suspended = true; }
BreakKeysSuspended::~BreakKeysSuspended() { keys_suspended = false; }
bool AreBreakKeysSuspended() { return keys_suspended; }

bool PageBreakOn() { return page_break_on; }
void SetPageBreak(bool on) { page_break_on = on; }

}  // namespace lumvo::shell::inline lib
