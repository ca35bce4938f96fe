// One decoder for each extended capability that has a known layout. Fields that lie beyond the extended space are
// left out, and dumps end with it.
#include "shell/commands/debug/memory/extended_capabilities.h"

#include "base/memory/sizes.h"
#include "shell/commands/debug/memory/memory.texts.h"
#include "shell/lib/hex_dump.h"
#include "shell/lib/print.h"

namespace lumvo::shell::commands::debug::memory {
namespace {

enum class Digits : uint8_t { kTwo, kFour, kEight, kSixteen };

enum ExtendedCapabilityId : uint16_t {
  kAdvancedErrorReporting = 1,
  kVirtualChannel = 2,
  kSerialNumber = 3,
  kPowerBudgeting = 4,
  kLinkDeclaration = 5,
  kLinkControl = 6,
  kEventCollectorAssociation = 7,
  kMultiFunctionVirtualChannel = 8,
  kRootComplexRegisterBlock = 10,
  kVendorSpecific = 11,
  kAccessControlServices = 13,
  kAlternativeRoutingId = 14,
  kMulticast = 18,
  kResizableBar = 21,
  kDynamicPowerAllocation = 22,
  kTlpProcessingHints = 23,
  kLatencyToleranceReporting = 24,
  kSecondaryExpress = 25,
};

// The structure at its offset in the configuration space.
class Structure {
 public:
  Structure(const ConfigurationSpace& space, size_t start) : space_(space), start_(start) {}

  std::optional<uint64_t> Read(size_t size, size_t offset) const {
    switch (size) {
      case sizeof(uint8_t): return space_.Read<uint8_t>(start_ + offset);
      case sizeof(uint16_t): return space_.Read<uint16_t>(start_ + offset);
      case sizeof(uint32_t): return space_.Read<uint32_t>(start_ + offset);
      default: return space_.Read<uint64_t>(start_ + offset);
    }
  }
  uint64_t ReadOrZero(size_t size, size_t offset) const { return Read(size, offset).value_or(0); }

  // A line of a named field; bits high to low of the item of the size at the offset.
  void Field(Text name, Digits digits, size_t size, size_t offset, unsigned high = 63, unsigned low = 0) const {
    const std::optional<uint64_t> item = Read(size, offset);
    if (!item) return;
    const uint64_t value = BitField(*item, std::min(high, static_cast<unsigned>(size * 8 - 1)), low);
    switch (digits) {
      case Digits::kTwo: Print(u"    %-31s%02lx\r\n", name, value); break;
      case Digits::kFour: Print(u"    %-31s%04lx\r\n", name, value); break;
      case Digits::kEight: Print(u"    %-31s%08lx\r\n", name, value); break;
      case Digits::kSixteen: Print(u"    %-31s%16lx\r\n", name, value); break;
    }
  }

  void HexDump(size_t indent, size_t offset, size_t length) const {
    PrintHexDump(indent, start_ + offset, space_.Clip(start_ + offset, length));
  }

 private:
  const ConfigurationSpace& space_;
  size_t start_;
};

void Title(Text title) { Print(u"  %s\r\n", title); }

size_t ExplainAdvancedErrorReporting(const Structure& structure) {
  constexpr Text kWords[] = {u"UncorrectableErrorStatus",
                             u"UncorrectableErrorMask",
                             u"UncorrectableErrorSeverity",
                             u"CorrectableErrorStatus",
                             u"CorrectableErrorMask",
                             u"AdvancedErrorCapAndControl",
                             u"HeaderLog1",
                             u"HeaderLog2",
                             u"HeaderLog3",
                             u"HeaderLog4",
                             u"RootErrorCommand",
                             u"RootErrorStatus"};
  constexpr Text kPrefixLogs[] = {u"TlpPrefixLog1", u"TlpPrefixLog2", u"TlpPrefixLog3", u"TlpPrefixLog4"};
  Title(u"Advanced Error Reporting");
  size_t offset = 4;
  for (const Text name : kWords) structure.Field(name, Digits::kEight, 4, std::exchange(offset, offset + 4));
  structure.Field(u"ErrorSourceIdentification", Digits::kFour, 2, 52);
  structure.Field(u"CorrectableErrorSourceIden", Digits::kFour, 2, 54);
  offset = 56;
  for (const Text name : kPrefixLogs) structure.Field(name, Digits::kEight, 4, std::exchange(offset, offset + 4));
  return 72;
}

size_t ExplainVirtualChannel(const Structure& structure) {
  constexpr size_t kItemSize = 12;
  constexpr size_t kFirstItem = 16;
  Title(u"Virtual (Multi) Channel Capability");
  structure.Field(u"ExtendedVcCount", Digits::kEight, 4, 4, 2, 0);
  structure.Field(u"PortCapability1", Digits::kEight, 4, 4, 31, 3);
  structure.Field(u"PortCapability2", Digits::kEight, 4, 8, 23, 0);
  structure.Field(u"ArbitrationTableOffset", Digits::kEight, 1, 11);
  structure.Field(u"PortVcControl", Digits::kFour, 2, 12);
  structure.Field(u"PortVcStatus", Digits::kFour, 2, 14);
  const size_t items = BitField(structure.ReadOrZero(4, 4), 2, 0);
  for (size_t item = 0; item < items; ++item) {
    const size_t start = kFirstItem + kItemSize * item;
    Print(u"  Virtual Channel Capability Extended Item[%x]\r\n", item + 1);
    structure.Field(u"ResourceCapability", Digits::kEight, 4, start, 23, 0);
    structure.Field(u"ArbitrationTableOffset", Digits::kEight, 1, start + 3);
    structure.Field(u"ResourceControl", Digits::kEight, 4, start + 4);
    structure.Field(u"ResourceStatus", Digits::kFour, 2, start + 10);
  }
  return 28 + kItemSize * items;
}

size_t ExplainSerialNumber(const Structure& structure) {
  Title(u"Serial Number");
  structure.Field(u"SerialNumber", Digits::kSixteen, 8, 4);
  return 12;
}

size_t ExplainPowerBudgeting(const Structure& structure) {
  Title(u"Power Budgeting");
  structure.Field(u"DataSelect", Digits::kTwo, 1, 4);
  structure.Field(u"Data", Digits::kEight, 4, 8);
  structure.Field(u"PowerBudgetCapability", Digits::kTwo, 1, 12, 0, 0);
  return 16;
}

size_t ExplainLinkDeclaration(const Structure& structure) {
  Title(u"Link Declaration");
  structure.Field(u"ElementSelfDescription", Digits::kEight, 4, 4);
  const size_t entries = BitField(structure.ReadOrZero(4, 4), 15, 8);
  for (size_t entry = 0; entry < entries; ++entry) {
    if (const auto link = structure.Read(4, 12 + 4 * entry))
      Print(u"    LinkEntry[%x]                  %08x\r\n", entry + 1, *link);
  }
  return 12 + 4 * entries;
}

size_t ExplainLinkControl(const Structure& structure) {
  Title(u"Link Control");
  structure.Field(u"RootComplexLinkCapabilities", Digits::kEight, 4, 4);
  structure.Field(u"RootComplexLinkControl", Digits::kFour, 2, 8);
  structure.Field(u"RootComplexLinkStatus", Digits::kFour, 2, 10);
  return 12;
}

size_t ExplainEventCollectorAssociation(const Structure& structure) {
  Title(u"Event Collector Endpoint Association");
  structure.Field(u"AssociationBitmap", Digits::kFour, 4, 4);
  return 8;
}

size_t ExplainRootComplexRegisterBlock(const Structure& structure) {
  Title(u"RCRB");
  structure.Field(u"VendorId", Digits::kFour, 2, 4);
  structure.Field(u"DeviceId", Digits::kFour, 2, 6);
  structure.Field(u"RcrbCapabilities", Digits::kFour, 4, 8);
  structure.Field(u"RcrbControl", Digits::kFour, 4, 12);
  return 20;
}

size_t ExplainVendorSpecific(const Structure& structure) {
  Title(u"VendorSpecific");
  structure.Field(u"VendorSpecificHeader", Digits::kFour, 4, 4);
  return BitField(structure.ReadOrZero(4, 4), 31, 20);
}

size_t ExplainAccessControlServices(const Structure& structure) {
  constexpr unsigned kEgressControlBit = 5;
  constexpr size_t kVectorBytes = 32;
  Title(u"ACS");
  structure.Field(u"CapabilityRegister", Digits::kFour, 2, 4);
  structure.Field(u"ControlRegister", Digits::kFour, 2, 6);
  if (BitField(structure.ReadOrZero(2, 4), kEgressControlBit, kEgressControlBit) == 0) return 8;
  for (size_t index = 0; index < kVectorBytes; ++index) {
    if (const auto byte = structure.Read(1, 8 + index))
      Print(u"    EgressControlVectorByte[%x]    %02x\r\n", index + 1, *byte);
  }
  return 8 + kVectorBytes;
}

size_t ExplainAlternativeRoutingId(const Structure& structure) {
  Title(u"ARI");
  structure.Field(u"AriCapability", Digits::kFour, 2, 4);
  structure.Field(u"AriControl", Digits::kFour, 2, 6);
  return 8;
}

size_t ExplainMulticast(const Structure& structure) {
  constexpr Text kAddresses[] = {u"McBaseAddress", u"McReceiveAddress", u"McBlockAll", u"McBlockUntranslated",
                                 u"McOverlayBar"};
  Title(u"MultiCast Capability");
  structure.Field(u"MultiCastCapability", Digits::kFour, 2, 4);
  structure.Field(u"MulticastControl", Digits::kFour, 2, 6);
  size_t offset = 8;
  for (const Text name : kAddresses) structure.Field(name, Digits::kSixteen, 8, std::exchange(offset, offset + 8));
  return 48;
}

size_t ExplainResizableBar(const Structure& structure) {
  constexpr size_t kEntrySize = 8;
  const size_t bars = BitField(structure.ReadOrZero(1, 8), 7, 5);
  for (size_t bar = 0; bar < bars; ++bar) {
    Print(u"  Resizeable Bar Capability [%x]\r\n", bar + 1);
    structure.Field(u"ResizableBarCapability", Digits::kEight, 4, 4 + kEntrySize * bar);
    structure.Field(u"ResizableBarControl", Digits::kFour, 4, 8 + kEntrySize * bar);
  }
  return kEntrySize * bars;
}

size_t ExplainDynamicPowerAllocation(const Structure& structure) {
  constexpr size_t kAllocationArray = 16;
  constexpr size_t kDumpWrap = 64;
  Title(u"DPA");
  structure.Field(u"DpaCapability", Digits::kFour, 4, 4);
  structure.Field(u"DpaLatencyIndicator", Digits::kFour, 4, 8);
  structure.Field(u"DpaStatus", Digits::kFour, 2, 12);
  structure.Field(u"DpaControl", Digits::kFour, 2, 14);
  const size_t entries = BitField(structure.ReadOrZero(4, 4), 3, 0) + 1;
  for (size_t entry = 0; entry < entries; ++entry) {
    if (const auto byte = structure.Read(1, kAllocationArray + entry))
      Print(u"    DpaPowerAllocationArray[%x]    %02x\r\n", entry + 1, *byte);
  }
  return (entries + kAllocationArray) % kDumpWrap;
}

size_t ExplainTlpProcessingHints(const Structure& structure) {
  constexpr size_t kSteeringTable = 12;
  Title(u"TPH");
  structure.Field(u"TphRequesterCapability", Digits::kEight, 4, 4);
  structure.Field(u"TphRequesterControl", Digits::kFour, 4, 8);
  Print(u"    TphTable (optional):\r\n");
  const size_t table_size = 2 * BitField(structure.ReadOrZero(2, 6), 10, 0);
  structure.HexDump(8, kSteeringTable, table_size);
  return kSteeringTable + table_size;
}

size_t ExplainLatencyToleranceReporting(const Structure& structure) {
  Title(u"Latency Tolerance Reporting");
  structure.Field(u"MaxSnoopLatency", Digits::kFour, 2, 4);
  structure.Field(u"MaxNoSnoopLatency", Digits::kFour, 2, 6);
  return 8;
}

size_t ExplainSecondaryExpress(const Structure& structure, unsigned maximum_link_width) {
  constexpr size_t kEqualizationControl = 12;
  Title(u"Secondary PCI Express Extended Capability");
  structure.Field(u"LinkControl3", Digits::kEight, 4, 4);
  structure.Field(u"LaneErrorStatus", Digits::kEight, 4, 8);
  Print(u"    EqualizationControl:\r\n");
  const size_t lanes_size = 2 * size_t{maximum_link_width};
  structure.HexDump(8, kEqualizationControl, lanes_size);
  return kEqualizationControl + lanes_size;
}

std::optional<size_t> ExplainFields(const Structure& structure, uint16_t id, unsigned maximum_link_width) {
  switch (id) {
    case kAdvancedErrorReporting: return ExplainAdvancedErrorReporting(structure);
    case kVirtualChannel:
    case kMultiFunctionVirtualChannel: return ExplainVirtualChannel(structure);
    case kSerialNumber: return ExplainSerialNumber(structure);
    case kPowerBudgeting: return ExplainPowerBudgeting(structure);
    case kLinkDeclaration: return ExplainLinkDeclaration(structure);
    case kLinkControl: return ExplainLinkControl(structure);
    case kEventCollectorAssociation: return ExplainEventCollectorAssociation(structure);
    case kRootComplexRegisterBlock: return ExplainRootComplexRegisterBlock(structure);
    case kVendorSpecific: return ExplainVendorSpecific(structure);
    case kAccessControlServices: return ExplainAccessControlServices(structure);
    case kAlternativeRoutingId: return ExplainAlternativeRoutingId(structure);
    case kMulticast: return ExplainMulticast(structure);
    case kResizableBar: return ExplainResizableBar(structure);
    case kDynamicPowerAllocation: return ExplainDynamicPowerAllocation(structure);
    case kTlpProcessingHints: return ExplainTlpProcessingHints(structure);
    case kLatencyToleranceReporting: return ExplainLatencyToleranceReporting(structure);
    case kSecondaryExpress: return ExplainSecondaryExpress(structure, maximum_link_width);
    default: return std::nullopt;
  }
}

}  // namespace

void ExplainExtendedCapability(const ConfigurationSpace& space, ExtendedCapability capability,
                               unsigned maximum_link_width) {
  const Structure structure(space, capability.offset);
  const std::optional<size_t> length = ExplainFields(structure, capability.id, maximum_link_width);
  if (!length) return Print(kUnknownExtendedCapability, capability.id);
  structure.HexDump(4, 0, *length);
}

}  // namespace lumvo::shell::commands::debug::memory
