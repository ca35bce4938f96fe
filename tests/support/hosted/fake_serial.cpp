// The serial line of a hosted machine.
#include "tests/support/hosted/fake_serial.h"

#include "base/device_path/device_path.h"
#include "base/services/protocol.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

// Answers Serial I/O from memory: the test fills input, Read drains it, and Write appends to
// output and hands the same bytes to the screen. Moved bytes are reported to the processor as
// activity, while finding too little input makes it poll. The firmware can find the line only
// after Plug has installed it.
constexpr SERIAL_IO_MODE kDefaults{EFI_SERIAL_INPUT_BUFFER_EMPTY, 1'000'000, 115'200, 16, 8, NoParity, OneStopBit};

constexpr EFI_SERIAL_IO_PROTOCOL kSerialIo{
    .Revision = EFI_SERIAL_IO_PROTOCOL_REVISION,
    .Reset = Answer<EFI_SUCCESS>,
    .SetAttributes = Method<&FakeSerial::SetAttributes>,
    .SetControl = Answer<EFI_SUCCESS>,
    .GetControl = Method<&FakeSerial::GetControl>,
    .Write = Method<&FakeSerial::Write>,
    .Read = Method<&FakeSerial::Read>,
};

}  // namespace

FakeSerial::FakeSerial(Processor& processor, Screen& screen)
    : Implements(kSerialIo), processor_(processor), screen_(screen), mode_(kDefaults) {
  // The protocol points at the member itself, so what SetAttributes changes shows there at once.
  Interface()->Mode = &mode_;
}

void FakeSerial::Plug() {
  DevicePathBuilder path;
  path.AppendNode(ACPI_HID_DEVICE_PATH{.HID = PNP_ID_PCI_ROOT})
      .AppendNode(PCI_DEVICE_PATH{.Device = 0x1F})
      .AppendNode(ACPI_HID_DEVICE_PATH{.HID = PNP_ID_SERIAL_PORT})
      .AppendNode(UART_DEVICE_PATH{
          .BaudRate = kDefaults.BaudRate, .DataBits = kDefaults.DataBits, .Parity = NoParity, .StopBits = OneStopBit});
  handle = Must(InstallForGood(nullptr, {Must(Must(path.Finish()).Release()), Interface()}));
}

Result<void> FakeSerial::SetAttributes(uint64_t baud_rate, uint32_t fifo_depth, uint32_t timeout,
                                       EFI_PARITY_TYPE parity, uint8_t data_bits, EFI_STOP_BITS_TYPE stop_bits) {
  // Starts from the defaults, not the current mode, so an argument of 0 restores a default: after
  // 9600 baud, a call with 0 gives 115200 again.
  mode_ = kDefaults;
  if (baud_rate != 0) mode_.BaudRate = baud_rate;
  if (fifo_depth != 0) mode_.ReceiveFifoDepth = fifo_depth;
  if (timeout != 0) mode_.Timeout = timeout;
  if (parity != DefaultParity) mode_.Parity = parity;
  if (data_bits != 0) mode_.DataBits = data_bits;
  if (stop_bits != DefaultStopBits) mode_.StopBits = stop_bits;
  return {};
}

Result<void> FakeSerial::GetControl(uint32_t& control) {
  control = EFI_SERIAL_OUTPUT_BUFFER_EMPTY | (input.empty() ? EFI_SERIAL_INPUT_BUFFER_EMPTY : 0);
  if (input.empty()) processor_.Poll();
  return {};
}

Result<void> FakeSerial::Write(size_t& size, const void* buffer) {
  const std::string_view bytes(static_cast<const char*>(buffer), size);
  output += bytes;
  for (const char byte : bytes) screen_.Receive(byte);
  processor_.NoteActivity();
  // One microsecond per byte, whatever the baud rate: 80 bytes are 80 microseconds of work.
  processor_.Work(Microseconds(size));
  return {};
}

Result<void> FakeSerial::Read(size_t& size, void* buffer) {
  // Keeps the size asked for and stores the size delivered. Asked for 16 with 5 waiting, it hands
  // over 5, sets size to 5 and ends in EFI_TIMEOUT.
  const size_t wanted = std::exchange(size, std::min(size, input.size()));
  std::copy_n(input.begin(), size, static_cast<char*>(buffer));
  input.erase(input.begin(), input.begin() + static_cast<ptrdiff_t>(size));
  if (size > 0) processor_.NoteActivity();
  if (size == wanted) return {};
  processor_.Poll();
  return EFI_TIMEOUT;
}

}  // namespace lumvo::tests
