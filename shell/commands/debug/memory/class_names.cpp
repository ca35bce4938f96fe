// The class codes as the PCI standards assign them.
#include "shell/commands/debug/memory/class_names.h"

#include "shell/lib/print.h"

namespace lumvo::shell::commands::debug::memory {
namespace {

using Names = std::span<const PciClassName>;

// Most subclasses define no programming interface but 00.
constexpr PciClassName kNoInterface[] = {{0x00, u""}};

constexpr PciClassName kPre20[] = {
    {0x00, u"All devices other than VGA", kNoInterface},
    {0x01, u"VGA-compatible devices", kNoInterface},
};

constexpr PciClassName kScsiInterfaces[] = {
    {0x00, u"SCSI controller - vendor-specific interface"},
    {0x11, u"SCSI storage device - SOP using PQI"},
    {0x12, u"SCSI controller - SOP using PQI"},
    {0x13, u"SCSI storage device and SCSI controller - SOP using PQI"},
    {0x21, u"SCSI storage device - SOP using NVMe"},
};

// OM: the channel runs in native mode; PI: its mode can be programmed.
constexpr PciClassName kIdeInterfaces[] = {
    {0x00, u""},
    {0x01, u"OM-primary"},
    {0x02, u"PI-primary"},
    {0x03, u"OM/PI-primary"},
    {0x04, u"OM-secondary"},
    {0x05, u"OM-primary, OM-secondary"},
    {0x06, u"PI-primary, OM-secondary"},
    {0x07, u"OM/PI-primary, OM-secondary"},
    {0x08, u"PI-secondary"},
    {0x09, u"OM-primary, PI-secondary"},
    {0x0A, u"PI-primary, PI-secondary"},
    {0x0B, u"OM/PI-primary, PI-secondary"},
    {0x0C, u"OM/PI-secondary"},
    {0x0D, u"OM-primary, OM/PI-secondary"},
    {0x0E, u"PI-primary, OM/PI-secondary"},
    {0x0F, u"OM/PI-primary, OM/PI-secondary"},
    {0x80, u"Master"},
    {0x81, u"Master, OM-primary"},
    {0x82, u"Master, PI-primary"},
    {0x83, u"Master, OM/PI-primary"},
    {0x84, u"Master, OM-secondary"},
    {0x85, u"Master, OM-primary, OM-secondary"},
    {0x86, u"Master, PI-primary, OM-secondary"},
    {0x87, u"Master, OM/PI-primary, OM-secondary"},
    {0x88, u"Master, PI-secondary"},
    {0x89, u"Master, OM-primary, PI-secondary"},
    {0x8A, u"Master, PI-primary, PI-secondary"},
    {0x8B, u"Master, OM/PI-primary, PI-secondary"},
    {0x8C, u"Master, OM/PI-secondary"},
    {0x8D, u"Master, OM-primary, OM/PI-secondary"},
    {0x8E, u"Master, PI-primary, OM/PI-secondary"},
    {0x8F, u"Master, OM/PI-primary, OM/PI-secondary"},
};

constexpr PciClassName kAtaInterfaces[] = {
    {0x20, u"ADMA single stepping"},
    {0x30, u"ADMA continuous operation"},
};

constexpr PciClassName kSerialAtaInterfaces[] = {
    {0x00, u"Vendor specific"},
    {0x01, u"AHCI 1.0"},
    {0x02, u"Serial Storage Bus"},
};

constexpr PciClassName kSasInterfaces[] = {
    {0x00, u""},
    {0x01, u"Serial Storage Bus"},
};

constexpr PciClassName kNonVolatileInterfaces[] = {
    {0x00, u"Vendor specific"},
    {0x01, u"NVMHCI"},
    {0x02, u"NVM Express I/O controller"},
    {0x03, u"NVM Express administrative controller"},
};

constexpr PciClassName kUfsInterfaces[] = {
    {0x00, u"Vendor specific"},
    {0x01, u"UFSHCI"},
};

constexpr PciClassName kMassStorage[] = {
    {0x00, u"SCSI controller", kScsiInterfaces},
    {0x01, u"IDE controller", kIdeInterfaces},
    {0x02, u"Floppy disk controller", kNoInterface},
    {0x03, u"IPI controller", kNoInterface},
    {0x04, u"RAID controller", kNoInterface},
    {0x05, u"ATA controller with ADMA interface", kAtaInterfaces},
    {0x06, u"Serial ATA controller", kSerialAtaInterfaces},
    {0x07, u"Serial Attached SCSI (SAS) controller", kSasInterfaces},
    {0x08, u"Non-volatile memory subsystem", kNonVolatileInterfaces},
    {0x09, u"Universal Flash Storage (UFS) controller", kUfsInterfaces},
    {0x80, u"Other mass storage controller", kNoInterface},
};

constexpr PciClassName kNetwork[] = {
    {0x00, u"Ethernet controller", kNoInterface},
    {0x01, u"Token ring controller", kNoInterface},
    {0x02, u"FDDI controller", kNoInterface},
    {0x03, u"ATM controller", kNoInterface},
    {0x04, u"ISDN controller", kNoInterface},
    {0x05, u"WorldFip controller", kNoInterface},
    {0x06, u"PICMG 2.14 Multi Computing", kNoInterface},
    {0x07, u"InfiniBand controller", kNoInterface},
    {0x08, u"Host fabric controller", kNoInterface},
    {0x80, u"Other network controller", kNoInterface},
};

constexpr PciClassName kVgaInterfaces[] = {
    {0x00, u"VGA compatible"},
    {0x01, u"8514 compatible"},
};

constexpr PciClassName kDisplay[] = {
    {0x00, u"VGA/8514 controller", kVgaInterfaces},
    {0x01, u"XGA controller", kNoInterface},
    {0x02, u"3D controller", kNoInterface},
    {0x80, u"Other display controller", kNoInterface},
};

constexpr PciClassName kHighDefinitionAudioInterfaces[] = {
    {0x00, u""},
    {0x80, u"Vendor specific extensions"},
};

constexpr PciClassName kMultimedia[] = {
    {0x00, u"Video device", kNoInterface},
    {0x01, u"Audio device", kNoInterface},
    {0x02, u"Computer Telephony device", kNoInterface},
    {0x03, u"High Definition Audio device", kHighDefinitionAudioInterfaces},
    {0x80, u"Other multimedia device", kNoInterface},
};

constexpr PciClassName kCxlMemoryInterfaces[] = {
    {0x00, u"Vendor specific"},
    {0x10, u"CXL 2.0 or later"},
};

constexpr PciClassName kMemory[] = {
    {0x00, u"RAM memory controller", kNoInterface},
    {0x01, u"Flash memory controller", kNoInterface},
    {0x02, u"CXL memory device", kCxlMemoryInterfaces},
    {0x80, u"Other memory controller", kNoInterface},
};

constexpr PciClassName kPciBridgeInterfaces[] = {
    {0x00, u""},
    {0x01, u"Subtractive decode"},
};

constexpr PciClassName kRacewayInterfaces[] = {
    {0x00, u"Transparent mode"},
    {0x01, u"End-point mode"},
};

constexpr PciClassName kSemiTransparentInterfaces[] = {
    {0x40, u"Primary PCI bus side facing the system host processor"},
    {0x80, u"Secondary PCI bus side facing the system host processor"},
};

constexpr PciClassName kAdvancedSwitchingInterfaces[] = {
    {0x00, u"Custom"},
    {0x01, u"ASI-SIG Defined Portal"},
};

constexpr PciClassName kBridge[] = {
    {0x00, u"Host/PCI bridge", kNoInterface},
    {0x01, u"PCI/ISA bridge", kNoInterface},
    {0x02, u"PCI/EISA bridge", kNoInterface},
    {0x03, u"PCI/Micro Channel bridge", kNoInterface},
    {0x04, u"PCI/PCI bridge", kPciBridgeInterfaces},
    {0x05, u"PCI/PCMCIA bridge", kNoInterface},
    {0x06, u"NuBus bridge", kNoInterface},
    {0x07, u"CardBus bridge", kNoInterface},
    {0x08, u"RACEway bridge", kRacewayInterfaces},
    {0x09, u"Semi-transparent PCI-to-PCI bridge", kSemiTransparentInterfaces},
    {0x0A, u"InfiniBand-to-PCI host bridge", kNoInterface},
    {0x0B, u"Advanced Switching to PCI host bridge", kAdvancedSwitchingInterfaces},
    {0x80, u"Other bridge type", kNoInterface},
};

constexpr PciClassName kSerialInterfaces[] = {
    {0x00, u"Generic XT-compatible"}, {0x01, u"16450-compatible"}, {0x02, u"16550-compatible"},
    {0x03, u"16650-compatible"},      {0x04, u"16750-compatible"}, {0x05, u"16850-compatible"},
    {0x06, u"16950-compatible"},
};

constexpr PciClassName kParallelInterfaces[] = {
    {0x00, u""},
    {0x01, u"Bi-directional"},
    {0x02, u"ECP 1.X-compliant"},
    {0x03, u"IEEE 1284"},
    {0xFE, u"IEEE 1284 target (not a controller)"},
};

constexpr PciClassName kModemInterfaces[] = {
    {0x00, u"Generic"},
    {0x01, u"Hayes-compatible 16450"},
    {0x02, u"Hayes-compatible 16550"},
    {0x03, u"Hayes-compatible 16650"},
    {0x04, u"Hayes-compatible 16750"},
};

constexpr PciClassName kCommunications[] = {
    {0x00, u"Serial controller", kSerialInterfaces},         {0x01, u"Parallel port", kParallelInterfaces},
    {0x02, u"Multiport serial controller", kNoInterface},    {0x03, u"Modem", kModemInterfaces},
    {0x04, u"GPIB (IEEE 488.1/2) controller", kNoInterface}, {0x05, u"Smart Card", kNoInterface},
    {0x80, u"Other communications device", kNoInterface},
};

constexpr PciClassName kInterruptControllerInterfaces[] = {
    {0x00, u"Generic 8259"},
    {0x01, u"ISA"},
    {0x02, u"EISA"},
    {0x10, u"IO APIC"},
    {0x20, u"IO(x) APIC interrupt controller"},
};

constexpr PciClassName kDmaInterfaces[] = {
    {0x00, u"Generic 8237"},
    {0x01, u"ISA"},
    {0x02, u"EISA"},
};

constexpr PciClassName kTimerInterfaces[] = {
    {0x00, u"Generic 8254"},
    {0x01, u"ISA"},
    {0x02, u"EISA"},
    {0x03, u"High Performance Event Timer"},
};

constexpr PciClassName kClockInterfaces[] = {
    {0x00, u"Generic"},
    {0x01, u"ISA"},
};

constexpr PciClassName kSystemPeripherals[] = {
    {0x00, u"Programmable Interrupt Controller", kInterruptControllerInterfaces},
    {0x01, u"DMA controller", kDmaInterfaces},
    {0x02, u"System timer", kTimerInterfaces},
    {0x03, u"RTC controller", kClockInterfaces},
    {0x04, u"Generic PCI Hot-Plug controller", kNoInterface},
    {0x05, u"SD Host controller", kNoInterface},
    {0x06, u"IOMMU", kNoInterface},
    {0x07, u"Root Complex Event Collector", kNoInterface},
    {0x80, u"Other system peripheral", kNoInterface},
};

constexpr PciClassName kGameportInterfaces[] = {
    {0x00, u"Generic"},
    {0x10, u"Legacy"},
};

constexpr PciClassName kInput[] = {
    {0x00, u"Keyboard controller", kNoInterface},        {0x01, u"Digitizer (pen)", kNoInterface},
    {0x02, u"Mouse controller", kNoInterface},           {0x03, u"Scanner controller", kNoInterface},
    {0x04, u"Gameport controller", kGameportInterfaces}, {0x80, u"Other input controller", kNoInterface},
};

constexpr PciClassName kDocking[] = {
    {0x00, u"Generic docking station", kNoInterface},
    {0x80, u"Other type of docking station", kNoInterface},
};

constexpr PciClassName kProcessors[] = {
    {0x00, u"386", kNoInterface},          {0x01, u"486", kNoInterface},
    {0x02, u"Pentium", kNoInterface},      {0x10, u"Alpha", kNoInterface},
    {0x20, u"PowerPC", kNoInterface},      {0x30, u"MIPS", kNoInterface},
    {0x40, u"Co-processor", kNoInterface}, {0x80, u"Other processor", kNoInterface},
};

constexpr PciClassName kFirewireInterfaces[] = {
    {0x00, u""},
    {0x10, u"Using 1394 OpenHCI spec"},
};

constexpr PciClassName kUsbInterfaces[] = {
    {0x00, u"UHCI"},
    {0x10, u"OHCI"},
    {0x20, u"EHCI"},
    {0x30, u"xHCI"},
    {0x40, u"USB4 Host Interface"},
    {0x80, u"No specific programming interface"},
    {0xFE, u"(Not Host Controller)"},
};

constexpr PciClassName kIpmiInterfaces[] = {
    {0x00, u"SMIC"},
    {0x01, u"Keyboard Controller Style"},
    {0x02, u"Block Transfer"},
};

constexpr PciClassName kSerialBus[] = {
    {0x00, u"IEEE 1394", kFirewireInterfaces},
    {0x01, u"ACCESS.bus", kNoInterface},
    {0x02, u"SSA", kNoInterface},
    {0x03, u"USB", kUsbInterfaces},
    {0x04, u"Fibre Channel", kNoInterface},
    {0x05, u"System Management Bus", kNoInterface},
    {0x06, u"InfiniBand", kNoInterface},
    {0x07, u"IPMI", kIpmiInterfaces},
    {0x08, u"SERCOS Interface Standard (IEC 61491)", kNoInterface},
    {0x09, u"CANbus", kNoInterface},
    {0x0A, u"MIPI I3C Host Controller Interface", kNoInterface},
    {0x80, u"Other bus type", kNoInterface},
};

constexpr PciClassName kConsumerInfraredInterfaces[] = {
    {0x00, u""},
    {0x10, u"UWB Radio controller"},
};

constexpr PciClassName kWireless[] = {
    {0x00, u"iRDA compatible controller", kNoInterface},
    {0x01, u"Consumer IR controller", kConsumerInfraredInterfaces},
    {0x10, u"RF controller", kNoInterface},
    {0x11, u"Bluetooth", kNoInterface},
    {0x12, u"Broadband", kNoInterface},
    {0x20, u"Ethernet (802.11a - 5 GHz)", kNoInterface},
    {0x21, u"Ethernet (802.11b - 2.4 GHz)", kNoInterface},
    {0x40, u"Cellular controller/modem", kNoInterface},
    {0x41, u"Cellular controller/modem plus Ethernet (802.11)", kNoInterface},
    {0x80, u"Other type of wireless controller", kNoInterface},
};

constexpr PciClassName kI2oInterfaces[] = {
    {0x00, u"Message FIFO at offset 40h"},
};

constexpr PciClassName kIntelligentIo[] = {
    {0x00, u"I2O Architecture", kI2oInterfaces},
};

constexpr PciClassName kSatellite[] = {
    {0x01, u"TV", kNoInterface},
    {0x02, u"Audio", kNoInterface},
    {0x03, u"Voice", kNoInterface},
    {0x04, u"Data", kNoInterface},
    {0x80, u"Other satellite communication controller", kNoInterface},
};

constexpr PciClassName kEncryption[] = {
    {0x00, u"Network and computing Encrypt/Decrypt", kNoInterface},
    {0x10, u"Entertainment Encrypt/Decrypt", kNoInterface},
    {0x80, u"Other Encrypt/Decrypt", kNoInterface},
};

constexpr PciClassName kDataAcquisition[] = {
    {0x00, u"DPIO modules", kNoInterface},
    {0x01, u"Performance counters", kNoInterface},
    {0x10, u"Communications synchronization plus time and frequency test/measurement", kNoInterface},
    {0x20, u"Management card", kNoInterface},
    {0x80, u"Other DAQ & SP controllers", kNoInterface},
};

constexpr PciClassName kAcceleratorInterfaces[] = {
    {0x00, u"Vendor-specific interface"},
    {0x01, u"SNIA Smart Data Accelerator Interface (SDXI) controller"},
};

constexpr PciClassName kAccelerators[] = {
    {0x00, u"Processing Accelerator", kAcceleratorInterfaces},
};

constexpr PciClassName kInstrumentationInterfaces[] = {
    {0x00, u"Vendor specific interface"},
};

constexpr PciClassName kInstrumentation[] = {
    {0x00, u"Non-Essential Instrumentation Function", kInstrumentationInterfaces},
};

constexpr PciClassName kBaseClasses[] = {
    {0x00, u"Pre 2.0 device", kPre20},
    {0x01, u"Mass Storage Controller", kMassStorage},
    {0x02, u"Network Controller", kNetwork},
    {0x03, u"Display Controller", kDisplay},
    {0x04, u"Multimedia Device", kMultimedia},
    {0x05, u"Memory Controller", kMemory},
    {0x06, u"Bridge Device", kBridge},
    {0x07, u"Simple Communications Controllers", kCommunications},
    {0x08, u"Base System Peripherals", kSystemPeripherals},
    {0x09, u"Input Devices", kInput},
    {0x0A, u"Docking Stations", kDocking},
    {0x0B, u"Processors", kProcessors},
    {0x0C, u"Serial Bus Controllers", kSerialBus},
    {0x0D, u"Wireless Controllers", kWireless},
    {0x0E, u"Intelligent IO Controllers", kIntelligentIo},
    {0x0F, u"Satellite Communications Controllers", kSatellite},
    {0x10, u"Encryption/Decryption Controllers", kEncryption},
    {0x11, u"Data Acquisition & Signal Processing Controllers", kDataAcquisition},
    {0x12, u"Processing Accelerators", kAccelerators},
    {0x13, u"Non-Essential Instrumentation", kInstrumentation},
    {0xFF, u"Device does not fit in any defined classes"},
};

constexpr Text kUndefined = u"UNDEFINED";

const PciClassName* Find(Names table, uint8_t code) {
  for (const PciClassName& entry : table) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

}  // namespace

constinit const Names kPciClassNames = kBaseClasses;

void PrintPciClassText(ClassCode code, bool with_interface) {
  const PciClassName* base = Find(kPciClassNames, code.base_class);
  const PciClassName* subclass = base != nullptr ? Find(base->next, code.subclass) : nullptr;
  const PciClassName* interface = subclass != nullptr ? Find(subclass->next, code.interface) : nullptr;
  const auto name = [](const PciClassName* entry) { return entry != nullptr ? entry->name : kUndefined; };
  if (with_interface) {
    Print(u"%s - %s - %s", name(base), name(subclass), name(interface));
  } else {
    Print(u"%s - %s", name(base), name(subclass));
  }
}

}  // namespace lumvo::shell::commands::debug::memory
