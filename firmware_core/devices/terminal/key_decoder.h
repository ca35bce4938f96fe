// Turns the bytes that a terminal sends into keys.
#pragma once

#include "base/containers/function_view.h"
#include "base/text/text.h"
#include "firmware_core/devices/terminal/dialect.h"
#include "uefi/protocol/simple_text_input.h"

namespace lumvo::firmware_core::devices::terminal {

// Knows the sequences of xterm, tmux and the Linux console. CR, LF and CR LF are each one Enter, so piped text types
// well.
class KeyDecoder {
 public:
  using Sink = FunctionView<void(const EFI_KEY_DATA&)>;

  // The most keys that one call gives.
  static constexpr size_t kMostKeysAtOnce = 3;

  void Feed(uint8_t byte, Dialect dialect, Sink sink);

  // Whether a key has begun. If nothing follows soon, Flush ends it: that is how a lone Esc is told from a sequence.
  bool IsMidKey() const { return state_ != State::kIdle; }
  void Flush(Sink sink);

 private:
  enum class State : uint8_t { kIdle, kEscape, kSingleShift, kControlSequence, kLinuxFunctionKey, kMultibyte };

  void Begin(uint8_t byte, Dialect dialect, Sink sink);

  // Each says whether the byte belonged to the key that has begun.
  bool Continue(char c, Dialect dialect, Sink sink);
  bool ContinueEscape(char c, Dialect dialect, Sink sink);
  bool ContinueControlSequence(char c, Sink sink);
  bool ContinueMultibyte(uint8_t byte, Sink sink);
  bool EndWithScanCode(uint16_t scan_code, Sink sink);

  State state_ = State::kIdle;
  bool after_return_ = false;
  uint8_t parameter_index_ = 0;
  uint8_t parameters_[2] = {};  // The key's number and its modifiers.
  uint8_t missing_bytes_ = 0;
  uint32_t code_point_ = 0;
};

}  // namespace lumvo::firmware_core::devices::terminal
