// A 16550 serial controller.
#pragma once

#include <array>
#include <optional>

#include "base/memory/bytes.h"
#include "uefi/protocol/serial_io.h"

namespace lumvo::firmware_core::devices::serial {

struct LineSettings {
  // With the defaults in place of zeros. EFI_INVALID_PARAMETER for what the controller cannot do.
  Result<LineSettings> Completed() const;

  bool operator==(const LineSettings&) const = default;

  uint64_t baud_rate;
  uint8_t data_bits;
  EFI_PARITY_TYPE parity;
  EFI_STOP_BITS_TYPE stop_bits;
};

// Nothing here discards what has been received: keys may have been typed since the machine started.
class Uart {
 public:
  static constexpr uint32_t kFifoDepth = 16;

  explicit constexpr Uart(uint16_t base) : base_(base) {}

  bool IsPresent() const;

  // Takes completed settings.
  void Configure(const LineSettings& settings);

  // In the EFI_SERIAL_ bits.
  uint32_t GetControl() const;
  void SetControl(uint32_t control) const;

  // Gives how many of the bytes the controller had room for.
  size_t Send(Bytes bytes) const;
  std::optional<uint8_t> Receive();

 private:
  enum class Register : uint16_t;

  uint8_t Read(Register which) const;
  void Write(Register which, uint8_t value) const;
  void EnableFifos();

  uint16_t base_;
  std::array<std::optional<uint8_t>, 2> rescued_;  // Received before the FIFOs were on.
};

}  // namespace lumvo::firmware_core::devices::serial
