// setvar: shows one variable, or writes it from a list of typed data.
#include "base/containers/buffer.h"
#include "base/device_path/device_path.h"
#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "base/text/parse.h"
#include "shell/commands/debug/devices/commands.h"
#include "shell/commands/debug/devices/variables.h"
#include "shell/lib/collation.h"
#include "uefi/protocol/device_path_text.h"

namespace lumvo::shell::commands::debug::devices {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-guid", CommandFlagKind::kValue}, {u"-bs"}, {u"-rt"}, {u"-nv"}};
constexpr size_t kMostNumberDigits = 16;

constexpr bool IsHexDigit(CHAR16 c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// True for an empty text.
constexpr bool IsAllHexDigits(Text text) { return std::ranges::all_of(text, IsHexDigit); }

// A number is stored in the fewest of 1, 2, 4 or 8 bytes that hold its digits.
Result<void> AppendNumber(Text digits, BufferBuilder& bytes) {
  if (digits.size() > kMostNumberDigits || !IsAllHexDigits(digits)) return EFI_INVALID_PARAMETER;
  if (digits.empty()) return {};
  const uint64_t value = TRY(ParseHexUint64(digits).Checked());
  const size_t size = std::bit_ceil((digits.size() + 1) / 2);
  bytes.WriteBytes(BytesOf(value).first(size));
  return {};
}

Result<void> AppendHexBytes(Text digits, BufferBuilder& bytes) {
  if (digits.size() % 2 != 0 || !IsAllHexDigits(digits)) return EFI_INVALID_PARAMETER;
  Buffer parsed = TRY(Buffer::OfSize(digits.size() / 2));
  TRY(ParseHexBytes(digits, parsed));
  bytes.WriteBytes(parsed);
  return {};
}

Result<void> AppendAscii(Text text, BufferBuilder& bytes) {
  for (const CHAR16 c : text) bytes.Write(static_cast<uint8_t>(c));
  return {};
}

Result<void> AppendDevicePath(const Invocation& call, TerminatedText text, BufferBuilder& bytes) {
  const auto* converter = LocateProtocol<EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL>().value_or(nullptr);
  const Result<DevicePath> path =
      converter == nullptr ? EFI_NOT_FOUND : DevicePath::Adopt(converter->ConvertTextToDevicePath(text.CString()));
  if (!path) return call.Fail(EFI_INVALID_PARAMETER, kPathConversionFailed);
  bytes.WriteBytes(path->View().AsBytes());
  return {};
}

// One token without its '=', by its first characters.
Result<void> ParseSetvarData(const Invocation& call, TerminatedText token, BufferBuilder& bytes) {
  if (token.starts_with(u"0x") || token.starts_with(u"0X")) return AppendNumber(token.substr(2), bytes);
  if (token.starts_with(u'H')) return AppendHexBytes(token.substr(1), bytes);
  if (token.starts_with(u'S')) return AppendAscii(token.substr(1), bytes);
  if (token.starts_with(u'L')) {
    bytes.Write(token.substr(1));
    return {};
  }
  if (token.starts_with(u'P')) return AppendDevicePath(call, token.From(1), bytes);
  if (token.starts_with(u"--")) return AppendDevicePath(call, token.From(2), bytes);
  if (token.size() % 2 == 0 && IsAllHexDigits(token)) return AppendHexBytes(token, bytes);
  return AppendAscii(token, bytes);
}

Result<Buffer> DataOf(const Invocation& call, std::span<const TerminatedText> tokens) {
  BufferBuilder bytes;
  for (const TerminatedText token : tokens) {
    if (!token.starts_with(u'=')) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, token);
    const Result<void> parsed = ParseSetvarData(call, token.From(1), bytes);
    if (parsed.Status() == EFI_INVALID_PARAMETER) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, token);
    TRY(parsed);
  }
  return bytes.Finish();
}

Result<void> CheckDuplicateFlags(const Invocation& call) {
  const auto arguments = call.Argv().subspan(1);
  for (size_t index = 0; index < arguments.size(); ++index) {
    const auto same = [&](const CommandFlagEntry& flag) { return EqualsNoCase(arguments[index], flag.name); };
    const auto* flag = std::ranges::find_if(kFlags, same);
    if (flag == std::end(kFlags)) continue;
    if (std::ranges::count_if(arguments.first(index), [&](Text earlier) { return EqualsNoCase(earlier, flag->name); }))
      return call.Fail(EFI_INVALID_PARAMETER, kDuplicateFlag, arguments[index]);
    if (flag->kind == CommandFlagKind::kValue) ++index;
  }
  return {};
}

Result<void> ShowVariable(const Invocation& call, TerminatedText name, const EFI_GUID& vendor) {
  const Result<Buffer> data = ReadVariableToPool(name, vendor);
  if (!data) {
    PrintData(kUnableToGet, call.Name(), vendor, name);
    return EFI_ACCESS_DENIED;
  }
  PrintData(kVariableHeader, vendor, name, data->size());
  for (const uint8_t byte : *data) Print(kDataByte, byte);
  Print(kLineEnd);
  return {};
}

uint32_t AttributesAskedBy(const Invocation& call) {
  uint32_t attributes = 0;
  if (call.HasFlag(u"-bs")) attributes |= EFI_VARIABLE_BOOTSERVICE_ACCESS;
  if (call.HasFlag(u"-rt")) attributes |= EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  if (call.HasFlag(u"-nv")) attributes |= EFI_VARIABLE_NON_VOLATILE;
  return attributes;
}

Result<void> SetVariable(const Invocation& call, TerminatedText name, const EFI_GUID& vendor) {
  // An existing variable keeps its attributes, whatever the flags say.
  uint32_t attributes = 0;
  if (!ReadVariableToPool(name, vendor, &attributes)) attributes = AttributesAskedBy(call);
  const Result<Buffer> data = DataOf(call, call.Arguments().subspan(1));
  if (data && WriteVariable(name, vendor, attributes, *data)) return {};
  PrintData(kUnableToSet, call.Name(), vendor, name);
  return EFI_ACCESS_DENIED;
}

Result<void> SetvarCommandHandler(const Invocation& call) {
  TRY(CheckDuplicateFlags(call));
  if (call.Arguments().empty()) return call.TooFewArguments();
  const EFI_GUID vendor = TRY(VendorAskedBy(call)).value_or(EFI_GLOBAL_VARIABLE);
  const TerminatedText name = call.Arguments()[0];
  return call.Arguments().size() == 1 ? ShowVariable(call, name, vendor) : SetVariable(call, name, vendor);
}

}  // namespace

constinit const Command kSetvarCommand{
    .name = u"setvar", .handler = SetvarCommandHandler, .manual = kSetvarManual, .flags = kFlags};

}  // namespace lumvo::shell::commands::debug::devices
