// Keeping interrupts out of a sequence of machine accesses.
#pragma once

#include "base/machine/hardware.h"

namespace lumvo::inline base {

// Disables interrupts for a scope, and then puts the flag back as it was.
class [[nodiscard]] MaskedInterrupts {
 public:
  MaskedInterrupts() : were_enabled_(hardware::InterruptsEnabled()) { hardware::SetInterruptsEnabled(false); }
  MaskedInterrupts(const MaskedInterrupts&) = delete;
  MaskedInterrupts& operator=(const MaskedInterrupts&) = delete;
  ~MaskedInterrupts() {
    if (were_enabled_) hardware::SetInterruptsEnabled(true);
  }

 private:
  bool were_enabled_;
};

}  // namespace lumvo::inline base
