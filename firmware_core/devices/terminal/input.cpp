// Reading keys from the serial line.
#include "firmware_core/devices/terminal/input.h"

namespace lumvo::firmware_core::devices::terminal {

// A line that never stops sending, and never completes a key, must not hold the machine here.
void Input::ReadDevice() {
  const auto enqueue = [this](const EFI_KEY_DATA& key) { Enqueue(key); };
  for (size_t count = 0; count < kQueueLength && Room() >= KeyDecoder::kMostKeysAtOnce; ++count) {
    const std::optional<uint8_t> byte = decoder_.IsMidKey() ? AwaitRestOfKey() : ReadByte();
    if (!byte) return decoder_.Flush(enqueue);
    decoder_.Feed(*byte, dialect_, enqueue);
  }
}

// Asks first, because reading an empty line waits for its time-out.
std::optional<uint8_t> Input::ReadByte() {
  uint32_t control = 0;
  if (!EFI_ERROR(line_.GetControl(&line_, &control)) && (control & EFI_SERIAL_INPUT_BUFFER_EMPTY) != 0)
    return std::nullopt;
  uint8_t byte = 0;
  size_t size = sizeof(byte);
  if (EFI_ERROR(line_.Read(&line_, &size, &byte)) || size == 0) return std::nullopt;
  return byte;
}

// Waiting here, rather than over later polls, means that one look at the keyboard is enough to see a waiting Esc.
std::optional<uint8_t> Input::AwaitRestOfKey() {
  constexpr size_t kPatienceInMilliseconds = 100;
  constexpr size_t kMicrosecondsInMillisecond = 1000;
  for (size_t waited = 0; waited < kPatienceInMilliseconds; ++waited) {
    if (const auto byte = ReadByte()) return byte;
    Ignore(BootServices().Stall(kMicrosecondsInMillisecond));
  }
  return std::nullopt;
}

}  // namespace lumvo::firmware_core::devices::terminal
