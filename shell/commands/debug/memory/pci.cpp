// pci: lists the functions behind every root bridge, or dumps and explains the configuration space of one.
#include "uefi/industry/pci.h"

#include "base/memory/sizes.h"
#include "shell/commands/debug/memory/class_names.h"
#include "shell/commands/debug/memory/commands.h"
#include "shell/commands/debug/memory/express_capability.h"
#include "shell/commands/debug/memory/extended_capabilities.h"
#include "shell/lib/break.h"
#include "shell/lib/hex_dump.h"
#include "shell/lib/numbers.h"
#include "shell/lib/root_bridges.h"

namespace lumvo::shell::commands::debug::memory {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-s", CommandFlagKind::kValue}, {u"-i"}, {u"-ec", CommandFlagKind::kValue}};

constexpr size_t kIdentityBytes = 16;
constexpr size_t kFirstDumpPart = 0x40;
constexpr uint8_t kHeaderLayoutMask = 0x7F;
constexpr uint16_t kBistOffset = 0x0F;
constexpr uint16_t kCacheLineSizeOffset = 0x0C;
constexpr uint16_t kLatencyTimerOffset = 0x0D;
constexpr uint8_t kBistCapableBit = 0x80;

using Space = std::array<uint8_t, kExtendedSpaceSize>;

// Where a function is, and what of the -ec flag.
struct Target {
  uint32_t segment = 0;
  uint8_t bus = 0;
  uint8_t device = 0;
  uint8_t function = 0;
  std::optional<uint16_t> extended_id;
};

Result<void> CheckFlagValues(const Invocation& call) {
  for (const Text flag : {u"-s", u"-ec"}) {
    if (call.HasFlag(flag) && !call.GetFlagValue(flag))
      return call.Fail(EFI_INVALID_PARAMETER, kMissingFlagValue, flag);
  }
  return {};
}

// Reads one configuration item; a function that does not answer reads as all ones.
template <class T>
T ReadItem(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL& io, uint64_t address) {
  constexpr auto kWidth = sizeof(T) == sizeof(uint16_t) ? EfiPciWidthUint16 : EfiPciWidthUint32;
  T value = static_cast<T>(~T{0});
  if (EFI_ERROR(io.Pci.Read(&io, kWidth, address, 1, &value))) return static_cast<T>(~T{0});
  return value;
}

// Gives whether the device has more functions to look at.
bool ListFunction(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL& io, uint8_t bus, uint8_t device, uint8_t function,
                  bool& heading_printed) {
  const uint64_t address = EFI_PCI_ADDRESS(bus, device, function, 0);
  if (ReadItem<uint16_t>(io, address) == PCI_VENDOR_ID_NONE) return function != 0;
  std::array<uint8_t, kIdentityBytes> header{};
  for (size_t offset = 0; offset < header.size(); offset += sizeof(uint32_t))
    Store(header, offset, ReadItem<uint32_t>(io, address + offset));
  if (!std::exchange(heading_printed, true)) Print(kListHeading);
  Print(kListFunction, io.SegmentNumber, bus, device, function);
  PrintPciClassText(Load<ClassCode>(header, PCI_CLASSCODE_OFFSET), false);
  Print(kListIdentity, Load<uint16_t>(header, PCI_VENDOR_ID_OFFSET), Load<uint16_t>(header, PCI_DEVICE_ID_OFFSET),
        header[PCI_CLASSCODE_OFFSET]);
  return function != 0 || (header[PCI_HEADER_TYPE_OFFSET] & PCI_HEADER_TYPE_MULTI_FUNCTION) != 0;
}

Result<void> ListFunctions(const Invocation& call, std::span<const EFI_HANDLE> bridges) {
  bool heading_printed = false;
  for (const EFI_HANDLE handle : bridges) {
    const Result<RootBridgeConfiguration> bridge = GetRootBridgeConfiguration(handle);
    if (!bridge) return call.Fail(EFI_NOT_FOUND, kNoBridgeConfiguration);
    for (const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR& buses : TRY(bridge->BusRanges())) {
      const uint64_t last = std::min<uint64_t>(buses.AddrRangeMax, PCI_MAX_BUS);
      for (uint64_t bus = buses.AddrRangeMin; bus <= last; ++bus) {
        for (uint8_t device = 0; device <= PCI_MAX_DEVICE; ++device) {
          for (uint8_t function = 0; function <= PCI_MAX_FUNC; ++function) {
            TRY(CheckBreak());
            if (!ListFunction(*bridge->io, static_cast<uint8_t>(bus), device, function, heading_printed)) break;
          }
        }
      }
    }
  }
  return {};
}

Result<uint64_t> ReadHexadecimal(const Invocation& call, TerminatedText text, uint64_t most) {
  const Result<uint64_t> number = TextToUint64(text, kHexadecimal);
  if (!number) return call.Fail(EFI_INVALID_PARAMETER, kNotHexadecimal, text);
  if (*number > most) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, text);
  return *number;
}

Result<Target> ReadTarget(const Invocation& call) {
  const auto argument = [&call](size_t position) { return call.GetPositionalValue(position).value(); };
  Target target;
  if (const auto segment = call.GetFlagValue(u"-s"))
    target.segment = static_cast<uint32_t>(TRY(ReadHexadecimal(call, *segment, UINT32_MAX)));
  target.bus = static_cast<uint8_t>(TRY(ReadHexadecimal(call, argument(1), PCI_MAX_BUS)));
  target.device = static_cast<uint8_t>(TRY(ReadHexadecimal(call, argument(2), PCI_MAX_DEVICE)));
  if (call.CountPositionalValues() > 3)
    target.function = static_cast<uint8_t>(TRY(ReadHexadecimal(call, argument(3), PCI_MAX_FUNC)));
  if (const auto id = call.GetFlagValue(u"-ec"))
    target.extended_id = static_cast<uint16_t>(TRY(ReadHexadecimal(call, *id, UINT16_MAX)));
  return target;
}

Result<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*> FindBridge(const Invocation& call, std::span<const EFI_HANDLE> bridges,
                                                    const Target& target) {
  for (const EFI_HANDLE handle : bridges) {
    const Result<RootBridgeConfiguration> bridge = GetRootBridgeConfiguration(handle);
    if (!bridge) break;
    if (bridge->io->SegmentNumber == target.segment && bridge->Decodes(ACPI_ADDRESS_SPACE_TYPE_BUS, target.bus))
      return bridge->io;
  }
  return call.Fail(EFI_NOT_FOUND, kNoBridgeForBus, target.segment, target.bus);
}

void ExplainHeader(const ConfigurationSpace& header) {
  constexpr Message<"d"> kCommandBits[] = {kCommandBit0, kCommandBit1, kCommandBit2, kCommandBit3, kCommandBit4,
                                           kCommandBit5, kCommandBit6, kCommandBit7, kCommandBit8, kCommandBit9};
  constexpr std::pair<Message<"d">, unsigned> kStatusBits[] = {
      {kStatusBit4, 4}, {kStatusBit5, 5}, {kStatusBit7, 7}, {kStatusBit8, 8}};
  constexpr std::pair<Message<"d">, unsigned> kErrorBits[] = {
      {kStatusBit11, 11}, {kStatusBit12, 12}, {kStatusBit13, 13}, {kStatusBit14, 14}, {kStatusBit15, 15}};
  constexpr Message<""> kDevselTimings[] = {kDevselFast, kDevselMedium, kDevselSlow, kDevselReserved};
  constexpr Message<""> kLayouts[] = {kPciDevice, kP2pBridge, kCardBusBridge};
  const auto byte = [&header](uint16_t offset) { return header.Read<uint8_t>(offset).value_or(0); };
  const auto word = [&header](uint16_t offset) { return header.Read<uint16_t>(offset).value_or(0); };

  Print(kLineEnd);
  Print(kIdentity, PCI_VENDOR_ID_OFFSET, word(PCI_VENDOR_ID_OFFSET), PCI_DEVICE_ID_OFFSET, word(PCI_DEVICE_ID_OFFSET));
  const uint16_t command = word(PCI_COMMAND_OFFSET);
  Print(kCommandRegister, PCI_COMMAND_OFFSET, command);
  for (unsigned bit = 0; bit < std::size(kCommandBits); ++bit) Print(kCommandBits[bit], BitField(command, bit, bit));
  const uint16_t status = word(PCI_PRIMARY_STATUS_OFFSET);
  Print(kStatusRegister, PCI_PRIMARY_STATUS_OFFSET, status);
  for (const auto& [line, bit] : kStatusBits) Print(line, BitField(status, bit, bit));
  Print(kDevselTiming);
  Print(kDevselTimings[BitField(status, 10, 9)]);
  for (const auto& [line, bit] : kErrorBits) Print(line, BitField(status, bit, bit));
  Print(kLineEnd);

  Print(kRevisionId, PCI_REVISION_ID_OFFSET, byte(PCI_REVISION_ID_OFFSET));
  Print(kBist, kBistOffset);
  if (const uint8_t bist = byte(kBistOffset); (bist & kBistCapableBit) != 0) {
    Print(kBistCapable, BitField(bist, 3, 0));
  } else {
    Print(kBistIncapable);
  }
  Print(kCacheLineSize, kCacheLineSizeOffset, byte(kCacheLineSizeOffset));
  Print(kLatencyTimer, kLatencyTimerOffset, byte(kLatencyTimerOffset));
  const uint8_t header_type = byte(PCI_HEADER_TYPE_OFFSET);
  Print(kHeaderType, PCI_HEADER_TYPE_OFFSET, header_type);
  Print((header_type & PCI_HEADER_TYPE_MULTI_FUNCTION) != 0 ? kMultiFunction : kSingleFunction);
  const size_t layout = header_type & kHeaderLayoutMask;
  Print(layout < std::size(kLayouts) ? kLayouts[layout] : kReservedHeader);
  Print(kClassLabel);
  PrintPciClassText(Load<ClassCode>(header.View(), PCI_CLASSCODE_OFFSET), true);
  Print(kLineEnd);
}

// A break ends it early, which is no failure.
Result<void> ExplainExpress(const ConfigurationSpace& whole, uint8_t express, const Target& target) {
  const ConfigurationSpace header(whole.Clip(0, kHeaderSpaceSize));
  Print(kExpressHeading);
  TRY(ExplainExpressCapability(header, express));
  const unsigned link_width = MaximumLinkWidth(header, express);
  ExtendedCapabilityWalk walk(whole);
  while (const std::optional<ExtendedCapability> capability = walk.Next()) {
    TRY(CheckBreak());
    if (!target.extended_id || *target.extended_id == capability->id)
      ExplainExtendedCapability(whole, *capability, link_width);
  }
  return {};
}

Result<void> DumpFunction(const Invocation& call, std::span<const EFI_HANDLE> bridges) {
  const Target target = TRY(ReadTarget(call));
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL& io = *TRY(FindBridge(call, bridges, target));
  Space bytes{};
  const uint64_t address = EFI_PCI_ADDRESS(target.bus, target.device, target.function, 0);
  if (EFI_ERROR(io.Pci.Read(&io, EfiPciWidthUint8, address, kHeaderSpaceSize, bytes.data())))
    return call.Fail(EFI_ACCESS_DENIED, kCannotReadConfiguration);
  Print(kDumpHeading, target.segment, target.bus, target.device, target.function, target.segment, target.bus,
        target.device, target.function);
  const Bytes header_bytes = std::span(bytes).first(kHeaderSpaceSize);
  PrintHexDump(2, 0, header_bytes.first(kFirstDumpPart));
  Print(kLineEnd);
  PrintHexDump(2, kFirstDumpPart, header_bytes.subspan(kFirstDumpPart));

  const ConfigurationSpace header(header_bytes);
  const std::optional<uint8_t> express = header.FindExpressCapability();
  bool has_extended_space = false;
  if (express) {
    const uint64_t extended_address = EFI_PCI_ADDRESS(target.bus, target.device, target.function, kHeaderSpaceSize);
    const MutableBytes extended = std::span(bytes).subspan(kHeaderSpaceSize);
    has_extended_space = !EFI_ERROR(
        io.Pci.Read(&io, EfiPciWidthUint32, extended_address, extended.size() / sizeof(uint32_t), extended.data()));
    if (has_extended_space && !IsBreakRequested()) {
      Print(kExtendedHeading);
      PrintHexDump(2, kHeaderSpaceSize, extended);
    }
  }
  if (!call.HasFlag(u"-i")) return {};
  ExplainHeader(header);
  if (!has_extended_space || IsBreakRequested()) return {};
  const Result<void> explained = ExplainExpress(ConfigurationSpace(bytes), *express, target);
  return explained.Status() == EFI_ABORTED ? Result<void>() : explained;
}

Result<void> PciCommandHandler(const Invocation& call) {
  if (call.Arguments().size() == 1) return call.TooFewArguments();
  TRY(CheckFlagValues(call));
  const Vector<EFI_HANDLE> bridges = TRY(ListRootBridges(call));
  if (call.Arguments().empty()) return ListFunctions(call, bridges.View());
  return DumpFunction(call, bridges.View());
}

}  // namespace

constinit const Command kPciCommand{u"pci", PciCommandHandler, kPciManual, kFlags, AtMost(3)};

}  // namespace lumvo::shell::commands::debug::memory
