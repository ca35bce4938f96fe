// The decoders of coded SMBIOS fields.
#include "shell/commands/debug/smbios/values.h"

#include <array>

#include "shell/commands/debug/smbios/names.h"
#include "shell/lib/print.h"

namespace lumvo::shell::commands::debug::smbios {
namespace {

constexpr size_t kLongestName = 65;

void PrintLabelledName(TerminatedText label, ValueTable table, uint8_t value) {
  Out(label);
  PrintValueName(table, value);
}

// Writes the text of the first set bit among those listed, highest first.
void PrintFirstReservedBit(uint32_t value, std::initializer_list<uint8_t> bits) {
  for (const uint8_t bit : bits) {
    if ((value >> bit & 1) != 0) return Out(u"Error, reserved BIT %d must be zero\r\n", {bit});
  }
}

// Names for the four values of a two-bit field.
void PrintTwoBits(std::array<TerminatedText, 4> names, uint32_t value) { Out(names[value & 3]); }

constexpr std::array<TerminatedText, 4> kResetBootOptions = {u"Reserved\r\n", u"Operating system\r\n",
                                                             u"System utilities\r\n", u"Do not reboot\r\n"};
constexpr std::array<TerminatedText, 4> kSecurityStatus = {u"Disabled\r\n", u"Enabled\r\n", u"Not Implemented\r\n",
                                                           u"Unknown\r\n"};

constexpr ValueName kProcessorFamilies[] = {
    {0x01, u"Other"},
    {0x02, u"Unknown"},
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
    {0x1D, u"AMD Althon Processor Family"},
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
    {0xB6, u"AMD Althon XP Processor Family"},
    {0xB7, u"AMD Althon MP Promcessor Family"},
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

void PrintValueName(ValueTable table, uint8_t value) {
  for (const ValueName& row : table) {
    const uint8_t low = row.key & 0xFF, high = row.key >> 8;
    if (high > low ? (value >= low && value <= high) : row.key == value) {
      const Text name = Text(row.text).substr(0, kLongestName);
      Out(u"%s", {name});
      if (name.size() < kLongestName) Out(u"\n");
      return;
    }
  }
  Out(u"Undefined Value\n");
}

void PrintBitNames(BitTable table, uint32_t value) {
  bool first = true;
  for (const BitName& row : table) {
    const uint32_t bit = uint32_t{1} << (row.bit % 32);
    if ((value & bit) == 0) continue;
    if (!first) Out(u" | ");
    Out(u"%s", {row.text});
    value &= ~bit;
    first = false;
  }
  if (first) Out(u"No Info");
  if (value != 0) Out(u"\r\nIt also has reserved bits set 1 --- reserved bits: 0x%x", {value});
  Out(u"\r\n");
}

void PrintChassisStatus(uint8_t value) {
  PrintLabelledName(u"System Enclosure or Chassis Status: ", names::kChassisStates, value);
}
void PrintInterleaveSupport(uint8_t value) {
  PrintLabelledName(u"Memory Controller Interleave Support:", names::kInterleaves, value);
}
void PrintPortConnectorType(uint8_t value) {
  PrintLabelledName(u"Port Connector Type: ", names::kPortConnectorTypes, value);
}
void PrintOnboardDeviceType(uint8_t value) { PrintLabelledName(u"Device Type: ", names::kOnboardDeviceTypes, value); }
void PrintEventLogType(uint8_t value) { PrintLabelledName(u"System Event Log Type: ", names::kEventLogTypes, value); }
void PrintEventLogDataFormat(uint8_t value) {
  PrintLabelledName(u"Event Log Variable Data Format Types: ", names::kEventLogDataFormats, value);
}
void PrintMemoryErrorType(uint8_t value) {
  PrintLabelledName(u"32-bit Memory Error Information - Type: ", names::kMemoryErrorTypes, value);
}
void PrintMemoryErrorGranularity(uint8_t value) {
  PrintLabelledName(u"Memory Error - Error granularity: ", names::kMemoryErrorGranularities, value);
}
void PrintMemoryErrorOperation(uint8_t value) {
  PrintLabelledName(u"Memory Error - Error Operation: ", names::kMemoryErrorOperations, value);
}

void PrintErrorCorrectCapability(uint8_t value) {
  Out(u"Memory Controller Error Correct Capability:\r\n");
  PrintBitNames(names::kErrorCorrectingCapabilities, value);
}

void PrintMemoryModuleType(uint16_t value) {
  Out(u"Memory Module Memory Type: ");
  PrintBitNames(names::kMemoryModuleTypes, value);
}

void PrintMemoryModuleSize(uint8_t value) {
  constexpr uint8_t kNotDeterminable = 0x7D, kNotEnabled = 0x7E, kNotInstalled = 0x7F, kDoubleBank = 0x80;
  Out(u"Memory Size:");
  switch (const uint8_t code = value & 0x7F) {
    case kNotDeterminable: Out(u" Memory Size Not determinable (Installed Size only)\r\n"); break;
    case kNotEnabled: Out(u" Module is installed, but no memory has been enabled\r\n"); break;
    case kNotInstalled: Out(u" Not installed\r\n"); break;
    default:
      // Codes of 64 and above give sizes that no number of the print holds.
      if (code < 64) {
        Out(u" Memory Size: %ld MB\r\n", {uint64_t{1} << code});
      } else {
        Out(u" Memory Size: ");
        Out(u"Undefined Value\n");
      }
  }
  Out((value & kDoubleBank) != 0 ? u"The memory module has a Double-bank connection\r\n"
                                 : u"The memory module has a Single-bank connection\r\n");
}

void PrintTpmDeviceCharacteristics(uint64_t value) {
  constexpr TerminatedText kBits[] = {u"Reserved bit\r\n",
                                      u"Reserved bit\r\n",
                                      u"TPM Device Characteristics Not Supported\r\n",
                                      u"Family configurable via firmware update\r\n",
                                      u"Family configurable via platform software support\r\n",
                                      u"Family configurable via OEM proprietary mechanism\r\n"};
  Out(u"TPM Device Characteristics: \r\n");
  for (size_t bit = 0; bit < std::size(kBits); ++bit) {
    if ((value >> bit & 1) != 0) Out(kBits[bit]);
  }
  Out(u"Bits 6:63 are reserved\r\n");
}

void PrintBiosCharacteristics(uint64_t value) {
  constexpr TerminatedText kBits[] = {
      u"Reserved bit\r\n",
      u"Reserved bit\r\n",
      u"Unknown bit\r\n",
      u"BIOS Characteristics Not Supported\r\n",
      u"ISA is supported\r\n",
      u"MCA is supported\r\n",
      u"EISA is supported\r\n",
      u"PCI is supported\r\n",
      u"PC Card (PCMCIA) is supported\r\n",
      u"Plug and Play is supported\r\n",
      u"APM is supported\r\n",
      u"BIOS is Upgradable (Flash)\r\n",
      u"BIOS shadowing is allowed\r\n",
      u"VL-VESA is supported\r\n",
      u"ESCD support is available\r\n",
      u"Boot from CD is supported\r\n",
      u"Selectable Boot is supported\r\n",
      u"BIOS ROM is socketed\r\n",
      u"Boot From PC Card (PCMCIA) is supported\r\n",
      u"EDD (Enhanced Disk Driver) Specification is supported\r\n",
      u"Int 13h - Japanese Floppy for NEC 9800 1.2mb (3.5\", 1k Bytes/Sector, 360 RPM) is supported\r\n",
      u"Int 13h - Japanese Floppy for Toshiba 1.2mb (3.5\", 360 RPM) is supported\r\n",
      u"Int 13h - 5.25\" / 360 KB Floppy Services are supported\r\n",
      u"Int 13h - 5.25\" /1.2MB Floppy Services are supported\r\n",
      u"Int 13h - 3.5\" / 720 KB Floppy Services are supported\r\n",
      u"Int 13h - 3.5\" / 2.88 MB Floppy Services are supported\r\n",
      u"Int 5h, Print Screen Service is supported\r\n",
      u"Int 9h, 8042 Keyboard services are supported\r\n",
      u"Int 14h, Serial Services are supported\r\n",
      u"Int 17h, printer services are supported\r\n",
      u"Int 10h, CGA/Mono Video services are supported2\r\n",
      u"NEC PC-98\r\n",
  };
  for (size_t bit = 0; bit < std::size(kBits); ++bit) {
    if ((value >> bit & 1) != 0) Out(kBits[bit]);
  }
  Out(u" Bits 32:47 are reserved for BIOS Vendor\r\n");
  Out(u" Bits 48:64 are reserved for System Vendor\r\n");
}

void PrintBiosCharacteristicsExt1(uint8_t value) {
  constexpr TerminatedText kBits[] = {
      u"ACPI supported\r\n",         u"USB Legacy is supported\r\n",  u"AGP is supported\r\n",
      u"I2O boot is supported\r\n",  u"LS-120 boot is supported\r\n", u"ATAPI ZIP Drive boot is supported\r\n",
      u"1394 boot is supported\r\n", u"Smart battery supported\r\n",
  };
  for (size_t bit = 0; bit < std::size(kBits); ++bit) {
    if ((value >> bit & 1) != 0) Out(kBits[bit]);
  }
}

void PrintBiosCharacteristicsExt2(uint8_t value, bool from_2_4, bool from_2_7) {
  constexpr TerminatedText kBits[] = {
      u"BIOS Boot Specification supported\r\n",
      u"Function key-initiated Network Service boot supported\r\n",
      u"Enable Targeted Content Distribution\r\n",
      u"UEFI Specification is supported\r\n",
      u"The SMBIOS table describes a virtual machine\r\n",
      u"Manufacturing mode is supported\r\n",
      u"Manufacturing mode is enabled\r\n",
  };
  const size_t named = from_2_7 ? 7 : from_2_4 ? 3 : 2;
  for (size_t bit = 0; bit < named; ++bit) {
    if ((value >> bit & 1) != 0) Out(kBits[bit]);
  }
  Out(u" Bits %d:7 are reserved for future assignment\r\n", {named});
}

void PrintProcessorVoltage(uint8_t value) {
  constexpr uint8_t kCurrentVoltage = 0x80;
  if ((value & kCurrentVoltage) != 0) return Out(u"Processor current voltage = (%d/10)V\r\n", {value & 0x7F});
  if ((value & 1) != 0) Out(u" 5V is supported\r\n");
  if ((value & 2) != 0) Out(u" 3.3V is supported\r\n");
  if ((value & 4) != 0) Out(u" 2.9V is supported\r\n");
  for (uint8_t bit = 3; bit <= 6; ++bit) {
    if ((value >> bit & 1) != 0) Out(u"Error, reserved BIT %d must be zero\r\n", {bit});
  }
}

void PrintProcessorStatus(uint8_t value) {
  constexpr TerminatedText kStates[] = {u"Unknown\r\n",
                                        u"CPU Enabled\r\n",
                                        u"CPU Disabled by User via BIOS Setup\r\n",
                                        u"CPU Disabled By BIOS (POST Error)\r\n",
                                        u"CPU is Idle, waiting to be enabled\r\n",
                                        u"Reserved\r\n",
                                        u"Reserved\r\n",
                                        u"Others\r\n"};
  PrintFirstReservedBit(value, {7, 5, 4, 3});
  Out((value & 0x40) != 0 ? u"CPU Socket Populated\r\n" : u"CPU Socket Unpopulated\r\n");
  Out(kStates[value & 7]);
}

void PrintCacheConfiguration(uint16_t value) {
  PrintFirstReservedBit(value, {15, 14, 13, 12, 11, 10, 4});
  PrintTwoBits({u"Write Through\r\n", u"Write Back\r\n", u"Varies with Memory Address\r\n", u"Unknown\r\n"},
               value >> 8);
  Out((value & 0x80) != 0 ? u"Enabled " : u"Disabled\r\n");
  PrintTwoBits({u"Internal\r\n", u"External\r\n", u"Reserved\r\n", u"Unknown\r\n"}, value >> 5);
  Out((value & 0x08) != 0 ? u"Socketed\r\n" : u"Not Socketed\r\n");
  Out(u"Level %d\r\n", {(value & 7) + 1});
}

void PrintSlotId(uint16_t slot_id, uint8_t slot_type) {
  constexpr uint8_t kMicroChannel = 0x04, kEisa = 0x05, kPci = 0x06, kPcCard = 0x07;
  const auto logical_number = [slot_id](TerminatedText label) {
    Out(label);
    slot_id >= 1 && slot_id <= 15 ? Out(u" %d\r\n", {slot_id}) : Out(u" error, not 1-15.\r\n");
  };
  if (slot_type == kMicroChannel) return logical_number(u" the logical Micro Channel slot number is:");
  if (slot_type == kEisa) return logical_number(u" the logical EISA slot number is:");
  if (slot_type == kPci || (slot_type >= 0x0E && slot_type <= 0x12) || (slot_type >= 0xA5 && slot_type <= 0xB6)) {
    return Out(
        u" the value present in the Slot Number field of the PCI Interrupt Routing table entry that is "
        u"associated with this slot is: %d\r\n",
        {slot_id});
  }
  if (slot_type == kPcCard) return Out(u" Identifies the Adapter Number is: %d\r\n", {slot_id});
  Out(u" undefined Slot Id\r\n");
}

void PrintSystemBootStatus(uint8_t value) {
  constexpr TerminatedText kStatus[] = {
      u" No errors detected",
      u" No bootable media",
      u" Normal operating system failed to load. ",
      u" Firmware-detected hardware failure, including \"unknown\" failure types. ",
      u" Operating system-detected hardware failure. ",
      u" User-requested boot, usually via a keystroke",
      u" System security violation",
      u" Previously-requested image. ",
      u" A system watchdog timer expired, causing the system to reboot.",
  };
  if (value < std::size(kStatus)) return Out(kStatus[value]);
  if (value < 128) return Out(u" Reserved for future assignment via this specification. ");
  if (value < 192) return Out(u" Vendor/OEM-specific implementations. ");
  Out(u" Product-specific implementations. ");
}

void PrintSystemResetCapabilities(uint8_t value) {
  if (value > 0x3F) Out(u"Bits 7:6 are reserved bits, must be zero\r\n");
  Out((value & 0x20) != 0 ? u"System contains a watchdog timer\r\n" : u"System does not contain a watchdog timer\r\n");
  Out(u"Boot Option on Limit: ");
  PrintTwoBits(kResetBootOptions, value >> 3);
  Out(u"Boot Option :");
  PrintTwoBits(kResetBootOptions, value >> 1);
  Out((value & 1) != 0 ? u"The system reset is enabled by the user\n" : u"The system reset is disabled by the user\n");
}

void PrintHardwareSecuritySettings(uint8_t value) {
  Out(u"Power-on Password Status: ");
  PrintTwoBits(kSecurityStatus, value >> 6);
  Out(u"Keyboard Password Status: ");
  PrintTwoBits(kSecurityStatus, value >> 4);
  Out(u"Administrator Password Status: ");
  PrintTwoBits(kSecurityStatus, value >> 2);
  Out(u"Front Panel Reset Status: ");
  PrintTwoBits(kSecurityStatus, value);
}

void PrintPowerSupplyCharacteristics(uint16_t value) {
  constexpr TerminatedText kTypes[] = {u" Reserved \r\n", u" Other\r\n",     u"Unknown\r\n",
                                       u" Linear\r\n",    u" Switching\r\n", u" Battery\r\n",
                                       u" UPS\r\n",       u" Converter\r\n", u" Regulator\r\n"};
  constexpr TerminatedText kStatus[] = {
      u" Undefined \r\n", u" Other\r\n",        u"Unknown\r\n",
      u" OK\r\n",         u" Non-critical\r\n", u" Critical, power supply has failed and has been taken off-line\r\n"};
  constexpr TerminatedText kSwitching[] = {u" Reserved  \r\n",    u" Other\r\n",       u"Unknown\r\n",
                                           u" Manual\r\n",        u" Auto-switch\r\n", u" Wide range\r\n",
                                           u" Not applicable\r\n"};
  const auto named = [](std::span<const TerminatedText> texts, size_t code) {
    Out(code < texts.size() ? texts[code] : texts[0]);
  };
  if (value > 0x3FFF) Out(u"Bits 15:14 are reserved bits, must be zero\r\n");
  Out(u"Type - ");
  named(kTypes, value >> 10 & 0xF);
  Out(u" Status - ");
  named(kStatus, value >> 7 & 7);
  Out(u"Input Voltage Range Switching - ");
  named(kSwitching, value >> 3 & 0xF);
  Out((value & 4) != 0 ? u"Power supply is unplugged from the wall\r\n" : u"Power supply is plugged into the wall\r\n");
  Out((value & 2) != 0 ? u"Power supply is present\r\n" : u"Power supply is not present\r\n");
  Out((value & 1) != 0 ? u"Power supply is hot replaceable\r\n" : u"Power supply is not hot replaceable\r\n");
}

void PrintManagementEventTypes(uint32_t value) {
  Out(u"System Management Types: ");
  if ((value & 0x80000000) != 0) return Out(u"OEM assigned\r\n");
  if (value >= 0x20000 || (value >= 0x31 && value <= 0xFFFF)) {
    return Out(u"Reserved for future assignment via this specification\r\n");
  }
  if (value >= 0x10000) return Out(u"A system-management probe or cooling device is out-of-range\r\n");
  PrintValueName(names::kSystemManagementTypes, static_cast<uint8_t>(value));
}

void ProcessorFamilyText(uint8_t family) {
  for (const ValueName& row : kProcessorFamilies) {
    if (row.key == family) return Out(u"%s\n", {row.text});
  }
  Out(u"Undefined processor family and type\r\n");
}

void ProcessorFamily2Text(uint16_t family) {
  for (const Family2Name& row : kProcessorFamilies2) {
    if (row.family == family) return Out(u"%s\n", {row.text});
  }
  Out(u"Undefined processor family and type\r\n");
}

void PrintBankConnections(uint8_t value) {
  const uint8_t high = value >> 4, low = value & 0xF;
  if (low == 0xF) return Out(u"Bank %d(RAS# %d)\r\n", {high, high});
  Out(u"Banks %d & %d(RAS# %d & %d)\r\n", {high, low, high, low});
}

void PrintEventLogAccessMethod(uint8_t method) {
  constexpr TerminatedText kMethods[] = {
      u"Indexed I/O: 1 8-bit index port, 1 8-bit data port\r\n",
      u"Indexed I/O: 2 8-bit index ports, 1 8-bit data port\r\n",
      u"Indexed I/O: 1 16-bit index port, 1 8-bit data port\r\n",
      u"Memory-mapped physical 32-bit address\r\n",
      u"Available via General-Purpose NonVolatile Data functions\r\n",
  };
  Out(u"Access method: ");
  if (method < std::size(kMethods)) return Out(kMethods[method]);
  Out(method < 0x80 ? u"Available for future assignment via this specification\r\n" : u"BIOS Vendor/OEM-specific \r\n");
}

}  // namespace lumvo::shell::commands::debug::smbios
