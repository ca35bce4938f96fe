// The serial line of a hosted machine, with the test's keyboard and screen at its far end.
#pragma once

#include <deque>

#include "base/services/adapter.h"
#include "tests/support/hosted/processor.h"
#include "tests/support/hosted/screen.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/serial_io.h"

namespace lumvo::tests {

class FakeSerial : public Implements<FakeSerial, EFI_SERIAL_IO_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "LINE"_signature;

  FakeSerial(Processor& processor, Screen& screen);

  // Its device path is PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)/Uart(115200,8,N,1), as on a q35 machine.
  void Plug();

  Result<void> SetAttributes(uint64_t baud_rate, uint32_t fifo_depth, uint32_t timeout, EFI_PARITY_TYPE parity,
                             uint8_t data_bits, EFI_STOP_BITS_TYPE stop_bits);
  Result<void> GetControl(uint32_t& control);
  Result<void> Write(size_t& size, const void* buffer);
  Result<void> Read(size_t& size, void* buffer);

  EFI_HANDLE handle = nullptr;
  std::deque<char> input;
  std::string output;  // Every byte, as it was written.

 private:
  Processor& processor_;
  Screen& screen_;
  SERIAL_IO_MODE mode_;
};

}  // namespace lumvo::tests
