// A terminal's keyboard.
#pragma once

#include "firmware_core/devices/console/polled_keys.h"
#include "firmware_core/devices/terminal/key_decoder.h"
#include "uefi/protocol/serial_io.h"

namespace lumvo::firmware_core::devices::terminal {

// Polls the serial line for bytes, feeds them to the decoder in the terminal's present dialect,
// and queues the keys that come out.
class Input final : public console::PolledKeys {
 public:
  Input(EFI_SERIAL_IO_PROTOCOL& line, const Dialect& dialect) : line_(line), dialect_(dialect) {}

  using PolledKeys::StartPolling;

 private:
  void ReadDevice() override;
  Result<void> SetToggleState(EFI_KEY_TOGGLE_STATE) override { return EFI_UNSUPPORTED; }

  std::optional<uint8_t> ReadByte();
  std::optional<uint8_t> AwaitRestOfKey();

  EFI_SERIAL_IO_PROTOCOL& line_;
  // A reference, so a change by the owner counts from the next byte; the owner must outlive this
  // object.
  const Dialect& dialect_;
  KeyDecoder decoder_;
};

}  // namespace lumvo::firmware_core::devices::terminal
