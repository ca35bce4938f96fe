// The serial driver: a bus with one child, whose device path says how the line is set.
#include "firmware_core/devices/serial/serial.h"

#include "base/containers/function_view.h"
#include "base/driver_model/controller_driver.h"
#include "base/services/task_priority.h"
#include "firmware_core/devices/pci/pci.h"
#include "firmware_core/devices/serial/uart.h"

namespace lumvo::firmware_core::devices::serial {
namespace {

// Drives the 16550 at COM1 as a bus driver whose one child carries Serial I/O. InstallSerial fills
// in the static Port, publishes it on a handle of its own and then installs the driver; Start
// turns the remaining path, or the remembered setup, into that child. The setup is kept in the
// Port, while the time-out, the mode and the handshake flag belong to SerialPort and begin afresh
// with each new one. Reads and writes both run through Transfer, and changes to the line end in
// ApplyLineSettings, which programs the chip and brings the mode up to date.
constexpr uint16_t kCom1 = 0x3F8;
constexpr uint32_t kDefaultTimeout = 1'000'000;
constexpr uint32_t kPollMicroseconds = 10;
constexpr uint32_t kSettableControls = EFI_SERIAL_DATA_TERMINAL_READY | EFI_SERIAL_REQUEST_TO_SEND |
                                       EFI_SERIAL_HARDWARE_LOOPBACK_ENABLE | EFI_SERIAL_HARDWARE_FLOW_CONTROL_ENABLE;
constexpr uint32_t kKnownControls = kSettableControls | EFI_SERIAL_CLEAR_TO_SEND | EFI_SERIAL_DATA_SET_READY |
                                    EFI_SERIAL_RING_INDICATE | EFI_SERIAL_CARRIER_DETECT |
                                    EFI_SERIAL_INPUT_BUFFER_EMPTY | EFI_SERIAL_OUTPUT_BUFFER_EMPTY;

// What a child's path says, zeros for defaults included.
struct Setup {
  // Nothing when the path does not begin with a UART node.
  static std::optional<Setup> From(DevicePathView path) {
    const auto* uart = path.empty() ? nullptr : path.First().As<UART_DEVICE_PATH>();
    if (uart == nullptr) return std::nullopt;
    Setup setup{
        .line = {uart->BaudRate, uart->DataBits, EFI_PARITY_TYPE{uart->Parity}, EFI_STOP_BITS_TYPE{uart->StopBits}}};
    const DevicePathView rest = path.After(path.First());
    const auto* flow = rest.empty() ? nullptr : rest.First().As<UART_FLOW_CONTROL_DEVICE_PATH>();
    if (flow != nullptr && EFI_GUID{flow->Guid} == DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL)
      setup.flow_control = uint32_t{flow->FlowControlMap};
    return setup;
  }

  // Zeros are written as they stand, so the child's UART node repeats what was asked for. Hence
  // baud rates 0 and 115200 make two different setups to operator==, though both run the line at
  // 115200.
  Result<DevicePath> PathUnder(DevicePathView port) const {
    DevicePathBuilder path;
    path.Append(port).AppendNode(UART_DEVICE_PATH{.BaudRate = line.baud_rate,
                                                  .DataBits = line.data_bits,
                                                  .Parity = static_cast<uint8_t>(line.parity),
                                                  .StopBits = static_cast<uint8_t>(line.stop_bits)});
    if (flow_control) {
      path.AppendNode(UART_FLOW_CONTROL_DEVICE_PATH{.Guid = DEVICE_PATH_MESSAGING_UART_FLOW_CONTROL,
                                                    .FlowControlMap = *flow_control});
    }
    return path.Finish();
  }

  bool operator==(const Setup&) const = default;

  LineSettings line;
  std::optional<uint32_t> flow_control;
};

// The protocol on the port's own handle. It outlives the driver, so a reconnected port is set up as it was.
struct Port {
  static constexpr EFI_GUID kGuid = "5C0E7A41-8D36-4B9F-A2E5-17F4C9B3D608"_guid;

  Uart uart{kCom1};
  Setup setup{};
  DevicePath path;
};

class SerialPort : public Controller<Port>, public Implements<SerialPort, EFI_SERIAL_IO_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "UART"_signature;
  static constexpr const CHAR16* kDriverName = u"Serial Port Driver";
  static constexpr bool kIsBus = true;

  explicit SerialPort(Binding binding)
      : Controller(std::move(binding)),
        Implements({EFI_SERIAL_IO_PROTOCOL_REVISION, Method<&SerialPort::Reset>, Method<&SerialPort::SetAttributes>,
                    Method<&SerialPort::SetControl>, Method<&SerialPort::GetControl>, Method<&SerialPort::Write>,
                    Method<&SerialPort::Read>, &mode_}) {}

  Result<void> Start(DevicePathView remaining) {
    const std::optional<Setup> asked = Setup::From(remaining);
    if (!asked && !remaining.empty()) return EFI_UNSUPPORTED;
    // An empty path asks for nothing in particular, so the child gets the setup that the port had
    // last.
    const Setup setup = asked.value_or(Held().setup);
    if (child_.Get() != nullptr && setup == Held().setup) return EFI_ALREADY_STARTED;
    // The request is checked and its path built before Stop, so one that cannot be met, such as
    // nine data bits, leaves the present child as it was.
    TRY(setup.line.Completed());
    DevicePath path = TRY(setup.PathUnder(Held().path));
    TRY(Stop());
    // Only after Stop has succeeded, because the old child was installed with path_.Raw(). Reset
    // then comes before Install, so that whoever finds the new child finds a configured line and a
    // filled-in mode.
    path_ = std::move(path);
    Held().setup = setup;
    TRY(Reset());
    return child_.Install(*this, {path_.Raw(), Interface()});
  }

  Result<void> StopChild(EFI_HANDLE child) { return child == child_.Get() ? Stop() : EFI_NOT_FOUND; }
  Result<void> Stop() { return child_.Uninstall(*this); }

  const CHAR16* Name(EFI_HANDLE child) const {
    if (child == nullptr) return u"COM1";
    return child == child_.Get() ? u"16550 UART" : nullptr;
  }

 private:
  Result<void> Reset() {
    TRY(ApplyLineSettings());
    const bool handshakes = (Held().setup.flow_control.value_or(0) & UART_FLOW_CONTROL_HARDWARE) != 0;
    // This replaces all the settable controls at once, so a reset also ends loopback.
    return SetControl(EFI_SERIAL_DATA_TERMINAL_READY | EFI_SERIAL_REQUEST_TO_SEND |
                      (handshakes ? EFI_SERIAL_HARDWARE_FLOW_CONTROL_ENABLE : 0));
  }

  Result<void> SetAttributes(uint64_t baud_rate, uint32_t /*receive_fifo_depth*/, uint32_t timeout,
                             EFI_PARITY_TYPE parity, uint8_t data_bits, EFI_STOP_BITS_TYPE stop_bits) {
    const Setup setup{TRY(LineSettings{baud_rate, data_bits, parity, stop_bits}.Completed()),
                      Held().setup.flow_control};
    // Set after the check, so that refused attributes leave the time-out alone, and before the
    // comparison, so that a new time-out by itself needs no new path.
    mode_.Timeout = timeout != 0 ? timeout : kDefaultTimeout;
    // Both sides are completed: if the port holds zeros and the caller names 115200 baud, 8 data
    // bits, no parity and one stop bit, the line stays as it is.
    if (setup.line == TRY(Held().setup.line.Completed())) return {};
    // Those who use the port start again within Replace, and must find the new settings then.
    DevicePath old_path = std::exchange(path_, TRY(setup.PathUnder(Held().path)));
    const Setup old_setup = std::exchange(Held().setup, setup);
    TRY(ApplyLineSettings());
    if (child_.Replace(path_.Raw())) return {};
    path_ = std::move(old_path);
    Held().setup = old_setup;
    TRY(ApplyLineSettings());
    return EFI_DEVICE_ERROR;
  }

  Result<void> SetControl(uint32_t control) {
    if ((control & ~kSettableControls) != 0) return EFI_UNSUPPORTED;
    // The chip is not told of this bit. Write honours it by watching Clear To Send, and GetControl
    // adds it back from here.
    handshakes_ = (control & EFI_SERIAL_HARDWARE_FLOW_CONTROL_ENABLE) != 0;
    Held().uart.SetControl(control);
    return {};
  }

  Result<void> GetControl(uint32_t& control) const {
    control = Held().uart.GetControl() | (handshakes_ ? EFI_SERIAL_HARDWARE_FLOW_CONTROL_ENABLE : 0);
    return {};
  }

  Result<void> Write(size_t& size, const void* buffer) {
    // The span is made before Transfer runs, while size still holds the caller's count; Transfer
    // then sets size to 0. Forty bytes go out in steps of 16, 16 and 8.
    return Transfer(size, buffer, [&, bytes = BytesAt(buffer, size)](size_t done) -> size_t {
      if (handshakes_ && (Held().uart.GetControl() & EFI_SERIAL_CLEAR_TO_SEND) == 0) return 0;
      return Held().uart.Send(bytes.subspan(done));
    });
  }

  Result<void> Read(size_t& size, void* buffer) {
    return Transfer(size, buffer, [&, bytes = MutableBytesAt(buffer, size)](size_t done) -> size_t {
      const std::optional<uint8_t> byte = Held().uart.Receive();
      if (byte) bytes[done] = *byte;
      return byte ? 1 : 0;
    });
  }

  // Repeats a step, which gives how many bytes it moved, until all are or none has been for the time-out.
  Result<void> Transfer(size_t& size, const void* buffer, FunctionView<size_t(size_t)> step) const {
    // From here size counts what has been moved, so a caller that gets EFI_TIMEOUT still learns
    // how much was done.
    const size_t wanted = std::exchange(size, 0);
    if (buffer == nullptr && wanted != 0) return EFI_INVALID_PARAMETER;
    const RaisedTpl exclusive(TPL_NOTIFY);
    // The wait has 64 bits because a 32-bit one would wrap before it could exceed the longest
    // time-outs.
    for (uint64_t waited = 0; size < wanted;) {
      if (const size_t moved = step(size); moved != 0) {
        size += moved;
        waited = 0;
        continue;
      }
      waited += kPollMicroseconds;
      // Only an unbroken wait counts, as each byte moved sets it back to 0. With the default of
      // 1,000,000, the line may stay idle for 100,000 stalls of 10 microseconds before the next
      // empty step gives up.
      if (waited > mode_.Timeout) return EFI_TIMEOUT;
      TRY(BootServices().Stall(kPollMicroseconds));
    }
    return {};
  }

  Result<void> ApplyLineSettings() {
    const LineSettings line = TRY(Held().setup.line.Completed());
    // While Configure has the divisor latch open, the data register is the divisor's low byte, so
    // no transfer from a notification may come between.
    const RaisedTpl exclusive(TPL_NOTIFY);
    Held().uart.Configure(line);
    mode_.BaudRate = line.baud_rate;
    mode_.DataBits = line.data_bits;
    mode_.Parity = line.parity;
    mode_.StopBits = line.stop_bits;
    return {};
  }

  SERIAL_IO_MODE mode_{.ControlMask = kKnownControls, .Timeout = kDefaultTimeout, .ReceiveFifoDepth = Uart::kFifoDepth};
  bool handshakes_ = false;
  DevicePath path_;
  ChildHandle<Port> child_;
};

// Static, since the handle made by InstallForGood keeps pointers to it and to its path.
constinit Port com1;

}  // namespace

Result<void> InstallSerial(EFI_HANDLE image) {
  if (!com1.uart.IsPresent()) return {};
  const DevicePath bridge = TRY(pci::PathOfIsaBridge());
  com1.path =
      TRY(DevicePathBuilder().Append(bridge).AppendNode(ACPI_HID_DEVICE_PATH{.HID = PNP_ID_SERIAL_PORT}).Finish());
  // Completed here, so that a first child started without a path names the real values in its own
  // path, not zeros.
  com1.setup.line = TRY(LineSettings{}.Completed());
  TRY(InstallForGood(nullptr, {com1.path.Raw(), &com1}));
  return InstallDriver<SerialPort>(image);
}

}  // namespace lumvo::firmware_core::devices::serial
