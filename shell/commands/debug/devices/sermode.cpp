// sermode: lists the settings of serial ports, or changes those of one.
#include "base/services/protocol.h"
#include "shell/commands/debug/devices/commands.h"
#include "shell/commands/debug/devices/numbers.h"
#include "shell/lib/inspector/handles.h"
#include "shell/lib/numbers.h"
#include "uefi/protocol/serial_io.h"

namespace lumvo::shell::commands::debug::devices {
namespace {

using SerialIo = OpenedProtocol<EFI_SERIAL_IO_PROTOCOL>;

constexpr size_t kSettingCount = 5;  // The handle, and four settings.

struct LineSettings {
  uint64_t baud_rate;
  EFI_PARITY_TYPE parity;
  uint8_t data_bits;
  EFI_STOP_BITS_TYPE stop_bits;
};

constexpr Text kParityLetters = u"DNEOMS";

CHAR16 ParityLetter(uint32_t parity) { return parity < kParityLetters.size() ? kParityLetters[parity] : u'U'; }

Text StopBitsText(uint32_t stop_bits) {
  constexpr Text kNames[] = {u"Default", u"1", u"1.5", u"2"};
  return stop_bits < std::size(kNames) ? kNames[stop_bits] : u"Unknown";
}

Result<HandleList> SerialHandles(const Invocation& call) {
  Result<HandleList> handles = ListHandlesByProtocol(&EFI_SERIAL_IO_PROTOCOL::kGuid);
  if (!handles || handles->empty()) return call.Fail(EFI_INVALID_PARAMETER, kNoSerialPorts);
  return handles;
}

Result<SerialIo> OpenSerialIo(EFI_HANDLE handle) {
  return SerialIo::Open(handle, ImageHandle(), nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
}

// All ports, or only the one with that index.
Result<void> PrintSerialPortSettings(const Invocation& call, std::optional<uint64_t> only) {
  bool printed = false;
  for (const EFI_HANDLE handle : TRY(SerialHandles(call))) {
    const size_t index = HandleToIndex(handle);
    if (only && index != *only) continue;
    const Result<SerialIo> serial = OpenSerialIo(handle);
    if (!serial) return call.Fail(EFI_NOT_FOUND, kNoSerialPorts);
    const SERIAL_IO_MODE& mode = *(*serial)->Mode;
    Print(kPortSettings, index, AddressOf(handle), mode.BaudRate, ParityLetter(mode.Parity), mode.DataBits,
          StopBitsText(mode.StopBits));
    printed = true;
  }
  if (only && !printed) return call.Fail(EFI_NOT_FOUND, kNoSuchSerialPort);
  return {};
}

std::optional<EFI_PARITY_TYPE> ParityOf(Text text) {
  if (text.size() != 1) return std::nullopt;
  constexpr Text kLowerCase = u"dneoms";
  const size_t position = std::min(kParityLetters.find(text[0]), kLowerCase.find(text[0]));
  if (position == Text::npos) return std::nullopt;
  return static_cast<EFI_PARITY_TYPE>(position);
}

std::optional<EFI_STOP_BITS_TYPE> StopBitsOf(uint64_t number) {
  switch (number) {
    case 0: return DefaultStopBits;
    case 1: return OneStopBit;
    case 2: return TwoStopBits;
    case 15: return OneFiveStopBits;
    default: return std::nullopt;
  }
}

Result<LineSettings> SettingsAskedBy(const Invocation& call) {
  const auto arguments = call.Arguments();
  const auto invalid = [&](Text text) { return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, text); };
  const Result<uint64_t> baud_rate = DecimalOrHexNumber(arguments[1]);
  if (!baud_rate) return invalid(arguments[1]);
  const std::optional<EFI_PARITY_TYPE> parity = ParityOf(arguments[2]);
  if (!parity) return invalid(arguments[2]);
  const Result<uint64_t> data_bits = DecimalOrHexNumber(arguments[3]);
  if (!data_bits || (*data_bits != 4 && *data_bits != 7 && *data_bits != 8)) return invalid(arguments[3]);
  const std::optional<EFI_STOP_BITS_TYPE> stop_bits =
      DecimalOrHexNumber(arguments[4]).transform(StopBitsOf).value_or(std::nullopt);
  if (!stop_bits) return invalid(arguments[4]);
  return LineSettings{*baud_rate, *parity, static_cast<uint8_t>(*data_bits), *stop_bits};
}

Result<void> ChangeSettings(const Invocation& call, uint64_t index, const LineSettings& settings) {
  for (const EFI_HANDLE handle : TRY(SerialHandles(call))) {
    if (HandleToIndex(handle) != index) continue;
    const Result<SerialIo> serial = OpenSerialIo(handle);
    if (!serial) break;
    const SERIAL_IO_MODE& mode = *(*serial)->Mode;
    const EFI_STATUS status =
        (*serial)->SetAttributes(serial->Get(), settings.baud_rate, mode.ReceiveFifoDepth, mode.Timeout,
                                 settings.parity, settings.data_bits, settings.stop_bits);
    if (!EFI_ERROR(status)) {
      Print(kModeSet, index);
      return {};
    }
    if (status == EFI_INVALID_PARAMETER) return call.Fail(EFI_UNSUPPORTED, kSettingsUnsupported, index);
    if (status == EFI_DEVICE_ERROR) return call.Fail(EFI_ACCESS_DENIED, kSerialDeviceFailing, index);
    return call.Fail(EFI_ACCESS_DENIED, kModeChangeFailed, index);
  }
  return call.Fail(EFI_INVALID_PARAMETER, kNotSerialHandle, index);
}

Result<void> SermodeCommandHandler(const Invocation& call) {
  const auto arguments = call.Arguments();
  if (arguments.size() > kSettingCount) return call.TooManyArguments();
  if (arguments.size() > 1 && arguments.size() < kSettingCount) return call.TooFewArguments();
  if (arguments.empty()) return PrintSerialPortSettings(call, std::nullopt);
  const Result<uint64_t> index = TextToUint64(arguments[0], kHexadecimal);
  if (!index) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, arguments[0]);
  if (arguments.size() == 1) return PrintSerialPortSettings(call, *index);
  return ChangeSettings(call, *index, TRY(SettingsAskedBy(call)));
}

}  // namespace

constinit const Command kSermodeCommand{.name = u"sermode", .handler = SermodeCommandHandler, .manual = kSermodeManual};

}  // namespace lumvo::shell::commands::debug::devices
