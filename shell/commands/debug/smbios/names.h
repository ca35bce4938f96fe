// The SMBIOS standard's names for the coded fields, with the leading and trailing blanks in which they are shown.
#pragma once

#include "shell/commands/debug/smbios/values.h"

namespace lumvo::shell::commands::debug::smbios::names {

inline constexpr ValueName kStructureTypes[] = {
    {0, u" BIOS Information"},
    {1, u" System Information"},
    {2, u" Base Board Information"},
    {3, u" System Enclosure"},
    {4, u" Processor Information"},
    {5, u" Memory Controller Information"},
    {6, u" Memory Module Information"},
    {7, u" Cache Information"},
    {8, u" Port Connector Information"},
    {9, u" System Slots"},
    {10, u" On Board Devices Information  "},
    {11, u" OEM Strings"},
    {12, u" System Configuration Options"},
    {13, u" BIOS Language Information"},
    {14, u" Group Associations"},
    {15, u" System Event Log"},
    {16, u" Physical Memory Array"},
    {17, u" Memory Device"},
    {18, u" 32-bit Memory Error Information"},
    {19, u" Memory Array Mapped Address"},
    {20, u" Memory Device Mapped Address"},
    {21, u" Built-in Pointing Device"},
    {22, u" Portable Battery"},
    {23, u" System Reset"},
    {24, u" Hardware Security"},
    {25, u" System Power Controls"},
    {26, u" Voltage Probe"},
    {27, u" Cooling Device"},
    {28, u" Temperature Probe"},
    {29, u" Electrical Current Probe"},
    {30, u" Out-of-Band Remote Access"},
    {31, u" Boot Integrity Services (BIS) Entry Point"},
    {32, u" System Boot Information"},
    {33, u" 64-bit Memory Error Information"},
    {34, u" Management Device"},
    {35, u" Management Device Component"},
    {36, u" Management Device Threshold Data"},
    {37, u" Memory Channel"},
    {38, u" IPMI Device Information"},
    {39, u" System Power Supply"},
    {40, u" Additional Information"},
    {41, u" Onboard Devices Extended Information"},
    {42, u" Management Controller Host Interface"},
    {43, u" TPM Device"},
    {44, u" Processor Additional Information"},
    {126, u" Inactive"},
    {127, u" End-of-Table "},
};

inline constexpr ValueName kSystemWakeupTypes[] = {
    {0, u" Reserved"},   {1, u" Other"},        {2, u" Unknown"},  {3, u" APM Timer"},         {4, u" Modem Ring"},
    {5, u" LAN Remote"}, {6, u" Power Switch"}, {7, u" PCI PME#"}, {8, u" AC Power Restored"},
};

inline constexpr SmbiosBitName kBaseboardFeatureFlags[] = {
    {0, u" Hosting board"}, {1, u" Requires at least one daughter board or auxiliary card"},
    {2, u" Removable"},     {3, u" Replaceable"},
    {4, u" Hot swappable"},
};

inline constexpr ValueName kBaseboardBoardTypes[] = {
    {1, u" Unknown"},
    {2, u" Other"},
    {3, u" Server Blade"},
    {4, u" Connectivity Switch"},
    {5, u" System Management Module"},
    {6, u" Processor Module"},
    {7, u" I/O Module"},
    {8, u" Memory Module"},
    {9, u" Daughter board"},
    {10, u" Motherboard"},
    {11, u" Processor/Memory Module"},
    {12, u" Processor/IO Module"},
    {13, u" Interconnect Board"},
};

inline constexpr ValueName kChassisTypes[] = {
    {0x01, u"  Other"},
    {0x02, u"  Unknown"},
    {0x03, u"  Desktop"},
    {0x04, u"  Low Profile Desktop"},
    {0x05, u"  Pizza Box"},
    {0x06, u"  Mini Tower"},
    {0x07, u"  Tower"},
    {0x08, u"  Portable"},
    {0x09, u"  LapTop"},
    {0x0A, u"  Notebook"},
    {0x0B, u"  Hand Held"},
    {0x0C, u"  Docking Station"},
    {0x0D, u"  All in One"},
    {0x0E, u"  Sub Notebook"},
    {0x0F, u"  Space-saving"},
    {0x10, u"  Lunch Box"},
    {0x11, u"  Main Server Chassis"},
    {0x12, u"  Expansion Chassis"},
    {0x13, u"  SubChassis"},
    {0x14, u"  Bus Expansion Chassis"},
    {0x15, u"  Peripheral Chassis"},
    {0x16, u"  RAID Chassis"},
    {0x17, u"  Rack Mount Chassis"},
    {0x18, u"  Sealed-case PC"},
    {0x19, u"  Multi-system chassis"},
    {0x1A, u"  Compact PCI"},
    {0x1B, u"  Advanced TCA"},
    {0x1C, u"  Blade"},
    {0x1D, u"  Blade Enclosure"},
    {0x1E, u"  Tablet"},
    {0x1F, u"  Convertible"},
    {0x20, u"  Detachable"},
    {0x21, u"  IoT Gateway"},
    {0x22, u"  Embedded PC"},
    {0x23, u"  Mini PC"},
    {0x24, u"  Stick PC"},
};

inline constexpr ValueName kChassisStates[] = {
    {1, u" Other"}, {2, u" Unknown"}, {3, u" Safe"}, {4, u" Warning"}, {5, u" Critical"}, {6, u" Non-recoverable"},
};

inline constexpr ValueName kChassisSecurityStatus[] = {
    {1, u" Other"},
    {2, u" Unknown"},
    {3, u" None"},
    {4, u" External interface locked out"},
    {5, u" External interface enabled"},
};

inline constexpr ValueName kProcessorTypes[] = {
    {1, u" Other"},          {2, u" Unknown"},       {3, u" Central Processor"},
    {4, u" Math Processor"}, {5, u" DSP Processor"}, {6, u" Video Processor "},
};

inline constexpr ValueName kProcessorUpgrades[] = {
    {0x01, u"Other"},
    {0x02, u"Unknown"},
    {0x03, u"Daughter Board"},
    {0x04, u"ZIF Socket"},
    {0x05, u"Replaceable Piggy Back"},
    {0x06, u"None"},
    {0x07, u"LIF Socket"},
    {0x08, u"Slot 1"},
    {0x09, u"Slot 2"},
    {0x0A, u"370-pin socket"},
    {0x0B, u"Slot A"},
    {0x0C, u"Slot M"},
    {0x0D, u"Socket 423"},
    {0x0E, u"Socket A"},
    {0x0F, u"Socket 478"},
    {0x10, u"Socket 754"},
    {0x11, u"Socket 940"},
    {0x12, u"Socket 939"},
    {0x13, u"Socket mPGA604"},
    {0x14, u"Socket LGA771"},
    {0x15, u"Socket LGA775"},
    {0x16, u"Socket S1"},
    {0x17, u"Socket AM2"},
    {0x18, u"Socket F"},
    {0x19, u"Socket LGA1366"},
    {0x1A, u"Socket G34"},
    {0x1B, u"Socket AM3"},
    {0x1C, u"Socket C32"},
    {0x1D, u"Socket LGA1156"},
    {0x1E, u"Socket LGA1567"},
    {0x1F, u"Socket PGA988A"},
    {0x20, u"Socket BGA1288"},
    {0x21, u"Socket rPGA988B"},
    {0x22, u"Socket BGA1023"},
    {0x23, u"Socket BGA1224"},
    {0x24, u"Socket LGA1155"},
    {0x25, u"Socket LGA1356"},
    {0x26, u"Socket LGA2011"},
    {0x27, u"Socket FS1"},
    {0x28, u"Socket FS2"},
    {0x29, u"Socket FM1"},
    {0x2A, u"Socket FM2"},
    {0x2B, u"Socket LGA2011-3"},
    {0x2C, u"Socket LGA1356-3"},
    {0x2D, u"Socket LGA1150"},
    {0x2E, u"Socket BGA1168"},
    {0x2F, u"Socket BGA1234"},
    {0x30, u"Socket BGA1364"},
    {0x31, u"Socket AM4"},
    {0x32, u"Socket LGA1151"},
    {0x33, u"Socket BGA1356"},
    {0x34, u"Socket BGA1440"},
    {0x35, u"Socket BGA1515"},
    {0x36, u"Socket LGA3647-1"},
    {0x37, u"Socket SP3"},
    {0x38, u"Socket SP3r2"},
    {0x39, u"Socket LGA2066"},
    {0x3A, u"Socket BGA1392"},
    {0x3B, u"Socket BGA1510"},
    {0x3C, u"Socket BGA1528"},
    {0x3D, u"Socket LGA4189"},
    {0x3E, u"Socket LGA1200"},
    {0x3F, u"Socket LGA4677"},
    {0x40, u"Socket LGA1700"},
    {0x41, u"Socket BGA1744"},
    {0x42, u"Socket BGA1781"},
    {0x43, u"Socket BGA1211"},
    {0x44, u"Socket BGA2422"},
    {0x45, u"Socket LGA1211"},
    {0x46, u"Socket LGA2422"},
    {0x47, u"Socket LGA5773"},
    {0x48, u"Socket BGA5773"},
};

inline constexpr SmbiosBitName kProcessorCharacteristics[] = {
    {1, u" Unknown"},
    {2, u" 64-bit Capable"},
    {3, u" Multi-Core"},
    {4, u" Hardware Thread"},
    {5, u" Execute Protection"},
    {6, u" Enhanced Virtualization"},
    {7, u" Power/Performance Control"},
    {8, u" 128-bit Capable"},
    {9, u" ARM64 SoC ID"},
};

inline constexpr ValueName kErrorDetectingMethods[] = {
    {1, u"Other"},      {2, u"Unknown"},    {3, u"None"},        {4, u"8-bit Parity"},
    {5, u"32-bit ECC"}, {6, u"64-bit ECC"}, {7, u"128-bit ECC"}, {8, u"CRC"},
};

inline constexpr SmbiosBitName kErrorCorrectingCapabilities[] = {
    {0, u"Other"},
    {1, u"Unknown"},
    {2, u"None"},
    {3, u"Single Bit Error Correcting"},
    {4, u"Double Bit Error Correcting"},
    {5, u"Error Scrubbing"},
};

inline constexpr ValueName kInterleaves[] = {
    {1, u"Other"},
    {2, u"Unknown"},
    {3, u"One Way Interleave"},
    {4, u"Two Way Interleave"},
    {5, u"Four Way Interleave"},
    {6, u"Eight Way Interleave"},
    {7, u"Sixteen Way Interleave"},
};

inline constexpr SmbiosBitName kMemorySpeeds[] = {
    {0, u" Other"}, {1, u" Unknown"}, {2, u" 70ns"}, {3, u" 60ns"}, {4, u" 50ns"},
};

inline constexpr SmbiosBitName kMemoryModuleTypes[] = {
    {0, u" Other"}, {1, u" Unknown"}, {2, u" Standard"}, {3, u" Fast Page Mode"}, {4, u" EDO"},    {5, u" Parity"},
    {6, u" ECC"},   {7, u" SIMM"},    {8, u" DIMM"},     {9, u" Burst EDO"},      {10, u" SDRAM"},
};

inline constexpr SmbiosBitName kMemoryModuleVoltages[] = {{0, u" 5V"}, {1, u" 3.3V"}, {2, u" 2.9V"}};

inline constexpr SmbiosBitName kMemoryModuleErrorStatus[] = {
    {0, u" Uncorrectable errors received"},
    {1, u" Correctable errors received"},
    {2, u" Error Status obtained from the event log"},
};

inline constexpr SmbiosBitName kCacheSramTypes[] = {
    {0, u" Other"},          {1, u" Unknown"},     {2, u" Non-Burst"},    {3, u" Burst"},
    {4, u" Pipeline Burst"}, {5, u" Synchronous"}, {6, u" Asynchronous"},
};

inline constexpr ValueName kCacheErrorCorrections[] = {
    {1, u"Other"}, {2, u"Unknown"}, {3, u"None"}, {4, u"Parity"}, {5, u"Single-bit ECC"}, {6, u"Multi-bit ECC"},
};

inline constexpr ValueName kSystemCacheTypes[] = {
    {1, u"Other"}, {2, u"Unknown"}, {3, u"Instruction"}, {4, u"Data"}, {5, u"Unified"},
};

inline constexpr ValueName kCacheAssociativities[] = {
    {1, u"Other"},
    {2, u"Unknown"},
    {3, u"Direct Mapped"},
    {4, u"2-way Set-Associative"},
    {5, u"4-way Set-Associative"},
    {6, u"Fully Associative"},
    {7, u"8-way Set-Associative"},
    {8, u"16-way Set-Associative"},
    {9, u"12-way Set-Associative"},
    {10, u"24-way Set-Associative"},
    {11, u"32-way Set-Associative"},
    {12, u"48-way Set-Associative"},
    {13, u"64-way Set-Associative"},
    {14, u"20-way Set-Associative"},
};

inline constexpr ValueName kPortConnectorTypes[] = {
    {0x00, u"None"},
    {0x01, u"Centronics"},
    {0x02, u"Mini Centronics"},
    {0x03, u"Proprietary"},
    {0x04, u"DB-25 pin male"},
    {0x05, u"DB-25 pin female"},
    {0x06, u"DB-15 pin male"},
    {0x07, u"DB-15 pin female"},
    {0x08, u"DB-9 pin male"},
    {0x09, u"DB-9 pin female"},
    {0x0A, u"RJ-11"},
    {0x0B, u"RJ-45"},
    {0x0C, u"50-pin MiniSCSI"},
    {0x0D, u"Mini-DIN"},
    {0x0E, u"Micro-DIN"},
    {0x0F, u"PS/2"},
    {0x10, u"Infrared"},
    {0x11, u"HP-HIL"},
    {0x12, u"Access Bus (USB)"},
    {0x13, u"SSA SCSI"},
    {0x14, u"Circular DIN-8 male"},
    {0x15, u"Circular DIN-8 female"},
    {0x16, u"On Board IDE"},
    {0x17, u"On Board Floppy"},
    {0x18, u"9-pin Dual Inline (pin 10 cut)"},
    {0x19, u"25-pin Dual Inline (pin 26 cut)"},
    {0x1A, u"50-pin Dual Inline"},
    {0x1B, u"68-pin Dual Inline"},
    {0x1C, u"On Board Sound Input from CD-ROM"},
    {0x1D, u"Mini-Centronics Type-14"},
    {0x1E, u"Mini-Centronics Type-26"},
    {0x1F, u"Mini-jack (headphones)"},
    {0x20, u"BNC"},
    {0x21, u"1394"},
    {0x22, u"SAS/SATA Plug Receptacle"},
    {0x23, u"USB Type-C Receptacle"},
    {0xA0, u"PC-98"},
    {0xA1, u"PC-98Hireso"},
    {0xA2, u"PC-H98"},
    {0xA3, u"PC-98Note"},
    {0xA4, u"PC-98Full"},
    {0xFF, u"Other"},
};

inline constexpr ValueName kPortTypes[] = {
    {0x00, u"None"},
    {0x01, u"Parallel Port XT/AT Compatible"},
    {0x02, u"Parallel Port PS/2"},
    {0x03, u"Parallel Port ECP"},
    {0x04, u"Parallel Port EPP"},
    {0x05, u"Parallel Port ECP/EPP"},
    {0x06, u"Serial Port XT/AT Compatible"},
    {0x07, u"Serial Port 16450 Compatible"},
    {0x08, u"Serial Port 16550 Compatible"},
    {0x09, u"Serial Port 16550A Compatible"},
    {0x0A, u"SCSI Port"},
    {0x0B, u"MIDI Port"},
    {0x0C, u"Joy Stick Port"},
    {0x0D, u"Keyboard Port"},
    {0x0E, u"Mouse Port"},
    {0x0F, u"SSA SCSI"},
    {0x10, u"USB"},
    {0x11, u"FireWire (IEEE P1394)"},
    {0x12, u"PCMCIA Type I"},
    {0x13, u"PCMCIA Type II"},
    {0x14, u"PCMCIA Type III"},
    {0x15, u"Cardbus"},
    {0x16, u"Access Bus Port"},
    {0x17, u"SCSI II"},
    {0x18, u"SCSI Wide"},
    {0x19, u"PC-98"},
    {0x1A, u"PC-98-Hireso"},
    {0x1B, u"PC-H98"},
    {0x1C, u"Video Port"},
    {0x1D, u"Audio Port"},
    {0x1E, u"Modem Port"},
    {0x1F, u"Network Port"},
    {0x20, u"SATA"},
    {0x21, u"SAS"},
    {0x22, u"MFDP (Multi-Function Display Port)"},
    {0x23, u"Thunderbolt"},
    {0xA0, u"8251 Compatible"},
    {0xA1, u"8251 FIFO Compatible"},
    {0xFF, u"Other "},
};

inline constexpr ValueName kSlotTypes[] = {
    {0x01, u"Other"},
    {0x02, u"Unknown"},
    {0x03, u"ISA"},
    {0x04, u"MCA"},
    {0x05, u"EISA"},
    {0x06, u"PCI"},
    {0x07, u"PC Card (PCMCIA)"},
    {0x08, u"VL-VESA"},
    {0x09, u"Proprietary"},
    {0x0A, u"Processor Card Slot"},
    {0x0B, u"Proprietary Memory Card Slot"},
    {0x0C, u"I/O Riser Card Slot"},
    {0x0D, u"NuBus"},
    {0x0E, u"PCI - 66MHz Capable"},
    {0x0F, u"AGP"},
    {0x10, u"AGP 2X"},
    {0x11, u"AGP 4X"},
    {0x12, u"PCI-X"},
    {0x13, u"AGP 8X"},
    {0x14, u"M.2 Socket 1-DP (Mechanical Key A)"},
    {0x15, u"M.2 Socket 1-SD (Mechanical Key E)"},
    {0x16, u"M.2 Socket 2 (Mechanical Key B)"},
    {0x17, u"M.2 Socket 3 (Mechanical Key M)"},
    {0x18, u"MXM Type I"},
    {0x19, u"MXM Type II"},
    {0x1A, u"MXM Type III (standard connector)"},
    {0x1B, u"MXM Type III (HE connector)"},
    {0x1C, u"MXM Type IV"},
    {0x1D, u"MXM 3.0 Type A"},
    {0x1E, u"MXM 3.0 Type B"},
    {0x1F, u"PCI Express Gen 2 SFF-8639 (U.2)"},
    {0x20, u"PCI Express Gen 3 SFF-8639 (U.2)"},
    {0x21, u"PCI Express Mini 52-pin with bottom-side keep-outs"},
    {0x22, u"PCI Express Mini 52-pin without bottom-side keep-outs"},
    {0x23, u"PCI Express Mini 76-pin"},
    {0x24, u"PCI Express Gen 4 SFF-8639 (U.2)"},
    {0x25, u"PCI Express Gen 5 SFF-8639 (U.2)"},
    {0x26, u"OCP NIC 3.0 Small Form Factor (SFF)"},
    {0x27, u"OCP NIC 3.0 Large Form Factor (LFF)"},
    {0x28, u"OCP NIC Prior to 3.0"},
    {0x30, u"CXL Flexbus 1.0"},
    {0xA0, u"PC-98/C20"},
    {0xA1, u"PC-98/C24"},
    {0xA2, u"PC-98/E"},
    {0xA3, u"PC-98/Local Bus"},
    {0xA4, u"PC-98/Card"},
    {0xA5, u"PCI Express"},
    {0xA6, u"PCI Express X1"},
    {0xA7, u"PCI Express X2"},
    {0xA8, u"PCI Express X4"},
    {0xA9, u"PCI Express X8"},
    {0xAA, u"PCI Express X16"},
    {0xAB, u"PCI Express Gen 2"},
    {0xAC, u"PCI Express Gen 2 X1"},
    {0xAD, u"PCI Express Gen 2 X2"},
    {0xAE, u"PCI Express Gen 2 X4"},
    {0xAF, u"PCI Express Gen 2 X8"},
    {0xB0, u"PCI Express Gen 2 X16"},
    {0xB1, u"PCI Express Gen 3"},
    {0xB2, u"PCI Express Gen 3 X1"},
    {0xB3, u"PCI Express Gen 3 X2"},
    {0xB4, u"PCI Express Gen 3 X4"},
    {0xB5, u"PCI Express Gen 3 X8"},
    {0xB6, u"PCI Express Gen 3 X16"},
    {0xB8, u"PCI Express Gen 4"},
    {0xB9, u"PCI Express Gen 4 X1"},
    {0xBA, u"PCI Express Gen 4 X2"},
    {0xBB, u"PCI Express Gen 4 X4"},
    {0xBC, u"PCI Express Gen 4 X8"},
    {0xBD, u"PCI Express Gen 4 X16"},
    {0xBE, u"PCI Express Gen 5"},
    {0xBF, u"PCI Express Gen 5 X1"},
    {0xC0, u"PCI Express Gen 5 X2"},
    {0xC1, u"PCI Express Gen 5 X4"},
    {0xC2, u"PCI Express Gen 5 X8"},
    {0xC3, u"PCI Express Gen 5 X16"},
    {0xC4, u"PCI Express Gen 6 and Beyond"},
    {0xC5, u"Enterprise and Datacenter 1U E1 Form Factor Slot"},
    {0xC6, u"Enterprise and Datacenter 3'E3 Form Factor Slot"},
};

inline constexpr ValueName kSlotDataBusWidths[] = {
    {1, u" Other"},     {2, u" Unknown"},     {3, u" 8 bit"},       {4, u" 16 bit"},      {5, u" 32 bit"},
    {6, u" 64 bit"},    {7, u" 128 bit"},     {8, u" 1x or x1"},    {9, u" 2x or x2"},    {10, u" 4x or x4"},
    {11, u" 8x or x8"}, {12, u" 12x or x12"}, {13, u" 16x or x16"}, {14, u" 32x or x32"},
};

inline constexpr ValueName kSlotCurrentUsages[] = {
    {1, u" Other"}, {2, u" Unknown"}, {3, u" Available"}, {4, u" In use"}, {5, u" Unavailable"},
};

inline constexpr ValueName kSlotLengths[] = {
    {1, u" Other"}, {2, u" Unknown"}, {3, u" Short length"}, {4, u" Long Length"}};

inline constexpr SmbiosBitName kSlotCharacteristics1[] = {
    {0, u" Characteristics Unknown"},
    {1, u" Provides 5.0 Volts"},
    {2, u" Provides 3.3 Volts"},
    {3, u" Slot's opening is shared with another slot"},
    {4, u" PC Card slot supports PC Card-16"},
    {5, u" PC Card slot supports CardBus"},
    {6, u" PC Card slot supports Zoom Video "},
    {7, u" PC Card slot supports Modem Ring Resume "},
};

inline constexpr SmbiosBitName kSlotCharacteristics2[] = {
    {0, u" PCI slot supports Power Management Enable (PME#) signal"},
    {1, u" Slot supports hot-plug devices"},
    {2, u" PCI slot supports SMBus signal"},
    {3, u" PCIe slot supports bifurcation"},
    {4, u" Slot supports async/surprise removal"},
    {5, u" Flexbus slot, CXL 1.0 capable"},
    {6, u" Flexbus slot, CXL 2.0 capable"},
    {7, u" Reserved"},
};

inline constexpr ValueName kSlotInformation[] = {
    {0, u" Others"}, {1, u" Gen 1"}, {2, u" Gen 2"}, {3, u" Gen 3"}, {4, u" Gen 4"}, {5, u" Gen 5"}, {6, u" Gen 6"},
};

// " Unkown" is misspelt, and kept as users and scripts know it.
inline constexpr ValueName kSlotHeights[] = {
    {0, u" Not applicable"}, {1, u" Other"}, {2, u" Unkown"}, {3, u" Full height"}, {4, u" Low-Profile"},
};

inline constexpr ValueName kOnboardDeviceTypes[] = {
    {1, u"  Other"},
    {2, u"  Unknown"},
    {3, u"  Video"},
    {4, u"  SCSI Controller"},
    {5, u"  Ethernet"},
    {6, u"  Token Ring"},
    {7, u"  Sound"},
    {8, u"  PATA Controller"},
    {9, u"  SATA Controller"},
    {10, u"  SAS Controller"},
    {11, u"  Wireless LAN"},
    {12, u"  Bluetooth"},
    {13, u"  WWAN"},
    {14, u"  eMMC (embedded Multi-Media Controller)"},
    {15, u"  NVMe Controller"},
    {16, u"  UFS Controller"},
};

inline constexpr ValueName kEventLogTypes[] = {
    {0x00, u" Reserved."},
    {0x01, u" Single-bit ECC memory error"},
    {0x02, u" Multi-bit ECC memory error"},
    {0x03, u" Parity memory error"},
    {0x04, u" Bus time-out"},
    {0x05, u" I/O Channel Check"},
    {0x06, u" Software NMI"},
    {0x07, u" POST Memory Resize"},
    {0x08, u" POST Error"},
    {0x09, u" PCI Parity Error"},
    {0x0A, u" PCI System Error"},
    {0x0B, u" CPU Failure"},
    {0x0C, u" EISA FailSafe Timer time-out"},
    {0x0D, u" Correctable memory log disabled"},
    {0x0E, u" Logging disabled for a specific Event Type"},
    {0x0F, u" Reserved"},
    {0x10, u" System Limit Exceeded"},
    {0x11, u" Asynchronous hardware timer expired and issued a system reset"},
    {0x12, u" System configuration information"},
    {0x13, u" Hard-disk information"},
    {0x14, u" System reconfigured"},
    {0x15, u" Uncorrectable CPU-complex error"},
    {0x16, u" Log Area Reset/Cleared"},
    {0x17, u" System boot"},
    {Range(0x18, 0x7F), u" Unused by SMBIOS specification"},
    {Range(0x80, 0xFE), u" System and OEM specified"},
    {0xFF, u" End-of-log"},
};

inline constexpr ValueName kEventLogDataFormats[] = {
    {0, u" None "},
    {1, u" Handle "},
    {2, u" Multiple-Event "},
    {3, u" Multiple-Event Handle "},
    {4, u" POST Results Bitmap "},
    {5, u" System Management Type"},
    {6, u" Multiple-Event System Management Type "},
    {Range(7, 0x7F), u" Unused "},
    {Range(0x80, 0xFF), u" OEM assigned "},
};

inline constexpr SmbiosBitName kPostResultsFirst[] = {
    {0, u" Channel 2 Timer error "},
    {1, u" Master PIC (8259 #1) error "},
    {2, u" Slave PIC (8259 #2) error "},
    {3, u" CMOS Battery Failure "},
    {4, u" CMOS System Options Not Set "},
    {5, u" CMOS Checksum Error "},
    {6, u" CMOS Configuration Error "},
    {7, u" Mouse and Keyboard Swapped "},
    {8, u" Keyboard Locked "},
    {9, u" Keyboard Not Functional "},
    {10, u" Keyboard Controller Not Functional "},
    {11, u" CMOS Memory Size Different "},
    {12, u" Memory Decreased in Size "},
    {13, u" Cache Memory Error "},
    {14, u" Floppy Drive 0 Error "},
    {15, u" Floppy Drive 1 Error "},
    {16, u" Floppy Controller Failure "},
    {17, u" Number of ATA Drives Reduced Error "},
    {18, u" CMOS Time Not Set "},
    {19, u" DDC Monitor Configuration Change "},
    {20, u" Reserved, set to 0 "},
    {21, u" Reserved, set to 0 "},
    {22, u" Reserved, set to 0 "},
    {23, u" Reserved, set to 0 "},
    {24, u" Second DWORD has valid data "},
    {25, u" Reserved, set to 0 "},
    {26, u" Reserved, set to 0 "},
    {27, u" Reserved, set to 0 "},
    {28, u" Normally 0; available for OEM assignment "},
    {29, u" Normally 0; available for OEM assignment "},
    {30, u" Normally 0; available for OEM assignment "},
    {31, u" Normally 0; available for OEM assignment "},
};

inline constexpr SmbiosBitName kPostResultsSecond[] = {
    {0, u" Normally 0; available for OEM assignment "},
    {1, u" Normally 0; available for OEM assignment "},
    {2, u" Normally 0; available for OEM assignment "},
    {3, u" Normally 0; available for OEM assignment "},
    {4, u" Normally 0; available for OEM assignment "},
    {5, u" Normally 0; available for OEM assignment "},
    {6, u" Normally 0; available for OEM assignment "},
    {7, u" PCI Memory Conflict "},
    {8, u" PCI I/O Conflict "},
    {9, u" PCI IRQ Conflict "},
    {10, u" PNP Memory Conflict "},
    {11, u" PNP 32 bit Memory Conflict "},
    {12, u" PNP I/O Conflict "},
    {13, u" PNP IRQ Conflict "},
    {14, u" PNP DMA Conflict "},
    {15, u" Bad PNP Serial ID Checksum "},
    {16, u" Bad PNP Resource Data Checksum "},
    {17, u" Static Resource Conflict "},
    {18, u" NVRAM Checksum Error, NVRAM Cleared "},
    {19, u" System Board Device Resource Conflict "},
    {20, u" Primary Output Device Not Found "},
    {21, u" Primary Input Device Not Found "},
    {22, u" Primary Boot Device Not Found "},
    {23, u" NVRAM Cleared By Jumper "},
    {24, u" NVRAM Data Invalid, NVRAM Cleared "},
    {25, u" FDC Resource Conflict "},
    {26, u" Primary ATA Controller Resource Conflict "},
    {27, u" Secondary ATA Controller Resource Conflict "},
    {28, u" Parallel Port Resource Conflict "},
    {29, u" Serial Port 1 Resource Conflict "},
    {30, u" Serial Port 2 Resource Conflict "},
    {31, u" Audio Resource Conflict "},
};

inline constexpr ValueName kSystemManagementTypes[] = {
    {0x01, u" +2.5V Out of range, #2 "},
    {0x02, u" +3.3V Out of range "},
    {0x03, u" +5V Out of range "},
    {0x04, u" -5V Out of range "},
    {0x05, u" +12V Out of range "},
    {0x06, u" -12V Out of range "},
    {Range(0x07, 0x0F), u" Reserved for future out-of-range voltage levels "},
    {0x10, u" System board temperature out of range "},
    {0x11, u" Processor #1 temperature out of range "},
    {0x12, u" Processor #2 temperature out of range "},
    {0x13, u" Processor #3 temperature out of range "},
    {0x14, u" Processor #4 temperature out of range "},
    {Range(0x15, 0x1F), u" Reserved for future out-of-range temperatures "},
    {Range(0x20, 0x27), u" Fan n (n = 0 to 7) Out of range "},
    {Range(0x28, 0x2F), u" Reserved for future assignment via this specification "},
    {0x30, u" Chassis secure switch activated "},
};

inline constexpr ValueName kMemoryArrayLocations[] = {
    {0x01, u"  Other"},
    {0x02, u"  Unknown"},
    {0x03, u"  System board or motherboard"},
    {0x04, u"  ISA add-on card"},
    {0x05, u"  EISA add-on card"},
    {0x06, u"  PCI add-on card"},
    {0x07, u"  MCA add-on card"},
    {0x08, u"  PCMCIA add-on card"},
    {0x09, u"  Proprietary add-on card"},
    {0x0A, u"  NuBus"},
    {0xA0, u"  PC-98/C20 add-on card"},
    {0xA1, u"  PC-98/C24 add-on card"},
    {0xA2, u"  PC-98/E add-on card"},
    {0xA3, u"  PC-98/Local bus add-on card"},
    {0xA4, u"  CXL add-on card"},
};

inline constexpr ValueName kMemoryArrayUses[] = {
    {1, u" Other"},        {2, u" Unknown"},          {3, u" System memory"}, {4, u" Video memory"},
    {5, u" Flash memory"}, {6, u" Non-volatile RAM"}, {7, u" Cache memory"},
};

inline constexpr ValueName kMemoryArrayErrorCorrections[] = {
    {1, u"  Other"},          {2, u"  Unknown"},       {3, u"  None"}, {4, u"  Parity"},
    {5, u"  Single-bit ECC"}, {6, u"  Multi-bit ECC"}, {7, u"  CRC"},
};

inline constexpr ValueName kMemoryFormFactors[] = {
    {0x01, u"  Other"},  {0x02, u"  Unknown"}, {0x03, u"  SIMM"},         {0x04, u"  SIP"},
    {0x05, u"  Chip"},   {0x06, u"  DIP"},     {0x07, u"  ZIP"},          {0x08, u"  Proprietary Card"},
    {0x09, u"  DIMM"},   {0x0A, u"  TSOP"},    {0x0B, u"  Row of chips"}, {0x0C, u"  RIMM"},
    {0x0D, u"  SODIMM"}, {0x0E, u"  SRIMM"},   {0x0F, u"  FB-DIMM"},      {0x10, u"  Die"},
};

inline constexpr ValueName kMemoryTypes[] = {
    {0x01, u"  Other"},  {0x02, u"  Unknown"}, {0x03, u"  DRAM"},   {0x04, u"  EDRAM"},
    {0x05, u"  VRAM"},   {0x06, u"  SRAM"},    {0x07, u"  RAM"},    {0x08, u"  ROM"},
    {0x09, u"  FLASH"},  {0x0A, u"  EEPROM"},  {0x0B, u"  FEPROM"}, {0x0C, u"  EPROM"},
    {0x0D, u"  CDRAM"},  {0x0E, u"  3DRAM"},   {0x0F, u"  SDRAM"},  {0x10, u"  SGRAM"},
    {0x11, u"  RDRAM"},  {0x12, u"  DDR"},     {0x13, u"  DDR2"},   {0x14, u"  DDR2 FB-DIMM"},
    {0x18, u"  DDR3"},   {0x19, u"  FBD2"},    {0x1A, u"  DDR4"},   {0x1B, u"  LPDDR"},
    {0x1C, u"  LPDDR2"}, {0x1D, u"  LPDDR3"},  {0x1E, u"  LPDDR4"}, {0x1F, u"  Logical non-volatile device"},
    {0x20, u"  HBM"},    {0x21, u"  HBM2"},    {0x22, u"  DDR5"},   {0x23, u"  LPDDR5"},
};

inline constexpr SmbiosBitName kMemoryTypeDetails[] = {
    {1, u" Other"},
    {2, u" Unknown"},
    {3, u" Fast-paged"},
    {4, u" Static column"},
    {5, u" Pseudo-static"},
    {6, u" RAMBUS"},
    {7, u" Synchronous"},
    {8, u" CMOS"},
    {9, u" EDO"},
    {10, u" Window DRAM"},
    {11, u" Cache DRAM"},
    {12, u" Non-volatile"},
    {13, u" Registered(Buffered)"},
    {14, u" Unbuffered(Unregistered)"},
};

inline constexpr ValueName kMemoryTechnologies[] = {
    {1, u" Other"},
    {2, u" Unknown"},
    {3, u" DRAM"},
    {4, u" NVDIMM-N"},
    {5, u" NVDIMM-F"},
    {6, u" NVDIMM-P"},
    {7, u" Intel Optane persistent memory"},
};

inline constexpr SmbiosBitName kMemoryOperatingModes[] = {
    {1, u" Other"},
    {2, u" Unknown"},
    {3, u" Volatile memory"},
    {4, u" Byte-accessible persistent memory"},
    {5, u" Block-accessible persistent memory"},
};

inline constexpr ValueName kMemoryErrorTypes[] = {
    {1, u"  Other"},
    {2, u"  Unknown"},
    {3, u"  OK"},
    {4, u"  Bad read"},
    {5, u"  Parity error"},
    {6, u"  Single-bit error"},
    {7, u"  Double-bit error"},
    {8, u"  Multi-bit error"},
    {9, u"  Nibble error"},
    {10, u"  Checksum error"},
    {11, u"  CRC error"},
    {12, u"  Corrected single-bit error"},
    {13, u"  Corrected error"},
    {14, u"  Uncorrectable error"},
};

inline constexpr ValueName kMemoryErrorGranularities[] = {
    {1, u"  Other"},
    {2, u"  Unknown"},
    {3, u"  Device level"},
    {4, u"  Memory partition level"},
};

inline constexpr ValueName kMemoryErrorOperations[] = {
    {1, u"  Other"}, {2, u"  Unknown"}, {3, u"  Read"}, {4, u"  Write"}, {5, u"  Partial Write"},
};

inline constexpr ValueName kPointingDeviceTypes[] = {
    {1, u"  Other"},       {2, u"  Unknown"},     {3, u"  Mouse"},     {4, u"  Track Ball"},
    {5, u"  Track Point"}, {6, u"  Glide Point"}, {7, u"  Touch Pad"},
};

inline constexpr ValueName kPointingDeviceInterfaces[] = {
    {0x01, u" Other"},
    {0x02, u" Unknown"},
    {0x03, u" Serial"},
    {0x04, u" PS/2"},
    {0x05, u" Infrared"},
    {0x06, u" HP-HIL"},
    {0x07, u" Bus mouse"},
    {0x08, u" ADB(Apple Desktop Bus"},  // Unclosed, and kept as users and scripts know it.
    {0xA0, u" Bus mouse DB-9"},
    {0xA1, u" Bus mouse mirco-DIN"},  // Misspelt, and kept as users and scripts know it.
    {0xA2, u" USB"},
};

inline constexpr ValueName kBatteryChemistries[] = {
    {1, u" Other "},
    {2, u" Unknown "},
    {3, u" Lead Acid "},
    {4, u" Nickel Cadmium "},
    {5, u" Nickel metal hydride "},
    {6, u" Lithium-ion "},
    {7, u" Zinc air "},
    {8, u" Lithium Polymer "},
};

inline constexpr ValueName kProbeStatus[] = {
    {1, u" Other "},        {2, u" Unknown "},  {3, u" OK "},
    {4, u" Non-critical "}, {5, u" Critical "}, {6, u" Non-recoverable "},
};

inline constexpr ValueName kProbeLocations[] = {
    {1, u" Other "},       {2, u" Unknown "},        {3, u" Processor "},
    {4, u" Disk "},        {5, u" Peripheral Bay "}, {6, u" System Management Module "},
    {7, u" Motherboard "}, {8, u" Memory Module "},  {9, u" Processor Module "},
    {10, u" Power Unit "}, {11, u" Add-in Card "},
};

inline constexpr ValueName kCoolingDeviceTypes[] = {
    {0x01, u" Other "},
    {0x02, u" Unknown "},
    {0x03, u" Fan "},
    {0x04, u" Centrifugal Blower "},
    {0x05, u" Chip Fan "},
    {0x06, u" Cabinet Fan "},
    {0x07, u" Power Supply Fan "},
    {0x08, u" Heat Pipe "},
    {0x09, u" Integrated Refrigeration "},
    {0x10, u" Active Cooling "},
    {0x11, u" Passive Cooling "},
};

inline constexpr ValueName kManagementDeviceTypes[] = {
    {1, u" Other "},
    {2, u" Unknown "},
    {3, u" National Semiconductor LM75 "},
    {4, u" National Semiconductor LM78 "},
    {5, u" National Semiconductor LM79 "},
    {6, u" National Semiconductor LM80 "},
    {7, u" National Semiconductor LM81 "},
    {8, u" Analog Devices ADM9240 "},
    {9, u" Dallas Semiconductor DS1780 "},
    {10, u" Maxim 1617 "},
    {11, u" Genesys GL518SM "},
    {12, u" Winbond W83781D "},
    {13, u" Holtek HT82H791 "},
};

inline constexpr ValueName kManagementDeviceAddressTypes[] = {
    {1, u" Other "}, {2, u" Unknown "}, {3, u" I/O Port "}, {4, u" Memory "}, {5, u" SM Bus "},
};

inline constexpr ValueName kMemoryChannelTypes[] = {
    {1, u" Other "}, {2, u" Unknown "}, {3, u" RamBus "}, {4, u" SyncLink "}};

inline constexpr ValueName kBmcInterfaceTypes[] = {
    {0, u" Unknown "},
    {1, u" KCS: Keyboard Controller Style "},
    {2, u" SMIC: Server Management Interface Chip "},
    {3, u" BT: Block Transfer "},
    {4, u" SSIF: SMBus System Interface "},
    {Range(5, 0xFF), u" Reserved for future assignment by this specification "},
};

inline constexpr ValueName kHostInterfaceTypes[] = {
    {Range(0, 0x3F), u" MCTP Host Interface "},
    {0x40, u" Network Host Interface "},
    {0xF0, u" OEM defined "},
};

inline constexpr ValueName kProcessorArchitectures[] = {
    {0, u" Reserved "},
    {1, u" IA32 (x86) "},
    {2, u" x64 (x86-64, Intel64, AMD64, EM64T) "},
    {3, u" Intel Itanium architecture "},
    {4, u" 32-bit ARM (Aarch32) "},
    {5, u" 64-bit ARM (Aarch64) "},
    {6, u" 32-bit RISC-V (RV32) "},
    {7, u" 64-bit RISC-V (RV64) "},
    {8, u" 128-bit RISC-V (RV128) "},
};

}  // namespace lumvo::shell::commands::debug::smbios::names
