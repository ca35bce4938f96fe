// The decoders of coded SMBIOS fields.
#include "shell/commands/debug/smbios/values.h"

#include <array>

#include "shell/commands/debug/smbios/names.h"
#include "shell/lib/print.h"

namespace lumvo::shell::commands::debug::smbios {
namespace {

constexpr size_t kLongestName = 65;

void PrintLabelledName(Label label, SmbiosValueTable table, uint8_t value) {
  PrintData(label);
  PrintValueName(table, value);
}

// Writes the text of the first set bit among those listed, highest first.
void PrintFirstReservedBit(uint32_t value, std::initializer_list<uint8_t> bits) {
  for (const uint8_t bit : bits) {
    if ((value >> bit & 1) != 0) return PrintData(kReservedBitNotZero, bit);
  }
}

// Names for the four values of a two-bit field.
void PrintTwoBits(std::array<Label, 4> names, uint32_t value) { PrintData(names[value & 3]); }

constexpr std::array<Label, 4> kResetBootOptions = {kReserved, kOperatingSystem, kSystemUtilities, kDoNotReboot};
constexpr std::array<Label, 4> kSecuritySettings = {kDisabled, kEnabled, kNotImplemented, kUnknown};

// The names after Other and Unknown, which are texts of the set.
constexpr ValueName kProcessorFamilies[] = {
    {0x03, u"8086"},
    {0x04, u"80286"},
    {0x05, u"Intel386 processor"},
    {0x06, u"Intel486 processor"},
    {0x07, u"8087"},
    {0x08, u"80287"},
    {0x09, u"80387"},
    {0x0A, u"80487"},
    {0x0B, u"Pentium processor Family"},
    {0x0C, u"Pentium Pro processor"},
    {0x0D, u"Pentium II processor"},
    {0x0E, u"Pentium processor with MMX technology"},
    {0x0F, u"Celeron processor"},
    {0x10, u"Pentium II Xeon processor"},
    {0x11, u"Pentium III processor"},
    {0x12, u"M1 Family"},
    {0x13, u"M2 Family"},
    {0x14, u"Intel Celeron M processor"},
    {0x15, u"Intel Pentium 4 HT processor"},
    {0x18, u"AMD Duron Processor Family"},
    {0x19, u"K5 Family"},
    {0x1A, u"K6 Family"},
    {0x1B, u"K6-2"},
    {0x1C, u"K6-3"},
    {0x1D, u"AMD Althon Processor Family"},  // Misspelt, and kept as users and scripts know it.
    {0x1E, u"AMD 29000 Family"},
    {0x1F, u"K6-2+"},
    {0x20, u"Power PC Family"},
    {0x21, u"Power PC 601"},
    {0x22, u"Power PC 603"},
    {0x23, u"Power PC 603+"},
    {0x24, u"Power PC 604"},
    {0x25, u"Power PC 620"},
    {0x26, u"Power PC x704"},
    {0x27, u"Power PC 750"},
    {0x28, u"Intel Core Duo processor"},
    {0x29, u"Intel Core Duo mobile processor"},
    {0x2A, u"Intel Core Solo mobile processor"},
    {0x2B, u"Intel Atom processor"},
    {0x2C, u"Intel Core M processor"},
    {0x2D, u"Intel Core m3 processor"},
    {0x2E, u"Intel Core m5 processor"},
    {0x2F, u"Intel Core m7 processor"},
    {0x30, u"Alpha Family"},
    {0x31, u"Alpha 21064"},
    {0x32, u"Alpha 21066"},
    {0x33, u"Alpha 21164"},
    {0x34, u"Alpha 21164PC"},
    {0x35, u"Alpha 21164a"},
    {0x36, u"Alpha 21264"},
    {0x37, u"Alpha 21364"},
    {0x38, u"AMD Turion II Ultra Dual-Core Mobile M Processor Family"},
    {0x39, u"AMD Turion II Dual-Core Mobile M Processor Family"},
    {0x3A, u"AMD Athlon II Dual-Core M Processor Family"},
    {0x3B, u"AMD Opteron 6100 Series Processor"},
    {0x3C, u"AMD Opteron 4100 Series Processor"},
    {0x3D, u"AMD Opteron 6200 Series Processor"},
    {0x3E, u"AMD Opteron 4200 Series Processor"},
    {0x3F, u"AMD FX Series Processor"},
    {0x40, u"MIPS Family"},
    {0x41, u"MIPS R4000"},
    {0x42, u"MIPS R4200"},
    {0x43, u"MIPS R4400"},
    {0x44, u"MIPS R4600"},
    {0x45, u"MIPS R10000"},
    {0x46, u"AMD C-Series Processor"},
    {0x47, u"AMD E-Series Processor"},
    {0x48, u"AMD A-Series Processor"},
    {0x49, u"AMD G-Series Processor"},
    {0x4A, u"AMD Z-Series Processor"},
    {0x4B, u"AMD R-Series Processor"},
    {0x4C, u"AMD Opteron 4300 Series Processor"},
    {0x4D, u"AMD Opteron 6300 Series Processor"},
    {0x4E, u"AMD Opteron 3300 Series Processor"},
    {0x4F, u"AMD FirePro Series Processor"},
    {0x50, u"SPARC Family"},
    {0x51, u"SuperSPARC"},
    {0x52, u"microSPARC II"},
    {0x53, u"microSPARC IIep"},
    {0x54, u"UltraSparc"},
    {0x55, u"UltraSPARC II"},
    {0x56, u"UltraSPARC IIi"},
    {0x57, u"UltraSPARC III"},
    {0x58, u"UltraSPARC IIIi"},
    {0x60, u"68040 Family"},
    {0x61, u"68xxx"},
    {0x62, u"68000"},
    {0x63, u"68010"},
    {0x64, u"68020"},
    {0x65, u"68030"},
    {0x66, u"AMD Athlon X4 Quad-Core Processor Family"},
    {0x67, u"AMD Opteron X1000 Series Processor"},
    {0x68, u"AMD Opteron X2000 Series APU"},
    {0x69, u"AMD Opteron A-Series Processor"},
    {0x6A, u"AMD Opteron X3000 Series APU"},
    {0x6B, u"AMD Zen Processor Family"},
    {0x70, u"Hobbit Family"},
    {0x78, u"Crusoe TM5000 Family"},
    {0x79, u"Crusoe TM3000 Family"},
    {0x7A, u"Efficeon TM8000 Family"},
    {0x80, u"Weitek"},
    {0x82, u"Itanium"},
    {0x83, u"AMD Athlon 64 Processor Family"},
    {0x84, u"AMD Opteron Processor Family"},
    {0x85, u"AMD Sempron Processor Family"},
    {0x86, u"AMD Turion 64 Mobile Technology"},
    {0x87, u"Dual-Core AMD Opteron Processor Family"},
    {0x88, u"AMD Athlon 64 X2 Dual-Core Processor Family"},
    {0x89, u"AMD Turion 64 X2 Mobile Technology"},
    {0x8A, u"Quad-Core AMD Opteron Processor Family"},
    {0x8B, u"Third-Generation AMD Opteron Processor Family"},
    {0x8C, u"AMD Phenom FX Quad-Core Processor Family"},
    {0x8D, u"AMD Phenom X4 Quad-Core Processor Family"},
    {0x8E, u"AMD Phenom X2 Dual-Core Processor Family"},
    {0x8F, u"AMD Athlon X2 Dual-Core Processor Family"},
    {0x90, u"PA-RISC Family"},
    {0x91, u"PA-RISC 8500"},
    {0x92, u"PA-RISC 8000"},
    {0x93, u"PA-RISC 7300LC"},
    {0x94, u"PA-RISC 7200"},
    {0x95, u"PA-RISC 7100LC"},
    {0x96, u"PA-RISC 7100"},
    {0xA0, u"V30 Family"},
    {0xA1, u"Quad-Core Intel Xeon processor 3200 Series"},
    {0xA2, u"Dual-Core Intel Xeon processor 3000 Series"},
    {0xA3, u"Quad-Core Intel Xeon processor 5300 Series"},
    {0xA4, u"Dual-Core Intel Xeon processor 5100 Series"},
    {0xA5, u"Dual-Core Intel Xeon processor 5000 Series"},
    {0xA6, u"Dual-Core Intel Xeon processor LV"},
    {0xA7, u"Dual-Core Intel Xeon processor ULV"},
    {0xA8, u"Dual-Core Intel Xeon processor 7100 Series"},
    {0xA9, u"Quad-Core Intel Xeon processor 5400 Series"},
    {0xAA, u"Quad-Core Intel Xeon processor"},
    {0xAB, u"Dual-Core Intel Xeon processor 5200 Series"},
    {0xAC, u"Dual-Core Intel Xeon processor 7200 Series"},
    {0xAD, u"Quad-Core Intel Xeon processor 7300 Series"},
    {0xAE, u"Quad-Core Intel Xeon processor 7400 Series"},
    {0xAF, u"Multi-Core Intel Xeon processor 7400 Series"},
    {0xB0, u"Pentium III Xeon processor"},
    {0xB1, u"Pentium III Processor with Intel SpeedStep Technology"},
    {0xB2, u"Pentium 4 processor"},
    {0xB3, u"Intel Xeon processor"},
    {0xB4, u"AS400 Family"},
    {0xB5, u"Intel Xeon processor MP"},
    {0xB6, u"AMD Althon XP Processor Family"},   // Misspelt, and kept as users and scripts know it.
    {0xB7, u"AMD Althon MP Promcessor Family"},  // Misspelt twice, and kept as users and scripts know it.
    {0xB8, u"Intel Itanium 2 processor"},
    {0xB9, u"Intel Pentium M processor"},
    {0xBA, u"Intel Celeron D processor"},
    {0xBB, u"Intel Pentium D processor"},
    {0xBC, u"Intel Pentium Processor Extreme Edition"},
    {0xBD, u"Intel Core Solo Processor"},
    {0xBF, u"Intel Core 2 Duo Processor"},
    {0xC0, u"Intel Core 2 Solo processor"},
    {0xC1, u"Intel Core 2 Extreme processor"},
    {0xC2, u"Intel Core 2 Quad processor"},
    {0xC3, u"Intel Core 2 Extreme processor"},
    {0xC4, u"Intel Core 2 Duo mobile processor"},
    {0xC5, u"Intel Core 2 Solo mobile processor"},
    {0xC6, u"Intel Core i7 processor"},
    {0xC7, u"Dual-Core Intel Celeron Processor"},
    {0xC8, u"IBM390 Family"},
    {0xC9, u"G4"},
    {0xCA, u"G5"},
    {0xCB, u"G6"},
    {0xCC, u"zArchitecture"},
    {0xCD, u"Intel Core i5 processor"},
    {0xCE, u"Intel Core i3 processor"},
    {0xCF, u"Intel Core i9 processor"},
    {0xD2, u"ViaC7M"},
    {0xD3, u"ViaC7D"},
    {0xD4, u"ViaC7"},
    {0xD5, u"Eden"},
    {0xD6, u"Multi-Core Intel Xeon processor"},
    {0xD7, u"Dual-Core Intel Xeon processor 3xxx Series"},
    {0xD8, u"Quad-Core Intel Xeon processor 3xxx Series"},
    {0xDA, u"Dual-Core Intel Xeon processor 5xxx Series"},
    {0xDB, u"Quad-Core Intel Xeon processor 5xxx Series"},
    {0xDD, u"Dual-Core Intel Xeon processor 7xxx Series"},
    {0xDE, u"Quad-Core Intel Xeon processor 7xxx Series"},
    {0xDF, u"Multi-Core Intel Xeon processor 7xxx Series"},
    {0xE0, u"Multi-Core Intel Xeon processor 3400 Series"},
    {0xE4, u"AMD Opteron 3000 Series Processor"},
    {0xE5, u"AMD Sempron II Processor Family"},
    {0xE6, u"AMD Embedded Opteron Quad-Core Processor Family"},
    {0xE7, u"AMD Phenom Triple-Core Processor Family"},
    {0xE8, u"AMD Turion Ultra Dual-Core Mobile Processor Family"},
    {0xE9, u"AMD Turion Dual-Core Mobile Processor Family"},
    {0xEA, u"AMD Athlon Dual-Core Processor Family"},
    {0xEB, u"AMD Sempron SI Processor Family"},
    {0xEC, u"AMD Phenom II Processor Family"},
    {0xED, u"AMD Athlon II Processor Family"},
    {0xEE, u"Six-Core AMD Opteron Processor Family"},
    {0xEF, u"AMD Sempron M Processor Family"},
    {0xFA, u"i860"},
    {0xFB, u"i960"},
    {0xFE, u"Indicator to obtain the processor family from the Processor Family 2 field"},
};

struct Family2Name {
  uint16_t family;
  TerminatedText text;
};

constexpr Family2Name kProcessorFamilies2[] = {
    {0x100, u"ARMv7"},       {0x101, u"ARMv8"},       {0x104, u"SH-3"},         {0x105, u"SH-4"},
    {0x118, u"ARM"},         {0x119, u"StrongARM"},   {0x12C, u"6x86"},         {0x12D, u"MediaGX"},
    {0x12E, u"MII"},         {0x140, u"WinChip"},     {0x15E, u"DSP"},          {0x1F4, u"Video Processor"},
    {0x200, u"RISC-V RV32"}, {0x201, u"RISC-V RV64"}, {0x202, u"RISC-V RV128"},
};

}  // namespace

void Out(TerminatedText format, FormatArguments arguments) {
  PrintWithColourCodes(format, arguments, ArgumentText::kVerbatim);
}

std::optional<Text> LookupValueText(SmbiosValueTable table, uint8_t value) {
  for (const ValueName& row : table) {
    const uint8_t low = row.key & 0xFF, high = row.key >> 8;
    if (high > low ? (value >= low && value <= high) : row.key == value) return Text(row.text).substr(0, kLongestName);
  }
  return std::nullopt;
}

void PrintValueName(SmbiosValueTable table, uint8_t value) {
  const std::optional<Text> name = LookupValueText(table, value);
  if (!name) return Out(u"Undefined Value\n");
  Out(u"%s", {*name});
  if (name->size() < kLongestName) Out(u"\n");
}

void PrintBitNames(SmbiosBitTable table, uint32_t value) {
  bool first = true;
  for (const SmbiosBitName& row : table) {
    const uint32_t bit = uint32_t{1} << (row.bit % 32);
    if ((value & bit) == 0) continue;
    if (!first) Out(u" | ");
    Out(u"%s", {row.text});
    value &= ~bit;
    first = false;
  }
  if (first) PrintData(kNoInfo);
  if (value != 0) PrintData(kReservedBitsSet, value);
  Out(u"\r\n");
}

void PrintChassisStatus(uint8_t value) {
  PrintLabelledName(kSystemEnclosureOrChassisStatus, names::kChassisStates, value);
}
void PrintInterleaveSupport(uint8_t value) {
  PrintLabelledName(kMemoryControllerInterleaveSupport, names::kInterleaves, value);
}
void PrintPortConnectorType(uint8_t value) { PrintLabelledName(kPortConnectorType, names::kPortConnectorTypes, value); }
void PrintOnboardDeviceType(uint8_t value) { PrintLabelledName(kDeviceType, names::kOnboardDeviceTypes, value); }
void PrintEventLogType(uint8_t value) { PrintLabelledName(kSystemEventLogType, names::kEventLogTypes, value); }
void PrintEventLogDataFormat(uint8_t value) {
  PrintLabelledName(kEventLogVariableDataFormatTypes, names::kEventLogDataFormats, value);
}
void PrintMemoryErrorType(uint8_t value) { PrintLabelledName(kMemoryErrorType, names::kMemoryErrorTypes, value); }
void PrintMemoryErrorGranularity(uint8_t value) {
  PrintLabelledName(kMemoryErrorErrorGranularity, names::kMemoryErrorGranularities, value);
}
void PrintMemoryErrorOperation(uint8_t value) {
  PrintLabelledName(kMemoryErrorErrorOperation, names::kMemoryErrorOperations, value);
}

void PrintErrorCorrectCapability(uint8_t value) {
  PrintData(kMemoryControllerErrorCorrectCapability);
  PrintBitNames(names::kErrorCorrectingCapabilities, value);
}

void PrintMemoryModuleType(uint16_t value) {
  PrintData(kMemoryModuleMemoryType);
  PrintBitNames(names::kMemoryModuleTypes, value);
}

void PrintMemoryModuleSize(uint8_t value) {
  constexpr uint8_t kNotDeterminable = 0x7D, kNotEnabled = 0x7E, kNotInstalled = 0x7F, kDoubleBank = 0x80;
  PrintData(kMemorySizeLabel);
  switch (const uint8_t code = value & 0x7F) {
    case kNotDeterminable: PrintData(kMemorySizeNotDeterminable); break;
    case kNotEnabled: PrintData(kNoMemoryEnabled); break;
    case kNotInstalled: PrintData(kModuleNotInstalled); break;
    default:
      // Codes of 64 and above give sizes that no number of the print holds.
      if (code < 64) {
        PrintData(kMemorySizeInMegabytes, uint64_t{1} << code);
      } else {
        PrintData(kMemorySizeLead);
        Out(u"Undefined Value\n");
      }
  }
  PrintData((value & kDoubleBank) != 0 ? kDoubleBankConnection : kSingleBankConnection);
}

void PrintTpmDeviceCharacteristics(uint64_t value) {
  constexpr Label kBits[] = {kReservedBit,
                             kReservedBit,
                             kTpmDeviceCharacteristicsNotSupported,
                             kFamilyConfigurableViaFirmwareUpdate,
                             kFamilyConfigurableViaPlatformSoftwareSupport,
                             kFamilyConfigurableViaOemProprietaryMechanism};
  PrintData(kTpmDeviceCharacteristics);
  for (size_t bit = 0; bit < std::size(kBits); ++bit) {
    if ((value >> bit & 1) != 0) PrintData(kBits[bit]);
  }
  PrintData(kTpmReservedBits);
}

void PrintBiosCharacteristics(uint64_t value) {
  constexpr Label kBits[] = {
      kReservedBit,
      kReservedBit,
      kUnknownBit,
      kBiosCharacteristicsNotSupported,
      kIsaIsSupported,
      kMcaIsSupported,
      kEisaIsSupported,
      kPciIsSupported,
      kPcCardPcmciaIsSupported,
      kPlugAndPlayIsSupported,
      kApmIsSupported,
      kBiosIsUpgradableFlash,
      kBiosShadowingIsAllowed,
      kVlVesaIsSupported,
      kEscdSupportIsAvailable,
      kBootFromCdIsSupported,
      kSelectableBootIsSupported,
      kBiosRomIsSocketed,
      kBootFromPcCardPcmciaIsSupported,
      kEddEnhancedDiskDriverSpecificationIsSupported,
      kInt13hJapaneseFloppyForNec,
      kInt13hJapaneseFloppyForToshiba,
      kInt13hFloppy525Inch360Kb,
      kInt13hFloppy525Inch1200Kb,
      kInt13hFloppy35Inch720Kb,
      kInt13hFloppy35Inch2880Kb,
      kInt5hPrintScreenServiceIsSupported,
      kInt9h8042KeyboardServicesAreSupported,
      kInt14hSerialServicesAreSupported,
      kInt17hPrinterServicesAreSupported,
      kInt10hCgaMonoVideoServicesAreSupported,
      kNecPc98,
  };
  for (size_t bit = 0; bit < std::size(kBits); ++bit) {
    if ((value >> bit & 1) != 0) PrintData(kBits[bit]);
  }
  PrintData(kBiosVendorBits);
  PrintData(kSystemVendorBits);
}

void PrintBiosCharacteristicsExt1(uint8_t value) {
  constexpr Label kBits[] = {
      kAcpiSupported,        kUsbLegacyIsSupported,         kAgpIsSupported,      kI2OBootIsSupported,
      kLs120BootIsSupported, kAtapiZipDriveBootIsSupported, kBoot1394IsSupported, kSmartBatterySupported,
  };
  for (size_t bit = 0; bit < std::size(kBits); ++bit) {
    if ((value >> bit & 1) != 0) PrintData(kBits[bit]);
  }
}

void PrintBiosCharacteristicsExt2(uint8_t value, bool from_2_4, bool from_2_7) {
  constexpr Label kBits[] = {
      kBiosBootSpecificationSupported,    kFunctionKeyInitiatedNetworkServiceBootSupported,
      kEnableTargetedContentDistribution, kUefiSpecificationIsSupported,
      kDescribesVirtualMachine,           kManufacturingModeIsSupported,
      kManufacturingModeIsEnabled,
  };
  const size_t named = from_2_7 ? 7 : from_2_4 ? 3 : 2;
  for (size_t bit = 0; bit < named; ++bit) {
    if ((value >> bit & 1) != 0) PrintData(kBits[bit]);
  }
  PrintData(kReservedExtensionBits, named);
}

void PrintProcessorVoltage(uint8_t value) {
  constexpr uint8_t kCurrentVoltage = 0x80;
  if ((value & kCurrentVoltage) != 0) return PrintData(kProcessorCurrentVoltage10V, value & 0x7F);
  if ((value & 1) != 0) PrintData(kSupports5Volts);
  if ((value & 2) != 0) PrintData(kSupports3Point3Volts);
  if ((value & 4) != 0) PrintData(kSupports2Point9Volts);
  for (uint8_t bit = 3; bit <= 6; ++bit) {
    if ((value >> bit & 1) != 0) PrintData(kReservedBitNotZero, bit);
  }
}

void PrintProcessorStatus(uint8_t value) {
  constexpr Label kStates[] = {kUnknown,
                               kCpuEnabled,
                               kCpuDisabledByUserViaBiosSetup,
                               kCpuDisabledByBiosPostError,
                               kCpuIsIdleWaitingToBeEnabled,
                               kReserved,
                               kReserved,
                               kOthers};
  PrintFirstReservedBit(value, {7, 5, 4, 3});
  PrintData((value & 0x40) != 0 ? kCpuSocketPopulated : kCpuSocketUnpopulated);
  PrintData(kStates[value & 7]);
}

void PrintCacheConfiguration(uint16_t value) {
  PrintFirstReservedBit(value, {15, 14, 13, 12, 11, 10, 4});
  PrintTwoBits({kWriteThrough, kWriteBack, kVariesWithMemoryAddress, kUnknown}, value >> 8);
  PrintData((value & 0x80) != 0 ? kEnabledLabel : kDisabled);
  PrintTwoBits({kInternal, kExternal, kReserved, kUnknown}, value >> 5);
  PrintData((value & 0x08) != 0 ? kSocketed : kNotSocketed);
  PrintData(kCacheLevel, (value & 7) + 1);
}

void PrintSlotId(uint16_t slot_id, uint8_t slot_type) {
  constexpr uint8_t kMicroChannel = 0x04, kEisa = 0x05, kPci = 0x06, kPcCard = 0x07;
  const auto logical_number = [slot_id](Label label) {
    PrintData(label);
    slot_id >= 1 && slot_id <= 15 ? Out(u" %d\r\n", {slot_id}) : PrintData(kSlotNumberOutOfRange);
  };
  if (slot_type == kMicroChannel) return logical_number(kMicroChannelSlotNumber);
  if (slot_type == kEisa) return logical_number(kEisaSlotNumber);
  if (slot_type == kPci || (slot_type >= 0x0E && slot_type <= 0x12) || (slot_type >= 0xA5 && slot_type <= 0xB6)) {
    return PrintData(kPciInterruptRoutingSlot, slot_id);
  }
  if (slot_type == kPcCard) return PrintData(kAdapterNumber, slot_id);
  PrintData(kUndefinedSlotId);
}

void PrintSystemBootStatus(uint8_t value) {
  constexpr Label kStatus[] = {
      kNoErrorsDetected,
      kNoBootableMedia,
      kNormalOperatingSystemFailedToLoad,
      kFirmwareDetectedHardwareFailure,
      kOperatingSystemDetectedHardwareFailure,
      kUserRequestedBootUsuallyViaAKeystroke,
      kSystemSecurityViolation,
      kPreviouslyRequestedImage,
      kWatchdogTimerExpired,
  };
  if (value < std::size(kStatus)) return PrintData(kStatus[value]);
  if (value < 128) return PrintData(kBootStatusReserved);
  if (value < 192) return PrintData(kVendorOemSpecificImplementations);
  PrintData(kProductSpecificImplementations);
}

void PrintSystemResetCapabilities(uint8_t value) {
  if (value > 0x3F) PrintData(kResetReservedBits);
  PrintData((value & 0x20) != 0 ? kSystemContainsAWatchdogTimer : kSystemDoesNotContainAWatchdogTimer);
  PrintData(kBootOptionOnLimit);
  PrintTwoBits(kResetBootOptions, value >> 3);
  PrintData(kBootOption);
  PrintTwoBits(kResetBootOptions, value >> 1);
  Out((value & 1) != 0 ? u"The system reset is enabled by the user\n" : u"The system reset is disabled by the user\n");
}

void PrintHardwareSecuritySettings(uint8_t value) {
  PrintData(kPowerOnPasswordStatus);
  PrintTwoBits(kSecuritySettings, value >> 6);
  PrintData(kKeyboardPasswordStatus);
  PrintTwoBits(kSecuritySettings, value >> 4);
  PrintData(kAdministratorPasswordStatus);
  PrintTwoBits(kSecuritySettings, value >> 2);
  PrintData(kFrontPanelResetStatus);
  PrintTwoBits(kSecuritySettings, value);
}

void PrintPowerSupplyCharacteristics(uint16_t value) {
  constexpr Label kTypes[] = {kReservedPowerSupplyType,
                              kPowerSupplyOther,
                              kUnknown,
                              kLinear,
                              kSwitching,
                              kBattery,
                              kUps,
                              kConverter,
                              kRegulator};
  constexpr Label kStatus[] = {kPowerSupplyUndefinedStatus,        kPowerSupplyOther, kUnknown, kOk, kNonCritical,
                               kCriticalPowerSupplyHasFailedAndHas};
  constexpr Label kSwitching[] = {kReservedSwitching, kPowerSupplyOther, kUnknown,      kManual,
                                  kAutoSwitch,        kWideRange,        kNotApplicable};
  const auto named = [](std::span<const Label> texts, size_t code) {
    PrintData(code < texts.size() ? texts[code] : texts[0]);
  };
  if (value > 0x3FFF) PrintData(kPowerSupplyReservedBits);
  PrintData(kPowerSupplyType);
  named(kTypes, value >> 10 & 0xF);
  PrintData(kPowerSupplyStatus);
  named(kStatus, value >> 7 & 7);
  PrintData(kInputVoltageRangeSwitching);
  named(kSwitching, value >> 3 & 0xF);
  PrintData((value & 4) != 0 ? kPowerSupplyIsUnpluggedFromTheWall : kPowerSupplyIsPluggedIntoTheWall);
  PrintData((value & 2) != 0 ? kPowerSupplyIsPresent : kPowerSupplyIsNotPresent);
  PrintData((value & 1) != 0 ? kPowerSupplyIsHotReplaceable : kPowerSupplyIsNotHotReplaceable);
}

void PrintManagementEventTypes(uint32_t value) {
  PrintData(kSystemManagementTypes);
  if ((value & 0x80000000) != 0) return PrintData(kOemAssigned);
  if (value >= 0x20000 || (value >= 0x31 && value <= 0xFFFF)) {
    return PrintData(kManagementTypeReserved);
  }
  if (value >= 0x10000) return PrintData(kProbeOutOfRange);
  PrintValueName(names::kSystemManagementTypes, static_cast<uint8_t>(value));
}

void ProcessorFamilyText(uint8_t family) {
  constexpr uint8_t kOtherFamily = 0x01, kUnknownFamily = 0x02;
  if (family == kOtherFamily) return PrintData(kOther);
  if (family == kUnknownFamily) return PrintData(kUnknown);
  for (const ValueName& row : kProcessorFamilies) {
    if (row.key == family) return Out(u"%s\n", {row.text});
  }
  PrintData(kUndefinedProcessorFamilyAndType);
}

void ProcessorFamily2Text(uint16_t family) {
  for (const Family2Name& row : kProcessorFamilies2) {
    if (row.family == family) return Out(u"%s\n", {row.text});
  }
  PrintData(kUndefinedProcessorFamilyAndType);
}

void PrintBankConnections(uint8_t value) {
  const uint8_t high = value >> 4, low = value & 0xF;
  if (low == 0xF) return PrintData(kBankRas, high, high);
  PrintData(kBanksRas, high, low, high, low);
}

void PrintEventLogAccessMethod(uint8_t method) {
  constexpr Label kMethods[] = {
      kIndexedIoOneIndexPort,
      kIndexedIoTwoIndexPorts,
      kIndexedIoWideIndexPort,
      kMemoryMappedPhysical32BitAddress,
      kAvailableViaGeneralPurposeNonVolatileDataFunctions,
  };
  PrintData(kAccessMethod);
  if (method < std::size(kMethods)) return PrintData(kMethods[method]);
  PrintData(method < 0x80 ? kAvailableForFutureAssignmentViaThisSpecification : kBiosVendorOemSpecific);
}

}  // namespace lumvo::shell::commands::debug::smbios
