// The registers of the 16550.
#include "firmware_core/devices/serial/uart.h"

#include <algorithm>

#include "base/machine/io.h"

namespace lumvo::firmware_core::devices::serial {
namespace {

constexpr uint64_t kFastestRate = 115200, kSlowestRate = 50;
constexpr uint8_t kFewestDataBits = 5, kMostDataBits = 8;

constexpr uint8_t kFifosOn = 0xC1;  // With the highest trigger level, up to which QEMU fills the receiver in one go.
constexpr uint8_t kFifosAreOn = 0xC0;
constexpr uint8_t kLongStop = 0x04, kDivisorLatch = 0x80;
constexpr uint8_t kLoopback = 0x10;
constexpr uint8_t kDataReady = 0x01, kSendFifoEmpty = 0x20, kAllSent = 0x40;
constexpr uint8_t kNothingThere = 0xFF;

// By EFI_PARITY_TYPE.
constexpr uint8_t kParityBits[] = {0x00, 0x00, 0x18, 0x08, 0x28, 0x38};

// The standard's bits for the modem's lines are where the two modem registers have them.
constexpr uint32_t kOutputLines = EFI_SERIAL_DATA_TERMINAL_READY | EFI_SERIAL_REQUEST_TO_SEND;
constexpr uint32_t kInputLines =
    EFI_SERIAL_CLEAR_TO_SEND | EFI_SERIAL_DATA_SET_READY | EFI_SERIAL_RING_INDICATE | EFI_SERIAL_CARRIER_DETECT;

}  // namespace

enum class Uart::Register : uint16_t {
  kData = 0,
  kDivisorLow = 0,
  kInterruptEnable = 1,
  kDivisorHigh = 1,
  kFifo = 2,
  kLineControl = 3,
  kModemControl = 4,
  kLineStatus = 5,
  kModemStatus = 6,
};

Result<LineSettings> LineSettings::Completed() const {
  LineSettings settings = *this;
  if (baud_rate == 0) settings.baud_rate = kFastestRate;
  if (data_bits == 0) settings.data_bits = kMostDataBits;
  if (parity == DefaultParity) settings.parity = NoParity;
  if (stop_bits == DefaultStopBits) settings.stop_bits = OneStopBit;
  if (settings.baud_rate < kSlowestRate || settings.baud_rate > kFastestRate || settings.data_bits < kFewestDataBits ||
      settings.data_bits > kMostDataBits || parity > SpaceParity || stop_bits > TwoStopBits) {
    return EFI_INVALID_PARAMETER;
  }
  return settings;
}

bool Uart::IsPresent() const { return Read(Register::kLineStatus) != kNothingThere; }

// One bit asks for the long stop: one and a half bits after five data bits, and two after more.
void Uart::Configure(const LineSettings& settings) {
  const auto divisor = static_cast<uint16_t>((kFastestRate + settings.baud_rate / 2) / settings.baud_rate);
  const auto framing = static_cast<uint8_t>((settings.data_bits - kFewestDataBits) | kParityBits[settings.parity] |
                                            (settings.stop_bits == OneStopBit ? 0 : kLongStop));
  Write(Register::kLineControl, framing | kDivisorLatch);
  Write(Register::kDivisorLow, static_cast<uint8_t>(divisor));
  Write(Register::kDivisorHigh, static_cast<uint8_t>(divisor >> 8));
  Write(Register::kLineControl, framing);
  Write(Register::kInterruptEnable, 0);
  if ((Read(Register::kFifo) & kFifosAreOn) != kFifosAreOn) EnableFifos();
}

uint32_t Uart::GetControl() const {
  const uint8_t modem = Read(Register::kModemControl);
  const uint8_t line = Read(Register::kLineStatus);
  uint32_t control = (modem & kOutputLines) | (Read(Register::kModemStatus) & kInputLines);
  if ((modem & kLoopback) != 0) control |= EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE;
  if ((line & kDataReady) == 0 && !rescued_[0] && !rescued_[1]) control |= EFI_SERIAL_INPUT_BUFFER_EMPTY;
  if ((line & kAllSent) != 0) control |= EFI_SERIAL_OUTPUT_BUFFER_EMPTY;
  return control;
}

void Uart::SetControl(uint32_t control) const {
  Write(Register::kModemControl,
        (control & kOutputLines) | ((control & EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE) != 0 ? kLoopback : 0));
}

size_t Uart::Send(Bytes bytes) const {
  if ((Read(Register::kLineStatus) & kSendFifoEmpty) == 0) return 0;
  const Bytes sent = bytes.first(std::min<size_t>(bytes.size(), kFifoDepth));
  WritePortBytes(base_ + std::to_underlying(Register::kData), sent);
  return sent.size();
}

std::optional<uint8_t> Uart::Receive() {
  for (std::optional<uint8_t>& byte : rescued_) {
    if (byte) return std::exchange(byte, std::nullopt);
  }
  if ((Read(Register::kLineStatus) & kDataReady) == 0) return std::nullopt;
  return Read(Register::kData);
}

uint8_t Uart::Read(Register which) const { return ReadPort8(base_ + std::to_underlying(which)); }
void Uart::Write(Register which, uint8_t value) const { WritePort8(base_ + std::to_underlying(which), value); }

// Turning the FIFOs on empties the receiver, so the byte that waits there is taken first, in loopback mode, where
// taking it does not ask for the next. A read afterwards does ask; from an empty FIFO it gives 0.
void Uart::EnableFifos() {
  const uint8_t modem = Read(Register::kModemControl);
  Write(Register::kModemControl, modem | kLoopback);
  rescued_[0] = Receive();
  Write(Register::kFifo, kFifosOn);
  Write(Register::kModemControl, modem);
  if (const uint8_t byte = Read(Register::kData); byte != 0) rescued_[1] = byte;
}

}  // namespace lumvo::firmware_core::devices::serial
