// The decoder's frame, and the structure types 0 to 15.
#include "shell/commands/debug/smbios/fields.h"
#include "shell/commands/debug/smbios/names.h"

namespace lumvo::shell::commands::debug::smbios {
namespace {

using namespace names;

void DecodeBiosInformation(const Fields& f) {
  f.FormatString(kVendor, 0x04);
  f.FormatString(kBiosVersion, 0x05);
  f.Format<uint16_t>(kBiosStartingAddressSegment, 0x06);
  f.FormatString(kBiosReleaseDate, 0x08);
  if (const auto size = f.Get<uint8_t>(0x09)) PrintData(kBiosRomSizeKb, 64 * (*size + 1));
  f.Call<uint64_t>(kBiosCharacteristics, PrintBiosCharacteristics, 0x0A);
  if (f.Longer(0x12)) f.Call<uint8_t>(kBiosCharacteristicsExtensionByte1, PrintBiosCharacteristicsExt1, 0x12);
  if (f.Longer(0x13)) {
    PrintData(kBiosCharacteristicsExtensionByte2);
    PrintBiosCharacteristicsExt2(f.Byte(0x13), f.From(2, 4), f.From(2, 7));
  }
  if (f.From(2, 4) && f.Longer(0x14)) {
    f.Format<uint8_t>(kSystemBiosMajorRelease, 0x14);
    f.Format<uint8_t>(kSystemBiosMinorRelease, 0x15);
    f.Format<uint8_t>(kEmbeddedControllerFirmwareMajorRelease, 0x16);
    f.Format<uint8_t>(kEmbeddedControllerFirmwareMinorRelease, 0x17);
  }
  if (f.From(3, 1) && f.Longer(0x18)) {
    if (const auto size = f.Get<uint16_t>(0x18)) {
      PrintData(kExtendedBiosRomSize, *size & 0x3FFF, (*size >> 14) == 0 ? Text(u"MB") : Text(u"GB"));
    }
  }
}

void DecodeSystemInformation(const Fields& f) {
  f.String(kManufacturer, 0x04);
  f.String(kProductName, 0x05);
  f.String(kVersion, 0x06);
  f.String(kSerialNumber, 0x07);
  f.Dump(kUuid, 0x08, 16);
  f.Lookup(kSystemWakeupType, kSystemWakeupTypes, 0x18);
  if (f.From(2, 4) && f.Longer(0x19)) {
    f.String(kSKUNumber, 0x19);
    f.String(kFamily, 0x1A);
  }
}

void DecodeBaseboard(const Fields& f) {
  f.String(kManufacturer, 0x04);
  f.String(kProductName, 0x05);
  f.String(kVersion, 0x06);
  f.String(kSerialNumber, 0x07);
  if (!f.Longer(8)) return;
  f.String(kAssetTag, 0x08);
  f.Bits<uint8_t>(kBaseBoardFeatureFlags, kBaseboardFeatureFlags, 0x09);
  f.String(kLocationInChassis, 0x0A);
  f.Hex<uint16_t>(kChassisHandle, 0x0B);
  f.Lookup(kBaseBoardBoardType, kBaseboardBoardTypes, 0x0D);
}

void DecodeContainedElements(const Fields& f) {
  f.Dump(kOemDefined, 0x0D, 4);
  if (!f.Longer(0x11)) return;
  f.Decimal<uint8_t>(kHeight, 0x11);
  if (!f.Longer(0x12)) return;
  f.Decimal<uint8_t>(kNumberofPowerCords, 0x12);
  if (!f.Longer(0x13)) return;
  f.Decimal<uint8_t>(kContainedElementCount, 0x13);
  if (!f.Longer(0x14)) return;
  f.Decimal<uint8_t>(kContainedElementRecordLength, 0x14);
  if (!f.Longer(0x15)) return;
  const size_t count = f.Byte(0x13), size = f.Byte(0x14);
  for (size_t index = 0; index < count; ++index) {
    const Bytes element = f.Of().FieldBytes(0x15 + index * size, size);
    if (element.size() < size) break;
    PrintData(kContainedElement, index + 1);
    for (const uint8_t byte : element) Out(u"%02X ", {byte});
    Out(u"\n");
  }
}

void DecodeEnclosure(const Fields& f) {
  f.String(kManufacturer, 0x04);
  f.Decimal<uint8_t>(kType, 0x05);
  if (const auto type = f.Get<uint8_t>(0x05)) {
    PrintData(kSystemEnclosureOrChassisTypes);
    PrintValueName(kChassisTypes, *type & 0x7F);
    if ((*type & 0x80) != 0) PrintData(kChassisLockPresent);
  }
  f.String(kVersion, 0x06);
  f.String(kSerialNumber, 0x07);
  f.String(kAssetTag, 0x08);
  f.Call<uint8_t>(kBootupState, PrintChassisStatus, 0x09);
  f.Call<uint8_t>(kPowerSupplyState, PrintChassisStatus, 0x0A);
  f.Call<uint8_t>(kThermalState, PrintChassisStatus, 0x0B);
  if (f.Get<uint8_t>(0x0C)) {
    PrintData(kSecurityStatusLabel);
    f.Lookup(kSystemEnclosureOrChassisSecurityStatus, kChassisSecurityStatus, 0x0C);
  }
  if (f.From(2, 3) && f.Longer(0x0D)) DecodeContainedElements(f);
  const size_t sku = 0x15 + size_t{f.Byte(0x13)} * f.Byte(0x14);
  if (f.From(2, 7) && f.Longer(0x13) && f.Longer(sku)) f.String(kSKUNumber, sku);
}

void DecodeProcessor(const Fields& f) {
  f.FormatString(kSocketDesignation, 0x04);
  f.Lookup(kProcessorType, kProcessorTypes, 0x05);
  f.Call<uint8_t>(kProcessorFamily, ProcessorFamilyText, 0x06);
  f.FormatString(kProcessorManufacturer, 0x07);
  if (f.Get<uint64_t>(0x08)) {
    PrintData(kProcessorId, 8);
    PrintHexDump(0, 0, f.Of().FieldBytes(0x08, 8));
  }
  f.FormatString(kProcessorVersion, 0x10);
  f.Call<uint8_t>(kVoltageLabel, PrintProcessorVoltage, 0x11);
  f.Format<uint16_t>(kExternalClock, 0x12);
  f.Format<uint16_t>(kMaxSpeed, 0x14);
  f.Format<uint16_t>(kCurrentSpeed, 0x16);
  f.Call<uint8_t>(kProcessorStatusLabel, PrintProcessorStatus, 0x18);
  f.Lookup(kProcessorUpgrade, kProcessorUpgrades, 0x19);
  f.Format<uint16_t>(kL1CacheHandle, 0x1A);
  f.Format<uint16_t>(kL2CacheHandle, 0x1C);
  f.Format<uint16_t>(kL3CacheHandle, 0x1E);
  if (f.From(2, 3) && f.Longer(0x20)) {
    f.FormatString(kSerialNumberLine, 0x20);
    f.FormatString(kAssetTagLine, 0x21);
    f.FormatString(kPartNumber, 0x22);
  }
  if (f.From(2, 5) && f.Longer(0x23)) {
    f.Format<uint8_t>(kCoreCount, 0x23);
    f.Format<uint8_t>(kCoreEnabled, 0x24);
    f.Format<uint8_t>(kThreadCount, 0x25);
    f.Bits<uint16_t>(kProcessorCharacteristicsLabel, kProcessorCharacteristics, 0x26);
  }
  if (!f.From(2, 6)) return;
  if (f.Longer(0x28)) {
    if (const auto family = f.Get<uint16_t>(0x28)) {
      PrintData(kProcessorFamily2);
      *family > 0xFF ? ProcessorFamily2Text(*family) : ProcessorFamilyText(static_cast<uint8_t>(*family));
    }
  }
  if (f.From(3, 0) && f.Longer(0x2A)) {
    f.Format<uint16_t>(kCoreCount2, 0x2A);
    f.Format<uint16_t>(kCoreEnabled2, 0x2C);
    f.Format<uint16_t>(kThreadCount2, 0x2E);
  }
}

void DecodeMemoryController(const Fields& f) {
  f.Lookup(kMemoryControllerErrorDetectMethod, kErrorDetectingMethods, 0x04);
  if (const auto capability = f.Get<uint8_t>(0x05)) PrintErrorCorrectCapability(*capability);
  f.Call<uint8_t>(kSupportedInterleave, PrintInterleaveSupport, 0x06);
  f.Call<uint8_t>(kCurrentInterleave, PrintInterleaveSupport, 0x07);
  const std::optional<uint8_t> slots = f.Get<uint8_t>(0x0E);
  if (const auto exponent = f.Get<uint8_t>(0x08)) {
    // Computed in 64 bits; a power of two beyond them has no size to show.
    PrintData(kLargestModuleSizeLabel);
    if (*exponent < 64) {
      const uint64_t size = uint64_t{1} << *exponent;
      PrintData(kLargestModuleSize, size);
      if (slots) {
        PrintData(kMaximumMemoryLabel);
        const bool fits = size <= UINT64_MAX / std::max<uint64_t>(*slots, 1);
        fits ? PrintData(kMaximumMemory, size, *slots, size * *slots) : Out(u"Undefined Value\n");
      }
    } else {
      Out(u"Undefined Value\n");
    }
  }
  f.Bits<uint16_t>(kMemoryControllerMemorySpeed, kMemorySpeeds, 0x09);
  if (const auto type = f.Get<uint16_t>(0x0B)) PrintMemoryModuleType(*type);
  f.Bits<uint8_t>(kRequiredModuleVoltages, kMemoryModuleVoltages, 0x0D);
  if (!slots) return;
  f.Decimal<uint8_t>(kAssociatedMemorySlotNum, 0x0E);
  PrintData(kControlledHandleCount, *slots);
  if (*slots > 0) PrintData(kHandlesListControlledByThisController);
  for (size_t index = 0; index < *slots; ++index) {
    const auto handle = f.Get<uint16_t>(0x0F + 2 * index);
    if (!handle) break;
    PrintData(kHandle, index + 1, *handle);
  }
  if (const auto enabled = f.Get<uint8_t>(0x0F + 2 * size_t{*slots})) PrintErrorCorrectCapability(*enabled);
}

void DecodeMemoryModule(const Fields& f) {
  f.String(kSocketDesignationLabel, 0x04);
  f.Call<uint8_t>(kBankConnections, PrintBankConnections, 0x05);
  f.Decimal<uint8_t>(kCurrentSpeedLabel, 0x06);
  if (const auto type = f.Get<uint16_t>(0x07)) PrintMemoryModuleType(*type);
  f.Call<uint8_t>(kInstalled, PrintMemoryModuleSize, 0x09);
  f.Call<uint8_t>(kEnabledLabel, PrintMemoryModuleSize, 0x0A);
  f.Bits<uint8_t>(kMemoryModuleErrorStatusLabel, kMemoryModuleErrorStatus, 0x0B);
}

void DecodeCache(const Fields& f) {
  f.String(kSocketDesignationLabel, 0x04);
  f.Call<uint16_t>(kCacheConfiguration, PrintCacheConfiguration, 0x05);
  f.Hex<uint16_t>(kMaximumCacheSize, 0x07);
  f.Hex<uint16_t>(kInstalledSize, 0x09);
  f.Hex<uint16_t>(kSupportedSRAMType, 0x0B);
  f.Hex<uint16_t>(kCurrentSRAMType, 0x0D);
  f.Bits<uint8_t>(kCacheSramType, kCacheSramTypes, 0x0D);
  f.Hex<uint8_t>(kCacheSpeed, 0x0F);
  f.Lookup(kCacheErrorCorrectingType, kCacheErrorCorrections, 0x10);
  f.Lookup(kCacheSystemCacheType, kSystemCacheTypes, 0x11);
  f.Lookup(kCacheAssociativity, kCacheAssociativities, 0x12);
  if (f.From(3, 1) && f.Longer(0x13)) {
    f.Hex<uint32_t>(kMaximumCacheSize2, 0x13);
    f.Hex<uint32_t>(kInstalledSize2, 0x17);
  }
}

void DecodePortConnector(const Fields& f) {
  f.String(kInternalReferenceDesignator, 0x04);
  f.Call<uint8_t>(kInternalLabel, PrintPortConnectorType, 0x05);
  f.String(kExternalReferenceDesignator, 0x06);
  f.Call<uint8_t>(kExternalLabel, PrintPortConnectorType, 0x07);
  f.Lookup(kPortType, kPortTypes, 0x08);
}

void DecodeSlotGroups(const Fields& f) {
  f.Decimal<uint8_t>(kDataBusWidth, 0x11);
  if (!f.Longer(0x12)) return;
  f.Decimal<uint8_t>(kPeerGroupingCount, 0x12);
  constexpr size_t kPeerGroupSize = 5;
  const size_t groups = f.Byte(0x12);
  for (size_t index = 0; index < groups; ++index) {
    const size_t at = 0x13 + kPeerGroupSize * index;
    if (!f.Get<uint8_t>(at + kPeerGroupSize - 1)) return;
    PrintData(kPeerGroups, index + 1);
    PrintData(kSegmentGroupNum, *f.Get<uint16_t>(at));
    PrintData(kBusNum, f.Byte(at + 2));
    PrintData(kDevFuncNum, f.Byte(at + 3));
    PrintData(kDataBusWidthLine, f.Byte(at + 4));
  }
  const size_t after = 0x13 + kPeerGroupSize * groups;
  if (f.From(3, 4)) {
    f.Lookup(kSystemSlotInformation, kSlotInformation, after);
    f.Lookup(kSystemSlotPhysicalWidth, kSlotDataBusWidths, after + 1);
    f.Format<uint16_t>(kSystemSlotPitch, after + 2);
  }
  if (f.From(3, 5)) f.Lookup(kSystemSlotHeight, kSlotHeights, after + 4);
}

void DecodeSystemSlot(const Fields& f) {
  f.String(kSlotDesignation, 0x04);
  f.Lookup(kSystemSlotType, kSlotTypes, 0x05);
  f.Lookup(kSystemSlotDataBusWidth, kSlotDataBusWidths, 0x06);
  f.Lookup(kSystemSlotCurrentUsage, kSlotCurrentUsages, 0x07);
  f.Lookup(kSystemSlotLength, kSlotLengths, 0x08);
  if (const auto slot_id = f.Get<uint16_t>(0x09)) {
    PrintData(kSlotId);
    PrintSlotId(*slot_id, f.Byte(0x05));
  }
  f.Bits<uint8_t>(kSlotCharacteristics1Label, kSlotCharacteristics1, 0x0B);
  f.Bits<uint8_t>(kSlotCharacteristics2Label, kSlotCharacteristics2, 0x0C);
  if (f.From(2, 6) && f.Longer(0x0D)) {
    f.Hex<uint16_t>(kSegmentGroupNumLabel, 0x0D);
    f.Hex<uint8_t>(kBusNumLabel, 0x0F);
    f.Hex<uint8_t>(kDevFuncNumLabel, 0x10);
  }
  if (f.From(3, 2) && f.Longer(0x11)) DecodeSlotGroups(f);
}

void DecodeOnboardDevices(const Fields& f) {
  const size_t count = (f.Of().Length() - sizeof(SMBIOS_STRUCTURE)) / 2;
  for (size_t index = 0; index < count; ++index) {
    const uint8_t type = f.Byte(0x04 + 2 * index);
    PrintData((type & 0x80) != 0 ? kDeviceEnabled : kDeviceDisabled);
    PrintOnboardDeviceType(type & 0x7F);
    PrintData(kDescriptionString);
    Out(u"%a\n", {f.PrintedString(f.Byte(0x05 + 2 * index))});
  }
}

void DecodeStrings(const Fields& f) {
  const std::optional<uint8_t> count = f.Get<uint8_t>(0x04);
  if (!count) return;
  f.Decimal<uint8_t>(kStringCount, 0x04);
  for (size_t number = 1; number <= *count; ++number) {
    Out(u"%a\n", {f.PrintedString(number)});
  }
}

void DecodeBiosLanguage(const Fields& f) {
  f.Decimal<uint8_t>(kInstallableLanguages, 0x04);
  f.Decimal<uint8_t>(kFlagsField, 0x05);
  f.Dump(kReservedField, 0x06, 15);
  f.String(kCurrentLanguages, 0x15);
}

void DecodeGroupAssociation(const Fields& f) {
  f.String(kGroupName, 0x04);
  const size_t length = f.Of().Length();
  const size_t count = length > 5 ? (length - 5) / 3 : 0;
  for (size_t index = 0; index < count; ++index) {
    const size_t at = 0x05 + 3 * index;
    PrintData(kItemType, index + 1, f.Byte(at));
    PrintData(kItemHandle, index + 1, f.Get<uint16_t>(at + 1).value_or(0));
  }
}

void DecodeEventLogStructure(const Fields& f) {
  f.Hex<uint16_t>(kLogAreaLength, 0x04);
  f.Hex<uint16_t>(kLogHeaderStartOffset, 0x06);
  f.Hex<uint16_t>(kLogDataStartOffset, 0x08);
  if (const auto method = f.Get<uint8_t>(0x0A)) PrintEventLogAccessMethod(*method);
  f.Hex<uint32_t>(kAccessMethodAddress, 0x10);
  if (const auto status = f.Get<uint8_t>(0x0B)) {
    PrintData(kLogStatus);
    if ((*status & 1) != 0) PrintData(kLogAreaValid);
    PrintData((*status & 2) != 0 ? kLogAreaFull : kLogAreaNotFull);
    if (*status > 3) PrintData(kReservedBitsNotZero, *status >> 2);
  }
  f.Hex<uint32_t>(kLogChangeToken, 0x0C);
  if (const auto format = f.Get<uint8_t>(0x14)) {
    PrintData(kLogHeaderFormat);
    PrintData(*format == 0      ? kNoHeader
              : *format == 1    ? kType1LogHeader
              : *format >= 0x80 ? kBiosVendorOemSpecificFormat
                                : kHeaderFormatForFuture);
  }
  f.Hex<uint8_t>(kNumberOfSupportedLogTypeDescriptors, 0x15);
  f.Hex<uint8_t>(kLengthOfLogTypeDescriptor, 0x16);
  const size_t count = f.Byte(0x15);
  if (count == 0) return;
  for (size_t index = 0; index < count; ++index) {
    const auto descriptor = f.Get<uint16_t>(0x17 + 2 * index);
    if (!descriptor) break;
    PrintData(kSupportedEventLogTypeDescriptors, index + 1);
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
  PrintData(kHeaderType);
  PrintValueName(kStructureTypes, type);
  PrintData(kHeaderLength, structure.Length());
  PrintData(kHeaderHandle, structure.Handle());
  const Fields fields(structure, context);
  if (type == kInactive) return PrintData(kInactiveStructure);
  if (type == SMBIOS_TYPE_END_OF_TABLE) return PrintData(kEndOfTableStructure);
  if (type == kBootIntegrityServices) {
    return PrintData(kBootIntegrityStructure);
  }
  if (type > kLastDecoded) return PrintData(kStructureTypeUndefined);
  type <= 15 ? DecodeLowerTypes(fields) : DecodeUpperTypes(fields);
}

}  // namespace lumvo::shell::commands::debug::smbios
