// The decoder's frame, and the structure types 0 to 15.
#include "shell/commands/debug/smbios/fields.h"
#include "shell/commands/debug/smbios/names.h"

namespace lumvo::shell::commands::debug::smbios {
namespace {

using namespace names;

void DecodeBiosInformation(const Fields& f) {
  f.FormatString(u"Vendor: %a\n", 0x04);
  f.FormatString(u"BIOS Version: %a\n", 0x05);
  f.Format<uint16_t>(u"BIOS Starting Address Segment: 0x%x\n", 0x06);
  f.FormatString(u"BIOS Release Date: %a\n", 0x08);
  if (const auto size = f.Get<uint8_t>(0x09)) Out(u"BIOS ROM Size:  %d KB\r\n", {64 * (*size + 1)});
  f.Call<uint64_t>(u"BIOS Characteristics: \r\n", PrintBiosCharacteristics, 0x0A);
  if (f.Longer(0x12)) f.Call<uint8_t>(u"BIOS Characteristics Extension Byte1:\r\n", PrintBiosCharacteristicsExt1, 0x12);
  if (f.Longer(0x13)) {
    Out(u"BIOS Characteristics Extension Byte2:\r\n");
    PrintBiosCharacteristicsExt2(f.Byte(0x13), f.From(2, 4), f.From(2, 7));
  }
  if (f.From(2, 4) && f.Longer(0x14)) {
    f.Format<uint8_t>(u"System BIOS Major Release: %u\n", 0x14);
    f.Format<uint8_t>(u"System BIOS Minor Release: %u\n", 0x15);
    f.Format<uint8_t>(u"Embedded Controller Firmware Major Release: %u\n", 0x16);
    f.Format<uint8_t>(u"Embedded Controller Firmware Minor Release: %u\n", 0x17);
  }
  if (f.From(3, 1) && f.Longer(0x18)) {
    if (const auto size = f.Get<uint16_t>(0x18)) {
      Out(u"Extended BIOS ROM Size:  %d %s\r\n", {*size & 0x3FFF, (*size >> 14) == 0 ? Text(u"MB") : Text(u"GB")});
    }
  }
}

void DecodeSystemInformation(const Fields& f) {
  f.String(u"Manufacturer", 0x04);
  f.String(u"ProductName", 0x05);
  f.String(u"Version", 0x06);
  f.String(u"SerialNumber", 0x07);
  f.Dump(u"Uuid", 0x08, 16);
  f.Lookup(u"System Wakeup Type:", kSystemWakeupTypes, 0x18);
  if (f.From(2, 4) && f.Longer(0x19)) {
    f.String(u"SKUNumber", 0x19);
    f.String(u"Family", 0x1A);
  }
}

void DecodeBaseboard(const Fields& f) {
  f.String(u"Manufacturer", 0x04);
  f.String(u"ProductName", 0x05);
  f.String(u"Version", 0x06);
  f.String(u"SerialNumber", 0x07);
  if (!f.Longer(8)) return;
  f.String(u"AssetTag", 0x08);
  f.Bits<uint8_t>(u"Base Board Feature Flags:", kBaseboardFeatureFlags, 0x09);
  f.String(u"LocationInChassis", 0x0A);
  f.Hex<uint16_t>(u"ChassisHandle", 0x0B);
  f.Lookup(u"Base Board Board Type:", kBaseboardBoardTypes, 0x0D);
}

void DecodeContainedElements(const Fields& f) {
  f.Dump(u"OemDefined", 0x0D, 4);
  if (!f.Longer(0x11)) return;
  f.Decimal<uint8_t>(u"Height", 0x11);
  if (!f.Longer(0x12)) return;
  f.Decimal<uint8_t>(u"NumberofPowerCords", 0x12);
  if (!f.Longer(0x13)) return;
  f.Decimal<uint8_t>(u"ContainedElementCount", 0x13);
  if (!f.Longer(0x14)) return;
  f.Decimal<uint8_t>(u"ContainedElementRecordLength", 0x14);
  if (!f.Longer(0x15)) return;
  const size_t count = f.Byte(0x13), size = f.Byte(0x14);
  for (size_t index = 0; index < count; ++index) {
    const Bytes element = f.Of().FieldBytes(0x15 + index * size, size);
    if (element.size() < size) break;
    Out(u"Contained Element %d: ", {index + 1});
    for (const uint8_t byte : element) Out(u"%02X ", {byte});
    Out(u"\n");
  }
}

void DecodeEnclosure(const Fields& f) {
  f.String(u"Manufacturer", 0x04);
  f.Decimal<uint8_t>(u"Type", 0x05);
  if (const auto type = f.Get<uint8_t>(0x05)) {
    Out(u"System Enclosure or Chassis Types:");
    PrintValueName(kChassisTypes, *type & 0x7F);
    if ((*type & 0x80) != 0) Out(u"Chassis Lock present\r\n");
  }
  f.String(u"Version", 0x06);
  f.String(u"SerialNumber", 0x07);
  f.String(u"AssetTag", 0x08);
  f.Call<uint8_t>(u"Bootup state ", PrintChassisStatus, 0x09);
  f.Call<uint8_t>(u"Power Supply State ", PrintChassisStatus, 0x0A);
  f.Call<uint8_t>(u"Thermal state ", PrintChassisStatus, 0x0B);
  if (f.Get<uint8_t>(0x0C)) {
    Out(u"Security Status ");
    f.Lookup(u"System Enclosure or Chassis Security Status: ", kChassisSecurityStatus, 0x0C);
  }
  if (f.From(2, 3) && f.Longer(0x0D)) DecodeContainedElements(f);
  const size_t sku = 0x15 + size_t{f.Byte(0x13)} * f.Byte(0x14);
  if (f.From(2, 7) && f.Longer(0x13) && f.Longer(sku)) f.String(u"SKUNumber", sku);
}

void DecodeProcessor(const Fields& f) {
  f.FormatString(u"Socket Designation: %a\n", 0x04);
  f.Lookup(u"Processor Type: ", kProcessorTypes, 0x05);
  f.Call<uint8_t>(u"Processor Family: ", ProcessorFamilyText, 0x06);
  f.FormatString(u"Processor Manufacturer: %a\n", 0x07);
  if (f.Get<uint64_t>(0x08)) {
    Out(u"Processor ID\r\nsize=%d:\r\n", {8});
    PrintHexDump(0, 0, f.Of().FieldBytes(0x08, 8));
  }
  f.FormatString(u"Processor Version: %a\n", 0x10);
  f.Call<uint8_t>(u"Voltage:\r\n", PrintProcessorVoltage, 0x11);
  f.Format<uint16_t>(u"External Clock: %u\n", 0x12);
  f.Format<uint16_t>(u"Max Speed: %u\n", 0x14);
  f.Format<uint16_t>(u"Current Speed: %u\n", 0x16);
  f.Call<uint8_t>(u"Status:\r\n", PrintProcessorStatus, 0x18);
  f.Lookup(u"Processor Upgrade: ", kProcessorUpgrades, 0x19);
  f.Format<uint16_t>(u"L1 Cache Handle: 0x%x\n", 0x1A);
  f.Format<uint16_t>(u"L2 Cache Handle: 0x%x\n", 0x1C);
  f.Format<uint16_t>(u"L3 Cache Handle: 0x%x\n", 0x1E);
  if (f.From(2, 3) && f.Longer(0x20)) {
    f.FormatString(u"Serial Number: %a\n", 0x20);
    f.FormatString(u"Asset Tag: %a\n", 0x21);
    f.FormatString(u"Part Number: %a\n", 0x22);
  }
  if (f.From(2, 5) && f.Longer(0x23)) {
    f.Format<uint8_t>(u"Core Count: %u\n", 0x23);
    f.Format<uint8_t>(u"Core Enabled: %u\n", 0x24);
    f.Format<uint8_t>(u"Thread Count: %u\n", 0x25);
    f.Bits<uint16_t>(u"Processor Characteristics: ", kProcessorCharacteristics, 0x26);
  }
  if (!f.From(2, 6)) return;
  if (f.Longer(0x28)) {
    if (const auto family = f.Get<uint16_t>(0x28)) {
      Out(u"Processor Family 2: ");
      *family > 0xFF ? ProcessorFamily2Text(*family) : ProcessorFamilyText(static_cast<uint8_t>(*family));
    }
  }
  if (f.From(3, 0) && f.Longer(0x2A)) {
    f.Format<uint16_t>(u"Core Count 2: %u\n", 0x2A);
    f.Format<uint16_t>(u"Core Enabled 2: %u\n", 0x2C);
    f.Format<uint16_t>(u"Thread Count 2: %u\n", 0x2E);
  }
}

void DecodeMemoryController(const Fields& f) {
  f.Lookup(u"Memory Controller Error DetectMethod:", kErrorDetectingMethods, 0x04);
  if (const auto capability = f.Get<uint8_t>(0x05)) PrintErrorCorrectCapability(*capability);
  f.Call<uint8_t>(u"Support ", PrintInterleaveSupport, 0x06);
  f.Call<uint8_t>(u"Current ", PrintInterleaveSupport, 0x07);
  const std::optional<uint8_t> slots = f.Get<uint8_t>(0x0E);
  if (const auto exponent = f.Get<uint8_t>(0x08)) {
    // Computed in 64 bits; a power of two beyond them has no size to show.
    Out(u"The size of the largest memory module supported (per slot): ");
    if (*exponent < 64) {
      const uint64_t size = uint64_t{1} << *exponent;
      Out(u"%ld MB\r\n", {size});
      if (slots) {
        Out(u"The maximum amount of memory supported by this controller: ");
        const bool fits = size <= UINT64_MAX / std::max<uint64_t>(*slots, 1);
        fits ? Out(u"%ld * %d = %ld MB\r\n", {size, *slots, size * *slots}) : Out(u"Undefined Value\n");
      }
    } else {
      Out(u"Undefined Value\n");
    }
  }
  f.Bits<uint16_t>(u"Memory Controller Memory Speed:", kMemorySpeeds, 0x09);
  if (const auto type = f.Get<uint16_t>(0x0B)) PrintMemoryModuleType(*type);
  f.Bits<uint8_t>(u"The required voltages for each memory module sockets:\r\n", kMemoryModuleVoltages, 0x0D);
  if (!slots) return;
  f.Decimal<uint8_t>(u"AssociatedMemorySlotNum", 0x0E);
  Out(u"There are %d Handles controlled by this controller\r\n", {*slots});
  if (*slots > 0) Out(u"Handles' List controlled by this controller:\r\n");
  for (size_t index = 0; index < *slots; ++index) {
    const auto handle = f.Get<uint16_t>(0x0F + 2 * index);
    if (!handle) break;
    Out(u"Handle%d: 0x%04x\r\n", {index + 1, *handle});
  }
  if (const auto enabled = f.Get<uint8_t>(0x0F + 2 * size_t{*slots})) PrintErrorCorrectCapability(*enabled);
}

void DecodeMemoryModule(const Fields& f) {
  f.String(u"SocketDesignation", 0x04);
  f.Call<uint8_t>(u"Bank Connections:", PrintBankConnections, 0x05);
  f.Decimal<uint8_t>(u"CurrentSpeed", 0x06);
  if (const auto type = f.Get<uint16_t>(0x07)) PrintMemoryModuleType(*type);
  f.Call<uint8_t>(u"Installed ", PrintMemoryModuleSize, 0x09);
  f.Call<uint8_t>(u"Enabled ", PrintMemoryModuleSize, 0x0A);
  f.Bits<uint8_t>(u"Memory Module Error Status: ", kMemoryModuleErrorStatus, 0x0B);
}

void DecodeCache(const Fields& f) {
  f.String(u"SocketDesignation", 0x04);
  f.Call<uint16_t>(u"Cache Configuration:\r\n", PrintCacheConfiguration, 0x05);
  f.Hex<uint16_t>(u"MaximumCacheSize", 0x07);
  f.Hex<uint16_t>(u"InstalledSize", 0x09);
  f.Hex<uint16_t>(u"SupportedSRAMType", 0x0B);
  f.Hex<uint16_t>(u"CurrentSRAMType", 0x0D);
  f.Bits<uint8_t>(u"Cache SRAM Type: ", kCacheSramTypes, 0x0D);
  f.Hex<uint8_t>(u"CacheSpeed", 0x0F);
  f.Lookup(u"Cache Error Correcting Type: ", kCacheErrorCorrections, 0x10);
  f.Lookup(u"Cache System Cache Type:", kSystemCacheTypes, 0x11);
  f.Lookup(u"Cache Associativity:", kCacheAssociativities, 0x12);
  if (f.From(3, 1) && f.Longer(0x13)) {
    f.Hex<uint32_t>(u"MaximumCacheSize2", 0x13);
    f.Hex<uint32_t>(u"InstalledSize2", 0x17);
  }
}

void DecodePortConnector(const Fields& f) {
  f.String(u"InternalReferenceDesignator", 0x04);
  f.Call<uint8_t>(u"Internal ", PrintPortConnectorType, 0x05);
  f.String(u"ExternalReferenceDesignator", 0x06);
  f.Call<uint8_t>(u"External ", PrintPortConnectorType, 0x07);
  f.Lookup(u"Port Type: ", kPortTypes, 0x08);
}

void DecodeSlotGroups(const Fields& f) {
  f.Decimal<uint8_t>(u"DataBusWidth", 0x11);
  if (!f.Longer(0x12)) return;
  f.Decimal<uint8_t>(u"PeerGroupingCount", 0x12);
  constexpr size_t kPeerGroupSize = 5;
  const size_t groups = f.Byte(0x12);
  for (size_t index = 0; index < groups; ++index) {
    const size_t at = 0x13 + kPeerGroupSize * index;
    if (!f.Get<uint8_t>(at + kPeerGroupSize - 1)) return;
    Out(u"Peer Groups %d:\r\n", {index + 1});
    Out(u"  SegmentGroup Num: 0x%04x\r\n", {*f.Get<uint16_t>(at)});
    Out(u"  Bus Num:          0x%02x\r\n", {f.Byte(at + 2)});
    Out(u"  DevFunc Num:      0x%02x\r\n", {f.Byte(at + 3)});
    Out(u"  DataBus Width:    %d\r\n", {f.Byte(at + 4)});
  }
  const size_t after = 0x13 + kPeerGroupSize * groups;
  if (f.From(3, 4)) {
    f.Lookup(u"System Slot Information: ", kSlotInformation, after);
    f.Lookup(u"System Slot Physical Width: ", kSlotDataBusWidths, after + 1);
    f.Format<uint16_t>(u"System Slot Pitch: %d\r\n", after + 2);
  }
  if (f.From(3, 5)) f.Lookup(u"System Slot Height: ", kSlotHeights, after + 4);
}

void DecodeSystemSlot(const Fields& f) {
  f.String(u"SlotDesignation", 0x04);
  f.Lookup(u"System Slot Type: ", kSlotTypes, 0x05);
  f.Lookup(u"System Slot Data Bus Width: ", kSlotDataBusWidths, 0x06);
  f.Lookup(u"System Slot Current Usage: ", kSlotCurrentUsages, 0x07);
  f.Lookup(u"System Slot Length: ", kSlotLengths, 0x08);
  if (const auto slot_id = f.Get<uint16_t>(0x09)) {
    Out(u"Slot Id:");
    PrintSlotId(*slot_id, f.Byte(0x05));
  }
  f.Bits<uint8_t>(u"Slot characteristics 1: ", kSlotCharacteristics1, 0x0B);
  f.Bits<uint8_t>(u"Slot characteristics 2: ", kSlotCharacteristics2, 0x0C);
  if (f.From(2, 6) && f.Longer(0x0D)) {
    f.Hex<uint16_t>(u"SegmentGroupNum", 0x0D);
    f.Hex<uint8_t>(u"BusNum", 0x0F);
    f.Hex<uint8_t>(u"DevFuncNum", 0x10);
  }
  if (f.From(3, 2) && f.Longer(0x11)) DecodeSlotGroups(f);
}

void DecodeOnboardDevices(const Fields& f) {
  const size_t count = (f.Of().Length() - sizeof(SMBIOS_STRUCTURE)) / 2;
  for (size_t index = 0; index < count; ++index) {
    const uint8_t type = f.Byte(0x04 + 2 * index);
    Out((type & 0x80) != 0 ? u"Device Enabled\n" : u"Device Disabled\n");
    PrintOnboardDeviceType(type & 0x7F);
    Out(u"Description String: ");
    Out(u"%a\n", {f.StringAt(0x05 + 2 * index)});
  }
}

void DecodeStrings(const Fields& f) {
  const std::optional<uint8_t> count = f.Get<uint8_t>(0x04);
  if (!count) return;
  f.Decimal<uint8_t>(u"StringCount", 0x04);
  for (size_t number = 1; number <= *count; ++number) {
    Out(u"%a\n", {f.Of().String(number).value_or(AsciiText())});
  }
}

void DecodeBiosLanguage(const Fields& f) {
  f.Decimal<uint8_t>(u"InstallableLanguages", 0x04);
  f.Decimal<uint8_t>(u"Flags", 0x05);
  f.Dump(u"Reserved", 0x06, 15);
  f.String(u"CurrentLanguages", 0x15);
}

void DecodeGroupAssociation(const Fields& f) {
  f.String(u"GroupName", 0x04);
  const size_t length = f.Of().Length();
  const size_t count = length > 5 ? (length - 5) / 3 : 0;
  for (size_t index = 0; index < count; ++index) {
    const size_t at = 0x05 + 3 * index;
    Out(u"ItemType %u: %u\n", {index + 1, f.Byte(at)});
    Out(u"ItemHandle %u: %u\n", {index + 1, f.Get<uint16_t>(at + 1).value_or(0)});
  }
}

void DecodeEventLogStructure(const Fields& f) {
  f.Hex<uint16_t>(u"LogAreaLength", 0x04);
  f.Hex<uint16_t>(u"LogHeaderStartOffset", 0x06);
  f.Hex<uint16_t>(u"LogDataStartOffset", 0x08);
  if (const auto method = f.Get<uint8_t>(0x0A)) PrintEventLogAccessMethod(*method);
  f.Hex<uint32_t>(u"AccessMethodAddress", 0x10);
  if (const auto status = f.Get<uint8_t>(0x0B)) {
    Out(u"Log Status: ");
    if ((*status & 1) != 0) Out(u"Log area valid\r\n");
    Out((*status & 2) != 0 ? u"Log area full\r\n" : u"Log area not full\r\n");
    if (*status > 3) Out(u"Reserved bits not zero - 0x%x\r\n", {*status >> 2});
  }
  f.Hex<uint32_t>(u"LogChangeToken", 0x0C);
  if (const auto format = f.Get<uint8_t>(0x14)) {
    Out(u"Log Header Format: \r\n");
    Out(*format == 0      ? u"No Header\r\n"
        : *format == 1    ? u"Type 1 log header\r\n"
        : *format >= 0x80 ? u"BIOS Vendor/OEM-specific format\r\n"
                          : u"Available for future\r\n");
  }
  f.Hex<uint8_t>(u"NumberOfSupportedLogTypeDescriptors", 0x15);
  f.Hex<uint8_t>(u"LengthOfLogTypeDescriptor", 0x16);
  const size_t count = f.Byte(0x15);
  if (count == 0) return;
  for (size_t index = 0; index < count; ++index) {
    const auto descriptor = f.Get<uint16_t>(0x17 + 2 * index);
    if (!descriptor) break;
    Out(u"Supported Event Log Type Descriptors %d:\r\n", {index + 1});
    PrintEventLogType(*descriptor & 0xFF);
    PrintEventLogDataFormat(*descriptor >> 8);
  }
  PrintEventLog(f);
}

}  // namespace

void DecodeLowerTypes(const Fields& fields) {
  switch (fields.Of().Type()) {
    case 0: return DecodeBiosInformation(fields);
    case 1: return DecodeSystemInformation(fields);
    case 2: return DecodeBaseboard(fields);
    case 3: return DecodeEnclosure(fields);
    case 4: return DecodeProcessor(fields);
    case 5: return DecodeMemoryController(fields);
    case 6: return DecodeMemoryModule(fields);
    case 7: return DecodeCache(fields);
    case 8: return DecodePortConnector(fields);
    case 9: return DecodeSystemSlot(fields);
    case 10: return DecodeOnboardDevices(fields);
    case 11:
    case 12: return DecodeStrings(fields);
    case 13: return DecodeBiosLanguage(fields);
    case 14: return DecodeGroupAssociation(fields);
    case 15: return DecodeEventLogStructure(fields);
    default: return;
  }
}

void DecodeSmbiosStructure(const Structure& structure, const DecodeContext& context) {
  constexpr uint8_t kBootIntegrityServices = 31, kLastDecoded = 44, kInactive = 126;
  const uint8_t type = structure.Type();
  Out(u"Type:");
  PrintValueName(kStructureTypes, type);
  Out(u"Length: %d\r\n", {structure.Length()});
  Out(u"Handle: %d\r\n", {structure.Handle()});
  const Fields fields(structure, context);
  if (type == kInactive) return Out(u"Inactive structure --- Needn't interpret it.\r\n");
  if (type == SMBIOS_TYPE_END_OF_TABLE) return Out(u"This structure indicates the End-of-table!\r\n");
  if (type == kBootIntegrityServices) {
    return Out(u"This structure is Type31, reserved by BIS (Boot Integrity Services)\r\n");
  }
  if (type > kLastDecoded) return Out(u"Structure Type undefined!\r\n");
  type <= 15 ? DecodeLowerTypes(fields) : DecodeUpperTypes(fields);
}

}  // namespace lumvo::shell::commands::debug::smbios
