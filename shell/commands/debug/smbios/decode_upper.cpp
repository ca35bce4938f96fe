// The structure types 16 to 44.
#include "shell/commands/debug/smbios/fields.h"
#include "shell/commands/debug/smbios/names.h"

namespace lumvo::shell::commands::debug::smbios {
namespace {

using namespace names;

void DecodeMemoryArray(const Fields& f) {
  f.Lookup(kPhysicalMemoryArrayLocation, kMemoryArrayLocations, 0x04);
  f.Lookup(kPhysicalMemoryArrayUse, kMemoryArrayUses, 0x05);
  f.Lookup(kPhysicalMemoryArrayErrorCorrectionTypes, kMemoryArrayErrorCorrections, 0x06);
  f.Hex<uint32_t>(kMaximumCapacity, 0x07);
  f.Hex<uint16_t>(kMemoryErrorInformationHandle, 0x0B);
  f.Hex<uint16_t>(kNumberOfMemoryDevices, 0x0D);
  if (f.From(2, 7) && f.Longer(0x0F)) f.Hex64(kExtendedMaximumCapacity, 0x0F);
}

void DecodeMemoryDevice(const Fields& f) {
  f.Format<uint16_t>(kPhysicalMemoryArrayHandle, 0x04);
  f.Format<uint16_t>(kMemoryErrorInformationHandleLine, 0x06);
  f.Format<uint16_t>(kTotalWidth, 0x08);
  f.Format<uint16_t>(kDataWidth, 0x0A);
  f.Decimal<uint16_t>(kSize, 0x0C);
  f.Lookup(kFormFactor, kMemoryFormFactors, 0x0E);
  f.Format<uint8_t>(kDeviceSet, 0x0F);
  f.FormatString(kDeviceLocator, 0x10);
  f.FormatString(kBankLocator, 0x11);
  f.Lookup(kMemoryType, kMemoryTypes, 0x12);
  f.Bits<uint16_t>(kTypeDetail, kMemoryTypeDetails, 0x13);
  f.Hex<uint16_t>(kSpeed, 0x15);
  f.String(kManufacturer, 0x17);
  f.FormatString(kSerialNumberLine, 0x18);
  f.FormatString(kAssetTagLine, 0x19);
  f.FormatString(kPartNumber, 0x1A);
  if (f.From(2, 6) && f.Longer(0x1B)) f.Hex<uint8_t>(kAttributes, 0x1B);
  if (f.From(2, 7) && f.Longer(0x1C)) {
    f.Format<uint32_t>(kExtendedSize, 0x1C);
    f.Format<uint16_t>(kConfiguredMemorySpeed, 0x20);
  }
  if (f.From(2, 8) && f.Longer(0x22)) {
    f.Format<uint16_t>(kMinimumVoltage, 0x22);
    f.Format<uint16_t>(kMaximumVoltage, 0x24);
    f.Format<uint16_t>(kConfiguredVoltage, 0x26);
  }
  if (f.From(3, 2) && f.Longer(0x28)) {
    f.Lookup(kMemoryTechnology, kMemoryTechnologies, 0x28);
    f.Bits<uint16_t>(kMemoryOperatingModeCapability, kMemoryOperatingModes, 0x29);
    f.FormatString(kFirmwareVersion, 0x2B);
    f.Format<uint16_t>(kModuleManufacturerId, 0x2C);
    f.Format<uint16_t>(kModuleProductId, 0x2E);
    f.Format<uint16_t>(kMemorySubsystemControllerManufacturerId, 0x30);
    f.Format<uint16_t>(kMemorySubsystemControllerProductId, 0x32);
    if (f.Longer(0x34)) f.Format<uint64_t>(kNonVolatileSize, 0x34);
    if (f.Longer(0x3C)) f.Format<uint64_t>(kVolatileSize, 0x3C);
    if (f.Longer(0x44)) f.Format<uint64_t>(kCacheSize, 0x44);
    if (f.Longer(0x4C)) f.Format<uint64_t>(kLogicalSize, 0x4C);
  }
  if (f.From(3, 3) && f.Longer(0x54)) {
    f.Format<uint32_t>(kExtendedSpeed, 0x54);
    f.Format<uint32_t>(kExtendedConfiguredMemorySpeed, 0x58);
  }
}

void DecodeMemoryErrorKind(const Fields& f) {
  f.Decode<uint8_t>(PrintMemoryErrorType, 0x04);
  f.Decode<uint8_t>(PrintMemoryErrorGranularity, 0x05);
  f.Decode<uint8_t>(PrintMemoryErrorOperation, 0x06);
  f.Hex<uint32_t>(kVendorSyndrome, 0x07);
}

void DecodeMemoryError32(const Fields& f) {
  DecodeMemoryErrorKind(f);
  f.Hex<uint32_t>(kMemoryArrayErrorAddress, 0x0B);
  f.Hex<uint32_t>(kDeviceErrorAddress, 0x0F);
  f.Hex<uint32_t>(kErrorResolution, 0x13);
}

void DecodeArrayMappedAddress(const Fields& f) {
  f.Hex<uint32_t>(kStartingAddress, 0x04);
  f.Hex<uint32_t>(kEndingAddress, 0x08);
  f.Hex<uint16_t>(kMemoryArrayHandle, 0x0C);
  f.Hex<uint8_t>(kPartitionWidth, 0x0E);
  if (f.From(2, 7) && f.Longer(0x0F)) {
    f.Hex64(kExtendedStartingAddress, 0x0F);
    f.Hex64(kExtendedEndingAddress, 0x17);
  }
}

void DecodeDeviceMappedAddress(const Fields& f) {
  f.Hex<uint32_t>(kStartingAddress, 0x04);
  f.Hex<uint32_t>(kEndingAddress, 0x08);
  f.Hex<uint16_t>(kMemoryDeviceHandle, 0x0C);
  f.Hex<uint16_t>(kMemoryArrayMappedAddressHandle, 0x0E);
  f.Hex<uint8_t>(kPartitionRowPosition, 0x10);
  f.Hex<uint8_t>(kInterleavePosition, 0x11);
  f.Hex<uint8_t>(kInterleavedDataDepth, 0x12);
  if (f.From(2, 7) && f.Longer(0x13)) {
    f.Hex64(kExtendedStartingAddress, 0x13);
    f.Hex64(kExtendedEndingAddress, 0x1B);
  }
}

void DecodePointingDevice(const Fields& f) {
  f.Lookup(kPointingDeviceType, kPointingDeviceTypes, 0x04);
  f.Lookup(kPointingDeviceInterface, kPointingDeviceInterfaces, 0x05);
  f.Decimal<uint8_t>(kNumberOfButtons, 0x06);
}

void DecodeBattery(const Fields& f) {
  f.String(kLocation, 0x04);
  f.String(kManufacturer, 0x05);
  f.String(kManufactureDate, 0x06);
  f.String(kSerialNumber, 0x07);
  f.String(kDeviceName, 0x08);
  f.Lookup(kPortableBatteryDeviceChemistry, kBatteryChemistries, 0x09);
  f.Hex<uint16_t>(kDeviceCapacity, 0x0A);
  f.Hex<uint16_t>(kDesignVoltage, 0x0C);
  f.String(kSBDSVersionNumber, 0x0E);
  f.Hex<uint8_t>(kMaximumErrorInBatteryData, 0x0F);
  f.Hex<uint16_t>(kSBDSSerialNumber, 0x10);
  if (const auto date = f.Get<uint16_t>(0x12)) {
    constexpr unsigned kFirstYear = 1980;
    PrintData(kSbdsManufactureDate);
    PrintData(kSbdsDate, *date & 0x1F, *date >> 5 & 0xF, kFirstYear + (*date >> 9));
  }
  f.String(kSBDSDeviceChemistry, 0x14);
  f.Hex<uint8_t>(kDesignCapacityMultiplier, 0x15);
  f.Hex<uint32_t>(kOEMSpecific, 0x16);
}

void DecodeSystemReset(const Fields& f) {
  f.Call<uint8_t>(kSystemResetCapabilities, PrintSystemResetCapabilities, 0x04);
  f.Hex<uint16_t>(kResetCount, 0x05);
  f.Hex<uint16_t>(kResetLimit, 0x07);
  f.Hex<uint16_t>(kTimerInterval, 0x09);
  f.Hex<uint16_t>(kTimeout, 0x0B);
}

void DecodePowerControls(const Fields& f) {
  f.Hex<uint8_t>(kNextScheduledPowerOnMonth, 0x04);
  f.Hex<uint8_t>(kNextScheduledPowerOnDayOfMonth, 0x05);
  f.Hex<uint8_t>(kNextScheduledPowerOnHour, 0x06);
  f.Hex<uint8_t>(kNextScheduledPowerOnMinute, 0x07);
  f.Hex<uint8_t>(kNextScheduledPowerOnSecond, 0x08);
}

// Types 26, 28 and 29 share their layout.
void DecodeProbe(const Fields& f, Label status_label, Label location_label) {
  f.String(kDescription, 0x04);
  if (const auto byte = f.Get<uint8_t>(0x05)) {
    PrintData(status_label);
    PrintValueName(kProbeStatus, *byte >> 5);
    PrintData(location_label);
    PrintValueName(kProbeLocations, *byte & 0x1F);
  }
  f.Hex<uint16_t>(kMaximumValue, 0x06);
  f.Hex<uint16_t>(kMinimumValue, 0x08);
  f.Hex<uint16_t>(kResolution, 0x0A);
  f.Hex<uint16_t>(kTolerance, 0x0C);
  f.Hex<uint16_t>(kAccuracy, 0x0E);
  f.Hex<uint32_t>(kOEMDefined, 0x10);
  f.Hex<uint16_t>(kNominalValue, 0x14);
}

void DecodeCoolingDevice(const Fields& f) {
  f.Hex<uint16_t>(kTemperatureProbeHandle, 0x04);
  if (const auto byte = f.Get<uint8_t>(0x06)) {
    PrintData(kCoolingDeviceStatus);
    PrintValueName(kProbeStatus, *byte >> 5);
    PrintData(kCoolingDeviceType);
    PrintValueName(kCoolingDeviceTypes, *byte & 0x1F);
  }
  f.Hex<uint8_t>(kCoolingUnitGroup, 0x07);
  f.Hex<uint32_t>(kOEMDefined, 0x08);
  f.Hex<uint16_t>(kNominalSpeed, 0x0C);
  if (f.From(2, 7) && f.Longer(0x0E)) f.String(kDescription, 0x0E);
}

void DecodeRemoteAccess(const Fields& f) {
  f.String(kManufacturerName, 0x04);
  if (const auto connections = f.Get<uint8_t>(0x05)) {
    PrintData(kConnections);
    if (*connections > 3) PrintData(kConnectionReservedBits);
    PrintData((*connections & 2) != 0 ? kOutboundConnectionEnabled : kOutboundConnectionDisabled);
    PrintData((*connections & 1) != 0 ? kInboundConnectionEnabled : kInboundConnectionDisabled);
  }
}

void DecodeBootInformation(const Fields& f) {
  f.Dump(kReservedField, 0x04, 6);
  f.Call<uint8_t>(kSystemBootStatus, PrintSystemBootStatus, 0x0A);
}

void DecodeMemoryError64(const Fields& f) {
  DecodeMemoryErrorKind(f);
  f.Hex64(kMemoryArrayErrorAddress, 0x0B);
  f.Hex64(kDeviceErrorAddress, 0x13);
  f.Hex<uint32_t>(kErrorResolution, 0x1B);
}

void DecodeManagementDevice(const Fields& f) {
  f.String(kDescription, 0x04);
  f.Lookup(kManagementDeviceType, kManagementDeviceTypes, 0x05);
  f.Hex<uint32_t>(kAddress, 0x06);
  f.Lookup(kManagementDeviceAddressType, kManagementDeviceAddressTypes, 0x0A);
}

void DecodeManagementComponent(const Fields& f) {
  f.String(kDescription, 0x04);
  f.Hex<uint16_t>(kManagementDeviceHandle, 0x05);
  f.Hex<uint16_t>(kComponentHandle, 0x07);
  f.Hex<uint16_t>(kThresholdHandle, 0x09);
}

void DecodeThresholds(const Fields& f) {
  f.Hex<uint16_t>(kLowerThresholdNonCritical, 0x04);
  f.Hex<uint16_t>(kUpperThresholdNonCritical, 0x06);
  f.Hex<uint16_t>(kLowerThresholdCritical, 0x08);
  f.Hex<uint16_t>(kUpperThresholdCritical, 0x0A);
  f.Hex<uint16_t>(kLowerThresholdNonRecoverable, 0x0C);
  f.Hex<uint16_t>(kUpperThresholdNonRecoverable, 0x0E);
}

void DecodeMemoryChannel(const Fields& f) {
  f.Lookup(kMemoryChannelType, kMemoryChannelTypes, 0x04);
  f.Hex<uint8_t>(kMaximumChannelLoad, 0x05);
  f.Hex<uint8_t>(kMemoryDeviceCount, 0x06);
  const size_t count = f.Byte(0x06);
  for (size_t index = 0; index < count; ++index) {
    const size_t at = 0x07 + 3 * index;
    const auto handle = f.Get<uint16_t>(at + 1);
    if (!handle) break;
    PrintData(kMemoryDevice, index + 1);
    PrintData(kDeviceLoad, f.Byte(at));
    PrintData(kDeviceHandle, *handle);
  }
}

void DecodeIpmiDevice(const Fields& f) {
  constexpr uint8_t kSsif = 4, kNoStorageDevice = 0xFF;
  f.Lookup(kBmcInterfaceType, kBmcInterfaceTypes, 0x04);
  if (const auto revision = f.Get<uint8_t>(0x05)) {
    PrintData(kIPMISpecificationRevision, *revision >> 4, *revision & 0xF);
  }
  f.Hex<uint8_t>(kI2CSlaveAddress, 0x06);
  if (const auto storage = f.Get<uint8_t>(0x07)) {
    *storage == kNoStorageDevice ? PrintData(kNVStorageDeviceNotPresent)
                                 : f.Hex<uint8_t>(kNVStorageDeviceAddress, 0x07);
  }
  if (const auto base = f.Get<uint64_t>(0x08)) {
    f.Byte(0x04) == kSsif ? PrintData(kBaseAddress, *base >> 1) : f.Hex64(kBaseAddressLabel, 0x08);
  }
}

void DecodePowerSupply(const Fields& f) {
  f.Hex<uint8_t>(kPowerUnitGroup, 0x04);
  f.String(kLocation, 0x05);
  f.String(kDeviceName, 0x06);
  f.String(kManufacturer, 0x07);
  f.String(kSerialNumber, 0x08);
  f.String(kAssetTagNumber, 0x09);
  f.String(kModelPartNumber, 0x0A);
  f.String(kRevisionLevel, 0x0B);
  f.Hex<uint16_t>(kMaxPowerCapacity, 0x0C);
  f.Call<uint16_t>(kPowerSupplyCharacteristics, PrintPowerSupplyCharacteristics, 0x0E);
  f.Hex<uint16_t>(kInputVoltageProbeHandle, 0x10);
  f.Hex<uint16_t>(kCoolingDeviceHandle, 0x12);
  f.Hex<uint16_t>(kInputCurrentProbeHandle, 0x14);
}

// Each entry begins with its own length; one that is shorter than its fields, or runs past the structure, ends the
// list.
void DecodeAdditionalInformation(const Fields& f) {
  constexpr size_t kEntryHeader = 5;
  f.Hex<uint8_t>(kNumberOfAdditionalInformationEntries, 0x04);
  const size_t count = f.Byte(0x04);
  size_t at = 0x05;
  for (size_t index = 0; index < count; ++index) {
    const size_t length = f.Byte(at);
    if (length < kEntryHeader || !f.Get<uint8_t>(at + length - 1)) return;
    PrintData(kEntryLength, length);
    PrintData(kReferencedHandle, *f.Get<uint16_t>(at + 1));
    PrintData(kReferencedOffset, f.Byte(at + 3));
    f.String(kString, at + 4);
    f.Dump(kValue, at + kEntryHeader, length - kEntryHeader);
    at += length;
  }
}

void DecodeOnboardDeviceExtended(const Fields& f) {
  f.FormatString(kReferenceDesignation, 0x04);
  if (const auto type = f.Get<uint8_t>(0x05)) {
    PrintData((*type & 0x80) != 0 ? kDeviceEnabled : kDeviceDisabled);
    PrintOnboardDeviceType(*type & 0x7F);
  }
  f.Format<uint8_t>(kDeviceTypeInstance, 0x06);
  f.Format<uint16_t>(kSegmentGroupNumber, 0x07);
  f.Format<uint8_t>(kBusNumber, 0x09);
  f.Format<uint8_t>(kDeviceFunctionNumber, 0x0A);
}

void DecodeHostInterface(const Fields& f) {
  f.Lookup(kMcHostInterfaceType, kHostInterfaceTypes, 0x04);
  if (!f.From(3, 2)) return;
  f.Hex<uint8_t>(kInterfaceTypeSpecificDataLength, 0x05);
  if (const auto length = f.Get<uint8_t>(0x05)) f.Dump(kInterfaceTypeSpecificData, 0x06, *length);
}

void DecodeTpmDevice(const Fields& f) {
  f.Dump(kVendorID, 0x04, 4);
  f.Hex<uint8_t>(kMajorSpecVersion, 0x08);
  f.Hex<uint8_t>(kMinorSpecVersion, 0x09);
  f.Hex<uint32_t>(kFirmwareVersion1, 0x0A);
  f.Hex<uint32_t>(kFirmwareVersion2, 0x0E);
  f.String(kDescription, 0x12);
  if (const auto characteristics = f.Get<uint64_t>(0x13)) PrintTpmDeviceCharacteristics(*characteristics);
  f.Hex<uint32_t>(kOemDefined, 0x1B);
}

void DecodeProcessorAdditional(const Fields& f) { f.Lookup(kProcessorArchitectureType, kProcessorArchitectures, 0x07); }

}  // namespace

void DecodeUpperTypes(const Fields& fields) {
  switch (fields.Of().Type()) {
    case 16: return DecodeMemoryArray(fields);
    case 17: return DecodeMemoryDevice(fields);
    case 18: return DecodeMemoryError32(fields);
    case 19: return DecodeArrayMappedAddress(fields);
    case 20: return DecodeDeviceMappedAddress(fields);
    case 21: return DecodePointingDevice(fields);
    case 22: return DecodeBattery(fields);
    case 23: return DecodeSystemReset(fields);
    case 24: return fields.Call<uint8_t>(kHardwareSecuritySettings, PrintHardwareSecuritySettings, 0x04);
    case 25: return DecodePowerControls(fields);
    case 26: return DecodeProbe(fields, kVoltageProbeStatus, kVoltageProbeLocation);
    case 27: return DecodeCoolingDevice(fields);
    case 28: return DecodeProbe(fields, kTemperatureProbeStatus, kVoltageProbeLocation);
    case 29: return DecodeProbe(fields, kElectricalCurrentProbeStatus, kElectricalCurrentProbeLocation);
    case 30: return DecodeRemoteAccess(fields);
    case 32: return DecodeBootInformation(fields);
    case 33: return DecodeMemoryError64(fields);
    case 34: return DecodeManagementDevice(fields);
    case 35: return DecodeManagementComponent(fields);
    case 36: return DecodeThresholds(fields);
    case 37: return DecodeMemoryChannel(fields);
    case 38: return DecodeIpmiDevice(fields);
    case 39: return DecodePowerSupply(fields);
    case 40: return DecodeAdditionalInformation(fields);
    case 41: return DecodeOnboardDeviceExtended(fields);
    case 42: return DecodeHostInterface(fields);
    case 43: return DecodeTpmDevice(fields);
    case 44: return DecodeProcessorAdditional(fields);
    default: return;
  }
}

}  // namespace lumvo::shell::commands::debug::smbios
