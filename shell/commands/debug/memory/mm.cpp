// mm: reads and writes one item of memory, memory-mapped I/O, port space or configuration space, once or address
// after address.
#include "base/memory/sizes.h"
#include "base/services/protocol.h"
#include "shell/commands/debug/memory/access.h"
#include "shell/commands/debug/memory/commands.h"
#include "shell/lib/numbers.h"
#include "shell/lib/prompt.h"
#include "shell/lib/root_bridges.h"
#include "shell/lib/script.h"

namespace lumvo::shell::commands::debug::memory {
namespace {

constexpr CommandFlagEntry kFlags[] = {
    {u"-mmio"}, {u"-mem"}, {u"-io"}, {u"-pci"}, {u"-pcie"}, {u"-n"}, {u"-w", CommandFlagKind::kValue}};

struct TypeFlag {
  Text flag;
  AccessType type;
  Message<""> label;
};

constexpr TypeFlag kTypes[] = {
    {u"-mem", AccessType::kMemory, kMemoryLabel},
    {u"-mmio", AccessType::kMmio, kMmioLabel},
    {u"-io", AccessType::kIo, kIoLabel},
    {u"-pci", AccessType::kPci, kPciLabel},
    {u"-pcie", AccessType::kPciExpress, kPcieLabel},
};

// Where an item is, and how it is reached.
struct Place {
  const TypeFlag* type;
  size_t width;
  uint64_t address;  // As the user gave it.
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* bridge = nullptr;
  EFI_CPU_IO2_PROTOCOL* cpu_io = nullptr;

  uint64_t Mask() const { return width == sizeof(uint64_t) ? UINT64_MAX : (uint64_t{1} << (8 * width)) - 1; }
  bool IsConfiguration() const { return type->type == AccessType::kPci || type->type == AccessType::kPciExpress; }
};

// The segment and the address that the root bridge takes, of the two forms that users type.
struct ConfigurationAddress {
  uint64_t segment;
  uint8_t bus;
  uint64_t address;
};

ConfigurationAddress ToConfigurationAddress(AccessType type, uint64_t address) {
  const auto field = [address](unsigned high, unsigned low) { return BitField(address, high, low); };
  if (type == AccessType::kPci) {
    return {field(47, 32), static_cast<uint8_t>(field(31, 24)),
            EFI_PCI_ADDRESS(static_cast<uint8_t>(field(31, 24)), static_cast<uint8_t>(field(23, 16)),
                            static_cast<uint8_t>(field(15, 8)), static_cast<uint32_t>(field(7, 0)))};
  }
  return {field(51, 36), static_cast<uint8_t>(field(35, 28)),
          EFI_PCI_ADDRESS(static_cast<uint8_t>(field(35, 28)), static_cast<uint8_t>(field(27, 20)),
                          static_cast<uint8_t>(field(19, 12)), static_cast<uint32_t>(field(11, 0)))};
}

Result<const TypeFlag*> ReadType(const Invocation& call) {
  const TypeFlag* chosen = &kTypes[0];
  size_t given = 0;
  for (const TypeFlag& type : kTypes) {
    if (call.HasFlag(type.flag)) {
      chosen = &type;
      ++given;
    }
  }
  if (given > 1) return call.TooManyArguments();
  return chosen;
}

Result<size_t> ReadWidth(const Invocation& call) {
  const std::optional<TerminatedText> text = call.GetFlagValue(u"-w");
  if (!text) return sizeof(uint8_t);
  const Result<uint64_t> width = TextToUint64(*text);
  if (!width || (*width != 1 && *width != 2 && *width != 4 && *width != 8))
    return call.Fail(EFI_INVALID_PARAMETER, kBadFlagValue, *text, u"-w");
  return *width;
}

Result<uint64_t> ReadAddress(const Invocation& call, size_t width) {
  const TerminatedText text = call.Arguments()[0];
  const Result<uint64_t> address = TextToUint64(text, kHexadecimal);
  if (!address) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, text);
  if (*address % width != 0) return call.Fail(EFI_INVALID_PARAMETER, kNotAligned, *address);
  return *address;
}

// The first root bridge that decodes the item.
Result<void> ChooseRootBridge(const Invocation& call, Place& place) {
  place.cpu_io = FindProtocolInterface<EFI_CPU_IO2_PROTOCOL>();
  const Result<Vector<EFI_HANDLE>> handles = HandlesWith(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL::kGuid);
  if (!handles && handles.error() == EFI_OUT_OF_RESOURCES) return call.Fail(EFI_OUT_OF_RESOURCES, kOutOfMemory);
  if (!handles || handles->empty()) {
    if (place.IsConfiguration()) return call.Fail(EFI_NOT_FOUND, kNoRootBridge);
    return {};
  }
  if (place.type->type == AccessType::kMemory) return {};
  for (const EFI_HANDLE handle : *handles) {
    const Result<RootBridgeConfiguration> bridge = GetRootBridgeConfiguration(handle);
    if (!bridge) continue;
    bool fits = false;
    switch (place.type->type) {
      case AccessType::kMmio: fits = bridge->Decodes(ACPI_ADDRESS_SPACE_TYPE_MEM, place.address); break;
      case AccessType::kIo: fits = bridge->Decodes(ACPI_ADDRESS_SPACE_TYPE_IO, place.address); break;
      default: {
        const ConfigurationAddress where = ToConfigurationAddress(place.type->type, place.address);
        fits = bridge->io->SegmentNumber == where.segment && bridge->Decodes(ACPI_ADDRESS_SPACE_TYPE_BUS, where.bus);
      }
    }
    if (fits) {
      place.bridge = bridge->io;
      return {};
    }
  }
  if (place.IsConfiguration()) return call.Fail(EFI_INVALID_PARAMETER, kNotPciAddress, place.address);
  return {};
}

Result<uint64_t> ReadValue(const Invocation& call, TerminatedText text, const Place& place) {
  const Result<uint64_t> value = TextToUint64(text, kHexadecimal);
  if (!value || *value > place.Mask()) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, text);
  return *value;
}

// A failed configuration access says so, instead of showing what was never read.
Result<void> Access(const Invocation& call, const Place& place, Direction direction, uint64_t address,
                    uint64_t& value) {
  const uint64_t target = place.IsConfiguration() ? ToConfigurationAddress(place.type->type, address).address : address;
  if (AccessMemoryOrPort(place.type->type, place.bridge, place.cpu_io, direction, target, place.width, value))
    return {};
  return call.Fail(EFI_DEVICE_ERROR, kProblemAccessing);
}

Result<uint64_t> ReadItem(const Invocation& call, const Place& place, uint64_t address) {
  uint64_t value = 0;
  TRY(Access(call, place, Direction::kRead, address, value));
  return value & place.Mask();
}

void PrintValue(const Place& place, uint64_t value) { Print(kItemValue, 2 * place.width, value); }

Result<void> ShowOnce(const Invocation& call, const Place& place) {
  const bool in_script = BatchIsActive();
  const uint64_t value = TRY(ReadItem(call, place, place.address));
  if (!in_script) {
    Print(place.type->label);
    Print(kItemAddress, place.address);
  }
  PrintValue(place, value);
  Print(kLineEnd);
  return {};
}

Text SkipBlanks(Text text) {
  const size_t start = text.find_first_not_of(u' ');
  return start == Text::npos ? Text() : text.substr(start);
}

// Address after address until the user quits; a break, or keys that cannot be read, end it without a write.
Result<void> Converse(const Invocation& call, const Place& place) {
  for (uint64_t address = place.address;;) {
    const uint64_t value = TRY(ReadItem(call, place, address));
    Print(place.type->label);
    Print(kItemAddress, address);
    PrintValue(place, value);
    Print(kValuePrompt);
    const Result<String> answer = AskUserText();
    if (!answer) return EFI_ABORTED;
    const Text typed = SkipBlanks(answer->View());
    if (typed == u"q" || typed == u"Q" || typed == u".") return {};
    if (!typed.empty()) {
      const Result<uint64_t> number = TextToUint64(typed, kHexadecimal);
      if (!number || *number > place.Mask()) {
        Print(kIncorrectInput, call.Name());
        continue;
      }
      uint64_t written = *number;
      TRY(Access(call, place, Direction::kWrite, address, written));
    }
    address += place.width;
  }
}

Result<void> MmCommandHandler(const Invocation& call) {
  if (call.HasFlag(u"-w") && !call.GetFlagValue(u"-w"))
    return call.Fail(EFI_INVALID_PARAMETER, kMissingFlagValue, u"-w");
  const TypeFlag* type = TRY(ReadType(call));
  const bool interactive = !BatchIsActive() && !call.HasFlag(u"-n");
  const size_t width = TRY(ReadWidth(call));
  Place place{.type = type, .width = width, .address = TRY(ReadAddress(call, width))};
  TRY(ChooseRootBridge(call, place));
  if (call.Arguments().size() > 1) {
    uint64_t value = TRY(ReadValue(call, call.Arguments()[1], place));
    return Access(call, place, Direction::kWrite, place.address, value);
  }
  return interactive ? Converse(call, place) : ShowOnce(call, place);
}

}  // namespace

constinit const Command kMmCommand{u"mm", MmCommandHandler, kMmManual, kFlags, {1, 2}};

}  // namespace lumvo::shell::commands::debug::memory
