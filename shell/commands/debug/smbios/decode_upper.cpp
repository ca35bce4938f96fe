// The structure types 16 to 44.
#include "shell/commands/debug/smbios/fields.h"
#include "shell/commands/debug/smbios/names.h"

namespace lumvo::shell::commands::debug::smbios {
namespace {

using namespace names;

void DecodeMemoryArray(const Fields& f) {
  f.Lookup(u"Physical Memory Array Location: ", kMemoryArrayLocations, 0x04);
  f.Lookup(u"Physical Memory Array Use: ", kMemoryArrayUses, 0x05);
  f.Lookup(u"Physical Memory Array Error Correction Types: ", kMemoryArrayErrorCorrections, 0x06);
  f.Hex<uint32_t>(u"MaximumCapacity", 0x07);
  f.Hex<uint16_t>(u"MemoryErrorInformationHandle", 0x0B);
  f.Hex<uint16_t>(u"NumberOfMemoryDevices", 0x0D);
  if (f.From(2, 7) && f.Longer(0x0F)) f.Hex64(u"ExtendedMaximumCapacity", 0x0F);
}

void DecodeMemoryDevice(const Fields& f) {
  f.Format<uint16_t>(u"Physical Memory Array Handle: 0x%x\n", 0x04);
  f.Format<uint16_t>(u"Memory Error Information Handle: 0x%x\n", 0x06);
  f.Format<uint16_t>(u"Total Width: 0x%x\n", 0x08);
  f.Format<uint16_t>(u"Data Width: 0x%x\n", 0x0A);
  f.Decimal<uint16_t>(u"Size", 0x0C);
  f.Lookup(u"Form Factor: ", kMemoryFormFactors, 0x0E);
  f.Format<uint8_t>(u"Device Set: 0x%x\n", 0x0F);
  f.FormatString(u"Device Locator: %a\n", 0x10);
  f.FormatString(u"Bank Locator: %a\n", 0x11);
  f.Lookup(u"Memory Type: ", kMemoryTypes, 0x12);
  f.Bits<uint16_t>(u"Type Detail: ", kMemoryTypeDetails, 0x13);
  f.Hex<uint16_t>(u"Speed", 0x15);
  f.String(u"Manufacturer", 0x17);
  f.FormatString(u"Serial Number: %a\n", 0x18);
  f.FormatString(u"Asset Tag: %a\n", 0x19);
  f.FormatString(u"Part Number: %a\n", 0x1A);
  if (f.From(2, 6) && f.Longer(0x1B)) f.Hex<uint8_t>(u"Attributes", 0x1B);
  if (f.From(2, 7) && f.Longer(0x1C)) {
    f.Format<uint32_t>(u"Extended Size: %u\n", 0x1C);
    f.Format<uint16_t>(u"Configured Memory Speed: 0x%x\n", 0x20);
  }
  if (f.From(2, 8) && f.Longer(0x22)) {
    f.Format<uint16_t>(u"Minimum voltage: %u\n", 0x22);
    f.Format<uint16_t>(u"Maximum voltage: %u\n", 0x24);
    f.Format<uint16_t>(u"Configured voltage: %u\n", 0x26);
  }
  if (f.From(3, 2) && f.Longer(0x28)) {
    f.Lookup(u"Memory Technology: ", kMemoryTechnologies, 0x28);
    f.Bits<uint16_t>(u"Memory Operating Mode Capability: ", kMemoryOperatingModes, 0x29);
    f.FormatString(u"Firmware Version: %a\n", 0x2B);
    f.Format<uint16_t>(u"Module Manufacturer ID: 0x%x\n", 0x2C);
    f.Format<uint16_t>(u"Module Product ID: 0x%x\n", 0x2E);
    f.Format<uint16_t>(u"Memory Subsystem Controller Manufacturer ID: 0x%x\n", 0x30);
    f.Format<uint16_t>(u"Memory Subsystem Controller Product ID: 0x%x\n", 0x32);
    if (f.Longer(0x34)) f.Format<uint64_t>(u"Non-volatile Size: 0x%lx\n", 0x34);
    if (f.Longer(0x3C)) f.Format<uint64_t>(u"Volatile Size: 0x%lx\n", 0x3C);
    if (f.Longer(0x44)) f.Format<uint64_t>(u"Cache Size: 0x%lx\n", 0x44);
    if (f.Longer(0x4C)) f.Format<uint64_t>(u"Logical Size: 0x%lx\n", 0x4C);
  }
  if (f.From(3, 3) && f.Longer(0x54)) {
    f.Format<uint32_t>(u"Extended Speed: 0x%x\n", 0x54);
    f.Format<uint32_t>(u"Extended Configured Memory Speed: 0x%x\n", 0x58);
  }
}

void DecodeMemoryErrorKind(const Fields& f) {
  f.Call<uint8_t>(u"", PrintMemoryErrorType, 0x04);
  f.Call<uint8_t>(u"", PrintMemoryErrorGranularity, 0x05);
  f.Call<uint8_t>(u"", PrintMemoryErrorOperation, 0x06);
  f.Hex<uint32_t>(u"VendorSyndrome", 0x07);
}

void DecodeMemoryError32(const Fields& f) {
  DecodeMemoryErrorKind(f);
  f.Hex<uint32_t>(u"MemoryArrayErrorAddress", 0x0B);
  f.Hex<uint32_t>(u"DeviceErrorAddress", 0x0F);
  f.Hex<uint32_t>(u"ErrorResolution", 0x13);
}

void DecodeArrayMappedAddress(const Fields& f) {
  f.Hex<uint32_t>(u"StartingAddress", 0x04);
  f.Hex<uint32_t>(u"EndingAddress", 0x08);
  f.Hex<uint16_t>(u"MemoryArrayHandle", 0x0C);
  f.Hex<uint8_t>(u"PartitionWidth", 0x0E);
  if (f.From(2, 7) && f.Longer(0x0F)) {
    f.Hex64(u"ExtendedStartingAddress", 0x0F);
    f.Hex64(u"ExtendedEndingAddress", 0x17);
  }
}

void DecodeDeviceMappedAddress(const Fields& f) {
  f.Hex<uint32_t>(u"StartingAddress", 0x04);
  f.Hex<uint32_t>(u"EndingAddress", 0x08);
  f.Hex<uint16_t>(u"MemoryDeviceHandle", 0x0C);
  f.Hex<uint16_t>(u"MemoryArrayMappedAddressHandle", 0x0E);
  f.Hex<uint8_t>(u"PartitionRowPosition", 0x10);
  f.Hex<uint8_t>(u"InterleavePosition", 0x11);
  f.Hex<uint8_t>(u"InterleavedDataDepth", 0x12);
  if (f.From(2, 7) && f.Longer(0x13)) {
    f.Hex64(u"ExtendedStartingAddress", 0x13);
    f.Hex64(u"ExtendedEndingAddress", 0x1B);
  }
}

void DecodePointingDevice(const Fields& f) {
  f.Lookup(u"Pointing Device - Type:", kPointingDeviceTypes, 0x04);
  f.Lookup(u"Pointing Device - Interface:", kPointingDeviceInterfaces, 0x05);
  f.Decimal<uint8_t>(u"NumberOfButtons", 0x06);
}

void DecodeBattery(const Fields& f) {
  f.String(u"Location", 0x04);
  f.String(u"Manufacturer", 0x05);
  f.String(u"ManufactureDate", 0x06);
  f.String(u"SerialNumber", 0x07);
  f.String(u"DeviceName", 0x08);
  f.Lookup(u"Portable Battery - Device Chemistry:", kBatteryChemistries, 0x09);
  f.Hex<uint16_t>(u"DeviceCapacity", 0x0A);
  f.Hex<uint16_t>(u"DesignVoltage", 0x0C);
  f.String(u"SBDSVersionNumber", 0x0E);
  f.Hex<uint8_t>(u"MaximumErrorInBatteryData", 0x0F);
  f.Hex<uint16_t>(u"SBDSSerialNumber", 0x10);
  if (const auto date = f.Get<uint16_t>(0x12)) {
    constexpr unsigned kFirstYear = 1980;
    Out(u"SBDS Manufacture Date: ");
    Out(u"%02d/%02d/%4d\r\n", {*date & 0x1F, *date >> 5 & 0xF, kFirstYear + (*date >> 9)});
  }
  f.String(u"SBDSDeviceChemistry", 0x14);
  f.Hex<uint8_t>(u"DesignCapacityMultiplier", 0x15);
  f.Hex<uint32_t>(u"OEMSpecific", 0x16);
}

void DecodeSystemReset(const Fields& f) {
  f.Call<uint8_t>(u"System Reset Capabilities: ", PrintSystemResetCapabilities, 0x04);
  f.Hex<uint16_t>(u"ResetCount", 0x05);
  f.Hex<uint16_t>(u"ResetLimit", 0x07);
  f.Hex<uint16_t>(u"TimerInterval", 0x09);
  f.Hex<uint16_t>(u"Timeout", 0x0B);
}

void DecodePowerControls(const Fields& f) {
  f.Hex<uint8_t>(u"NextScheduledPowerOnMonth", 0x04);
  f.Hex<uint8_t>(u"NextScheduledPowerOnDayOfMonth", 0x05);
  f.Hex<uint8_t>(u"NextScheduledPowerOnHour", 0x06);
  f.Hex<uint8_t>(u"NextScheduledPowerOnMinute", 0x07);
  f.Hex<uint8_t>(u"NextScheduledPowerOnSecond", 0x08);
}

// Types 26, 28 and 29 share their layout.
void DecodeProbe(const Fields& f, TerminatedText status_label, TerminatedText location_label) {
  f.String(u"Description", 0x04);
  if (const auto byte = f.Get<uint8_t>(0x05)) {
    Out(status_label);
    PrintValueName(kProbeStatus, *byte >> 5);
    Out(location_label);
    PrintValueName(kProbeLocations, *byte & 0x1F);
  }
  f.Hex<uint16_t>(u"MaximumValue", 0x06);
  f.Hex<uint16_t>(u"MinimumValue", 0x08);
  f.Hex<uint16_t>(u"Resolution", 0x0A);
  f.Hex<uint16_t>(u"Tolerance", 0x0C);
  f.Hex<uint16_t>(u"Accuracy", 0x0E);
  f.Hex<uint32_t>(u"OEMDefined", 0x10);
  f.Hex<uint16_t>(u"NominalValue", 0x14);
}

void DecodeCoolingDevice(const Fields& f) {
  f.Hex<uint16_t>(u"TemperatureProbeHandle", 0x04);
  if (const auto byte = f.Get<uint8_t>(0x06)) {
    Out(u"Cooling Device - Status: ");
    PrintValueName(kProbeStatus, *byte >> 5);
    Out(u"Cooling Device - Type: ");
    PrintValueName(kCoolingDeviceTypes, *byte & 0x1F);
  }
  f.Hex<uint8_t>(u"CoolingUnitGroup", 0x07);
  f.Hex<uint32_t>(u"OEMDefined", 0x08);
  f.Hex<uint16_t>(u"NominalSpeed", 0x0C);
  if (f.From(2, 7) && f.Longer(0x0E)) f.String(u"Description", 0x0E);
}

void DecodeRemoteAccess(const Fields& f) {
  f.String(u"ManufacturerName", 0x04);
  if (const auto connections = f.Get<uint8_t>(0x05)) {
    Out(u"Connections: ");
    if (*connections > 3) Out(u"Bits 7:2 are reserved bits, must be zero\r\n");
    Out((*connections & 2) != 0 ? u"Outbound Connection Enabled\r\n" : u"Outbound Connection Disabled\r\n");
    Out((*connections & 1) != 0 ? u"Inbound Connection Enabled\r\n" : u"Inbound Connection Disabled\r\n");
  }
}

void DecodeBootInformation(const Fields& f) {
  f.Dump(u"Reserved", 0x04, 6);
  f.Call<uint8_t>(u"System Boot Status: ", PrintSystemBootStatus, 0x0A);
}

void DecodeMemoryError64(const Fields& f) {
  DecodeMemoryErrorKind(f);
  f.Hex64(u"MemoryArrayErrorAddress", 0x0B);
  f.Hex64(u"DeviceErrorAddress", 0x13);
  f.Hex<uint32_t>(u"ErrorResolution", 0x1B);
}

void DecodeManagementDevice(const Fields& f) {
  f.String(u"Description", 0x04);
  f.Lookup(u"Management Device Type:", kManagementDeviceTypes, 0x05);
  f.Hex<uint32_t>(u"Address", 0x06);
  f.Lookup(u"Management Device - Address Type:", kManagementDeviceAddressTypes, 0x0A);
}

void DecodeManagementComponent(const Fields& f) {
  f.String(u"Description", 0x04);
  f.Hex<uint16_t>(u"ManagementDeviceHandle", 0x05);
  f.Hex<uint16_t>(u"ComponentHandle", 0x07);
  f.Hex<uint16_t>(u"ThresholdHandle", 0x09);
}

void DecodeThresholds(const Fields& f) {
  f.Hex<uint16_t>(u"LowerThresholdNonCritical", 0x04);
  f.Hex<uint16_t>(u"UpperThresholdNonCritical", 0x06);
  f.Hex<uint16_t>(u"LowerThresholdCritical", 0x08);
  f.Hex<uint16_t>(u"UpperThresholdCritical", 0x0A);
  f.Hex<uint16_t>(u"LowerThresholdNonRecoverable", 0x0C);
  f.Hex<uint16_t>(u"UpperThresholdNonRecoverable", 0x0E);
}

void DecodeMemoryChannel(const Fields& f) {
  f.Lookup(u"Memory Channel Type:", kMemoryChannelTypes, 0x04);
  f.Hex<uint8_t>(u"MaximumChannelLoad", 0x05);
  f.Hex<uint8_t>(u"MemoryDeviceCount", 0x06);
  const size_t count = f.Byte(0x06);
  for (size_t index = 0; index < count; ++index) {
    const size_t at = 0x07 + 3 * index;
    const auto handle = f.Get<uint16_t>(at + 1);
    if (!handle) break;
    Out(u"Memory Device %d:\r\n", {index + 1});
    Out(u"Device Load: 0x%02x,", {f.Byte(at)});
    Out(u"Device Handle: 0x%04x\r\n", {*handle});
  }
}

void DecodeIpmiDevice(const Fields& f) {
  constexpr uint8_t kSsif = 4, kNoStorageDevice = 0xFF;
  f.Lookup(u"BMC Interface Type:", kBmcInterfaceTypes, 0x04);
  if (const auto revision = f.Get<uint8_t>(0x05)) {
    Out(u"IPMISpecificationRevision: %d.%d\r\n", {*revision >> 4, *revision & 0xF});
  }
  f.Hex<uint8_t>(u"I2CSlaveAddress", 0x06);
  if (const auto storage = f.Get<uint8_t>(0x07)) {
    *storage == kNoStorageDevice ? Out(u"NVStorageDevice: Not Present\r\n")
                                 : f.Hex<uint8_t>(u"NVStorageDeviceAddress", 0x07);
  }
  if (const auto base = f.Get<uint64_t>(0x08)) {
    f.Byte(0x04) == kSsif ? Out(u"BaseAddress: 0x%x\r\n", {*base >> 1}) : f.Hex64(u"BaseAddress", 0x08);
  }
}

void DecodePowerSupply(const Fields& f) {
  f.Hex<uint8_t>(u"PowerUnitGroup", 0x04);
  f.String(u"Location", 0x05);
  f.String(u"DeviceName", 0x06);
  f.String(u"Manufacturer", 0x07);
  f.String(u"SerialNumber", 0x08);
  f.String(u"AssetTagNumber", 0x09);
  f.String(u"ModelPartNumber", 0x0A);
  f.String(u"RevisionLevel", 0x0B);
  f.Hex<uint16_t>(u"MaxPowerCapacity", 0x0C);
  f.Call<uint16_t>(u"Power Supply Characteristics: \r\n", PrintPowerSupplyCharacteristics, 0x0E);
  f.Hex<uint16_t>(u"InputVoltageProbeHandle", 0x10);
  f.Hex<uint16_t>(u"CoolingDeviceHandle", 0x12);
  f.Hex<uint16_t>(u"InputCurrentProbeHandle", 0x14);
}

// Each entry begins with its own length; one that is shorter than its fields, or runs past the structure, ends the
// list.
void DecodeAdditionalInformation(const Fields& f) {
  constexpr size_t kEntryHeader = 5;
  f.Hex<uint8_t>(u"NumberOfAdditionalInformationEntries", 0x04);
  const size_t count = f.Byte(0x04);
  size_t at = 0x05;
  for (size_t index = 0; index < count; ++index) {
    const size_t length = f.Byte(at);
    if (length < kEntryHeader || !f.Get<uint8_t>(at + length - 1)) return;
    Out(u"Entry Length: 0x%x\r\n", {length});
    Out(u"Referenced Handle: 0x%x\r\n", {*f.Get<uint16_t>(at + 1)});
    Out(u"Referenced Offset: 0x%x\r\n", {f.Byte(at + 3)});
    f.String(u"String", at + 4);
    f.Dump(u"Value", at + kEntryHeader, length - kEntryHeader);
    at += length;
  }
}

void DecodeOnboardDeviceExtended(const Fields& f) {
  f.FormatString(u"Reference Designation: %a\n", 0x04);
  if (const auto type = f.Get<uint8_t>(0x05)) {
    Out((*type & 0x80) != 0 ? u"Device Enabled\n" : u"Device Disabled\n");
    PrintOnboardDeviceType(*type & 0x7F);
  }
  f.Format<uint8_t>(u"Device Type Instance: 0x%x\n", 0x06);
  f.Format<uint16_t>(u"Segment Group Number: 0x%x\n", 0x07);
  f.Format<uint8_t>(u"Bus Number: 0x%x\n", 0x09);
  f.Format<uint8_t>(u"Device/Function Number: 0x%x\n", 0x0A);
}

void DecodeHostInterface(const Fields& f) {
  f.Lookup(u"MC Host Interface Type:", kHostInterfaceTypes, 0x04);
  if (!f.From(3, 2)) return;
  f.Hex<uint8_t>(u"InterfaceTypeSpecificDataLength", 0x05);
  if (const auto length = f.Get<uint8_t>(0x05)) f.Dump(u"InterfaceTypeSpecificData", 0x06, *length);
}

void DecodeTpmDevice(const Fields& f) {
  f.Dump(u"VendorID", 0x04, 4);
  f.Hex<uint8_t>(u"MajorSpecVersion", 0x08);
  f.Hex<uint8_t>(u"MinorSpecVersion", 0x09);
  f.Hex<uint32_t>(u"FirmwareVersion1", 0x0A);
  f.Hex<uint32_t>(u"FirmwareVersion2", 0x0E);
  f.String(u"Description", 0x12);
  if (const auto characteristics = f.Get<uint64_t>(0x13)) PrintTpmDeviceCharacteristics(*characteristics);
  f.Hex<uint32_t>(u"OemDefined", 0x1B);
}

void DecodeProcessorAdditional(const Fields& f) {
  f.Lookup(u"Processor Architecture Type:", kProcessorArchitectures, 0x07);
}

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
    case 24: return fields.Call<uint8_t>(u"Hardware Security Settings: \r\n", PrintHardwareSecuritySettings, 0x04);
    case 25: return DecodePowerControls(fields);
    case 26: return DecodeProbe(fields, u"Voltage Probe - Status:", u"Voltage Probe - Location:");
    case 27: return DecodeCoolingDevice(fields);
    case 28: return DecodeProbe(fields, u"Temperature Probe - Status:", u"Voltage Probe - Location:");
    case 29: return DecodeProbe(fields, u"Electrical Current Probe - Status:", u"Electrical Current Probe - Location:");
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
