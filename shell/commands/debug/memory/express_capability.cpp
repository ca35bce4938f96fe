// The registers of the PCI Express capability: one row each, and a decoder that prints its fields.
#include "shell/commands/debug/memory/express_capability.h"

#include "base/memory/sizes.h"
#include "shell/commands/debug/memory/memory.texts.h"
#include "shell/lib/break.h"
#include "shell/lib/print.h"

namespace lumvo::shell::commands::debug::memory {
namespace {

enum class PortType : uint8_t {
  kEndpoint = 0,
  kLegacyEndpoint = 1,
  kRootPort = 4,
  kUpstreamPort = 5,
  kDownstreamPort = 6,
  kExpressToPciBridge = 7,
  kPciToExpressBridge = 8,
  kIntegratedEndpoint = 9,
  kEventCollector = 10,
};

constexpr Text kPortTypeNames[] = {
    u"PCI Express Endpoint",
    u"Legacy PCI Express Endpoint",
    u"Unknown Type",
    u"Unknonw Type",  // Misspelt, and kept as users and scripts know it.
    u"Root Port of PCI Express Root Complex",
    u"Upstream Port of PCI Express Switch",
    u"Downstream Port of PCI Express Switch",
    u"PCI Express to PCI/PCI-X Bridge",
    u"PCI/PCI-X to PCI Express Bridge",
    u"Root Complex Integrated Endpoint",
    u"Root Complex Event Collector",
};
constexpr Text kUnknownType = u"Unknown Type";
constexpr Text kLinkSpeeds[] = {u"Reserved", u"2.5 GT/s", u"5.0 GT/s", u"8.0 GT/s", u"16.0 GT/s", u"32.0 GT/s"};
constexpr Text kAspmSupportNames[] = {u"Not", u"L0s", u"L1", u"L0s and L1"};
constexpr Text kAspmControlNames[] = {u"Disabled", u"L0s Entry Enabled", u"L1 Entry Enabled",
                                      u"L0s and L1 Entry Enabled"};
constexpr Text kL0sExitLatencies[] = {u"Less than 64ns",
                                      u"64ns to less than 128ns",
                                      u"128ns to less than 256ns",
                                      u"256ns to less than 512ns",
                                      u"512ns to less than 1us",
                                      u"1us to less than 2us",
                                      u"2us-4us",
                                      u"More than 4us"};
constexpr Text kL1ExitLatencies[] = {u"Less than 1us",
                                     u"1us to less than 2us",
                                     u"2us to less than 4us",
                                     u"4us to less than 8us",
                                     u"8us to less than 16us",
                                     u"16us to less than 32us",
                                     u"32us-64us",
                                     u"More than 64us"};
constexpr Text kPowerLimitScales[] = {u"1.0x", u"0.1x", u"0.01x", u"0.001x"};
constexpr Text kIndicatorStates[] = {u"Reserved", u"On", u"Blink", u"Off"};

// What the decoders need to know of the function beside the register's value.
struct Function {
  PortType type;
  bool slot_implemented;

  bool IsEndpoint() const {
    return type == PortType::kEndpoint || type == PortType::kLegacyEndpoint || type == PortType::kIntegratedEndpoint;
  }
  bool Is(std::same_as<PortType> auto... types) const { return ((type == types) || ...); }
};

unsigned Bits(uint32_t value, unsigned high, unsigned low) { return static_cast<unsigned>(BitField(value, high, low)); }

Text NameOf(std::span<const Text> names, unsigned value, Text other = u"Reserved") {
  return value < names.size() ? names[value] : other;
}

// A one-bit field.
struct FlagRow {
  Message<"d"> line;
  uint8_t bit;
};

void PrintFlags(uint32_t value, std::span<const FlagRow> rows) {
  for (const FlagRow& row : rows) Print(row.line, Bits(value, row.bit, row.bit));
}

// Payload and read request sizes share one coding.
void PrintSize(unsigned code) {
  constexpr unsigned kLargestSizeCode = 5;
  constexpr unsigned kSmallestSize = 128;
  if (code <= kLargestSizeCode) {
    Print(kSizeInBytes, kSmallestSize << code);
  } else {
    Print(kUnknownValue);
  }
}

void DecodePcieCapabilitiesRegister(const Function& function, uint32_t value) {
  Print(kCapabilityVersion, Bits(value, 3, 0));
  Print(kPortType, NameOf(kPortTypeNames, Bits(value, 7, 4), kUnknownType));
  if (function.Is(PortType::kRootPort, PortType::kDownstreamPort)) Print(kSlotImplemented, Bits(value, 8, 8));
  Print(kInterruptMessageNumber, Bits(value, 13, 9));
}

void DecodePcieDeviceCapabilities(const Function& function, uint32_t value) {
  Print(kMaxPayloadSupported);
  PrintSize(Bits(value, 2, 0));
  Print(kPhantomFunctionsSupported, Bits(value, 4, 3));
  Print(kExtendedTagSupported, Bits(value, 5, 5) != 0 ? 8 : 5);
  if (function.IsEndpoint()) {
    constexpr unsigned kFirstMicrosecondCode = 4;
    constexpr unsigned kNoLimitCode = 7;
    Print(kL0sAcceptableLatency);
    if (const unsigned code = Bits(value, 8, 6); code < kFirstMicrosecondCode) {
      Print(kLatencyNanoseconds, 64U << code);
    } else if (code < kNoLimitCode) {
      Print(kLatencyMicroseconds, 1U << (code - kFirstMicrosecondCode));
    } else {
      Print(kNoLimit);
    }
    Print(kL1AcceptableLatency);
    if (const unsigned code = Bits(value, 11, 9); code < kNoLimitCode) {
      Print(kLatencyMicroseconds, 1U << code);
    } else {
      Print(kNoLimit);
    }
  }
  Print(kRoleBasedErrorReporting, Bits(value, 15, 15));
  if (function.Is(PortType::kUpstreamPort)) {
    Print(kCapturedPowerLimitValue, Bits(value, 25, 18));
    Print(kCapturedPowerLimitScale, NameOf(kPowerLimitScales, Bits(value, 27, 26)));
  } else if (function.IsEndpoint()) {
    Print(kFunctionLevelReset, Bits(value, 28, 28));
  }
}

void DecodePcieDeviceControl(const Function& function, uint32_t value) {
  constexpr FlagRow kErrorReporting[] = {{kDeviceControlBit0, 0},
                                         {kDeviceControlBit1, 1},
                                         {kDeviceControlBit2, 2},
                                         {kDeviceControlBit3, 3},
                                         {kDeviceControlBit4, 4}};
  constexpr FlagRow kEnables[] = {
      {kDeviceControlBit8, 8}, {kDeviceControlBit9, 9}, {kDeviceControlBit10, 10}, {kDeviceControlBit11, 11}};
  PrintFlags(value, kErrorReporting);
  Print(kMaxPayload);
  PrintSize(Bits(value, 7, 5));
  PrintFlags(value, kEnables);
  Print(kMaxReadRequest);
  PrintSize(Bits(value, 14, 12));
  if (function.Is(PortType::kExpressToPciBridge)) Print(kBridgeRetryEnable, Bits(value, 15, 15));
}

void DecodePcieDeviceStatus(const Function& /*function*/, uint32_t value) {
  constexpr FlagRow kRows[] = {{kDeviceStatusBit0, 0}, {kDeviceStatusBit1, 1}, {kDeviceStatusBit2, 2},
                               {kDeviceStatusBit3, 3}, {kDeviceStatusBit4, 4}, {kDeviceStatusBit5, 5}};
  PrintFlags(value, kRows);
}

void DecodePcieLinkCapabilities(const Function& /*function*/, uint32_t value) {
  constexpr FlagRow kRows[] = {{kLinkCapabilitiesBit18, 18},
                               {kLinkCapabilitiesBit19, 19},
                               {kLinkCapabilitiesBit20, 20},
                               {kLinkCapabilitiesBit21, 21}};
  Print(kMaximumLinkSpeed, NameOf(kLinkSpeeds, Bits(value, 3, 0)));
  Print(kMaximumLinkWidth, Bits(value, 9, 4));
  Print(kAspmSupport, NameOf(kAspmSupportNames, Bits(value, 11, 10)));
  Print(kL0sExitLatency, NameOf(kL0sExitLatencies, Bits(value, 14, 12)));
  Print(kL1ExitLatency, NameOf(kL1ExitLatencies, Bits(value, 17, 15)));
  PrintFlags(value, kRows);
  Print(kPortNumber, Bits(value, 31, 24));
}

void DecodePcieLinkControl(const Function& function, uint32_t value) {
  constexpr FlagRow kRows[] = {{kLinkControlBit6, 6}, {kLinkControlBit7, 7},   {kLinkControlBit8, 8},
                               {kLinkControlBit9, 9}, {kLinkControlBit10, 10}, {kLinkControlBit11, 11}};
  Print(kAspmControl, NameOf(kAspmControlNames, Bits(value, 1, 0)));
  if (!function.Is(PortType::kUpstreamPort, PortType::kDownstreamPort))
    Print(kCompletionBoundary, Bits(value, 3, 3) != 0 ? 128 : 64);
  if (!function.IsEndpoint() && !function.Is(PortType::kUpstreamPort, PortType::kExpressToPciBridge))
    Print(kLinkDisable, Bits(value, 4, 4));
  PrintFlags(value, kRows);
}

void DecodePcieLinkStatus(const Function& /*function*/, uint32_t value) {
  constexpr FlagRow kRows[] = {{kLinkStatusBit11, 11},
                               {kLinkStatusBit12, 12},
                               {kLinkStatusBit13, 13},
                               {kLinkStatusBit14, 14},
                               {kLinkStatusBit15, 15}};
  Print(kCurrentLinkSpeed, NameOf(kLinkSpeeds, Bits(value, 3, 0)));
  Print(kNegotiatedLinkWidth, Bits(value, 9, 4));
  PrintFlags(value, kRows);
}

void DecodePcieSlotCapabilities(const Function& /*function*/, uint32_t value) {
  constexpr FlagRow kPresence[] = {{kSlotCapabilitiesBit0, 0}, {kSlotCapabilitiesBit1, 1}, {kSlotCapabilitiesBit2, 2},
                                   {kSlotCapabilitiesBit3, 3}, {kSlotCapabilitiesBit4, 4}, {kSlotCapabilitiesBit5, 5},
                                   {kSlotCapabilitiesBit6, 6}};
  constexpr FlagRow kSupport[] = {{kSlotCapabilitiesBit17, 17}, {kSlotCapabilitiesBit18, 18}};
  PrintFlags(value, kPresence);
  Print(kSlotPowerLimitValue, Bits(value, 14, 7));
  Print(kSlotPowerLimitScale, NameOf(kPowerLimitScales, Bits(value, 16, 15)));
  PrintFlags(value, kSupport);
  Print(kPhysicalSlotNumber, Bits(value, 31, 19));
}

void DecodePcieSlotControl(const Function& /*function*/, uint32_t value) {
  constexpr FlagRow kEnables[] = {{kSlotControlBit0, 0}, {kSlotControlBit1, 1}, {kSlotControlBit2, 2},
                                  {kSlotControlBit3, 3}, {kSlotControlBit4, 4}, {kSlotControlBit5, 5}};
  constexpr FlagRow kInterlock[] = {{kSlotControlBit11, 11}, {kSlotControlBit12, 12}};
  PrintFlags(value, kEnables);
  Print(kAttentionIndicator, NameOf(kIndicatorStates, Bits(value, 7, 6)));
  Print(kPowerIndicator, NameOf(kIndicatorStates, Bits(value, 9, 8)));
  Print(kPowerController);
  Print(Bits(value, 10, 10) == 0 ? kPowerOn : kPowerOff);
  PrintFlags(value, kInterlock);
}

void DecodePcieSlotStatus(const Function& /*function*/, uint32_t value) {
  constexpr FlagRow kEvents[] = {
      {kSlotStatusBit0, 0}, {kSlotStatusBit1, 1}, {kSlotStatusBit2, 2}, {kSlotStatusBit3, 3}, {kSlotStatusBit4, 4}};
  constexpr FlagRow kStateChanged[] = {{kSlotStatusBit8, 8}};
  PrintFlags(value, kEvents);
  Print(kMrlSensorState);
  Print(Bits(value, 5, 5) != 0 ? kMrlOpened : kMrlClosed);
  Print(kPresenceDetectState);
  Print(Bits(value, 6, 6) != 0 ? kCardPresent : kSlotEmpty);
  Print(kInterlockStatus);
  Print(Bits(value, 7, 7) != 0 ? kInterlockEngaged : kInterlockDisengaged);
  PrintFlags(value, kStateChanged);
}

void DecodePcieRootControl(const Function& /*function*/, uint32_t value) {
  constexpr FlagRow kRows[] = {{kRootControlBit0, 0},
                               {kRootControlBit1, 1},
                               {kRootControlBit2, 2},
                               {kRootControlBit3, 3},
                               {kRootControlBit4, 4}};
  PrintFlags(value, kRows);
}

void DecodePcieRootCapabilities(const Function& /*function*/, uint32_t value) {
  constexpr FlagRow kRows[] = {{kRootCapabilitiesBit0, 0}};
  PrintFlags(value, kRows);
}

void DecodePcieRootStatus(const Function& /*function*/, uint32_t value) {
  Print(kPmeRequesterId, Bits(value, 15, 0));
  Print(kPmeStatus, Bits(value, 16, 16));
  Print(kPmePending, Bits(value, 17, 17));
}

enum class Group : uint8_t { kCommon, kDevice, kLink, kSlot, kRoot };

struct PcieRegisterRow {
  Message<"dd"> line;
  uint8_t offset;
  uint8_t size;
  void (*explain)(const Function& function, uint32_t value);
  Group group;
};

constexpr uint8_t kCapabilityRegisterOffset = 0x02;
constexpr uint8_t kLinkCapabilitiesOffset = 0x0C;
constexpr unsigned kSlotImplementedBit = 8;

constexpr PcieRegisterRow kPcieRegisterDecodeTable[] = {
    {kCapabilityIdLine, 0x00, 1, nullptr, Group::kCommon},
    {kNextCapabilityLine, 0x01, 1, nullptr, Group::kCommon},
    {kCapabilityRegisterLine, kCapabilityRegisterOffset, 2, DecodePcieCapabilitiesRegister, Group::kCommon},
    {kDeviceCapabilitiesLine, 0x04, 4, DecodePcieDeviceCapabilities, Group::kDevice},
    {kDeviceControlLine, 0x08, 2, DecodePcieDeviceControl, Group::kDevice},
    {kDeviceStatusLine, 0x0A, 2, DecodePcieDeviceStatus, Group::kDevice},
    {kLinkCapabilitiesLine, kLinkCapabilitiesOffset, 4, DecodePcieLinkCapabilities, Group::kLink},
    {kLinkControlLine, 0x10, 2, DecodePcieLinkControl, Group::kLink},
    {kLinkStatusLine, 0x12, 2, DecodePcieLinkStatus, Group::kLink},
    {kSlotCapabilitiesLine, 0x14, 4, DecodePcieSlotCapabilities, Group::kSlot},
    {kSlotControlLine, 0x18, 2, DecodePcieSlotControl, Group::kSlot},
    {kSlotStatusLine, 0x1A, 2, DecodePcieSlotStatus, Group::kSlot},
    {kRootControlLine, 0x1C, 2, DecodePcieRootControl, Group::kRoot},
    {kRootCapabilitiesLine, 0x1E, 2, DecodePcieRootCapabilities, Group::kRoot},
    {kRootStatusLine, 0x20, 4, DecodePcieRootStatus, Group::kRoot},
};

bool GroupApplies(Group group, const Function& function) {
  switch (group) {
    case Group::kCommon:
    case Group::kDevice: return true;
    case Group::kLink: return !function.Is(PortType::kIntegratedEndpoint, PortType::kEventCollector);
    case Group::kSlot: return function.Is(PortType::kRootPort, PortType::kDownstreamPort) && function.slot_implemented;
    case Group::kRoot: return function.Is(PortType::kRootPort);
  }
  return false;
}

std::optional<uint32_t> ReadRegister(const ConfigurationSpace& space, size_t offset, uint8_t size) {
  switch (size) {
    case sizeof(uint8_t): return space.Read<uint8_t>(offset);
    case sizeof(uint16_t): return space.Read<uint16_t>(offset);
    default: return space.Read<uint32_t>(offset);
  }
}

}  // namespace

Result<void> ExplainExpressCapability(const ConfigurationSpace& space, uint8_t offset) {
  const uint16_t capabilities = space.Read<uint16_t>(offset + size_t{kCapabilityRegisterOffset}).value_or(0);
  const Function function{.type = static_cast<PortType>(Bits(capabilities, 7, 4)),
                          .slot_implemented = Bits(capabilities, kSlotImplementedBit, kSlotImplementedBit) != 0};
  for (const PcieRegisterRow& row : kPcieRegisterDecodeTable) {
    TRY(CheckBreak());
    // A capability near the end of the header region has registers beyond it.
    const std::optional<uint32_t> value = ReadRegister(space, offset + size_t{row.offset}, row.size);
    if (!value) break;
    Print(row.line, row.offset, *value);
    if (row.explain != nullptr && GroupApplies(row.group, function)) row.explain(function, *value);
  }
  return {};
}

unsigned MaximumLinkWidth(const ConfigurationSpace& space, uint8_t offset) {
  return Bits(space.Read<uint32_t>(offset + size_t{kLinkCapabilitiesOffset}).value_or(0), 9, 4);
}

}  // namespace lumvo::shell::commands::debug::memory
