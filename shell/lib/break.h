// How the user stops or holds a command: the break request, the output halt and the page break.
#pragma once

#include "base/result/result.h"

namespace lumvo::shell::inline lib {

// Stays true until the request is cleared, which the prompt does, so that every loop and script on the way out sees it.
bool IsBreakRequested();

// EFI_ABORTED after a break request: TRY(CheckBreak()).
inline Result<void> CheckBreak() { return IsBreakRequested() ? EFI_ABORTED : EFI_SUCCESS; }

// May be called from a notification.
void RequestBreak();
void ClearBreak();

// The event through which the programs that the shell starts see and raise the request; null for none.
void SetExecutionBreakEvent(EFI_EVENT event);

// The halt makes the next output wait for a key. Taking it clears it.
void HaltOutput();
bool TakeOutputHalt();

// While this lives, Ctrl-C and Ctrl-S are ordinary keys: for an editor.
class BreakKeysSuspended {
 public:
  BreakKeysSuspended();
  BreakKeysSuspended(const BreakKeysSuspended&) = delete;
  ~BreakKeysSuspended();
};

bool AreBreakKeysSuspended();

// Whether output waits for a key after each screenful. The prompt turns it off.
bool PageBreakOn();
void SetPageBreak(bool on);

}  // namespace lumvo::shell::inline lib
