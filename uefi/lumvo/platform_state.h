// The HOBs in which the PEI phase says what it has learnt about the virtual machine.
#pragma once

#include "uefi/types.h"

// Device identifiers of the PCI host bridges that we know.
inline constexpr uint16_t kHostBridgeI440fx = 0x1237;
inline constexpr uint16_t kHostBridgeQ35 = 0x29C0;
inline constexpr uint16_t kHostBridgeFixedWindow = 0x0D57;  // Its 32-bit window and its timer port are fixed.
inline constexpr uint16_t kNoHostBridge = 0xFFFF;
inline constexpr uint16_t kDeviceTreeMachineId = 0xFFF1;  // What kPcdHostBridgeId holds when there is no host bridge.

// Written by MachineBringUpPeim alone.
struct [[gnu::packed]] PlatformStateHob {
  static constexpr EFI_GUID kGuid = "DEC9B486-1F16-47C7-8F68-DF1A41888BA5"_guid;

  uint8_t Reserved1[24];
  uint16_t HostBridgeId;
  uint8_t Reserved2[8];
  BOOLEAN SevEsActive;
  uint32_t PeiBootMode;
  BOOLEAN S3Available;
  BOOLEAN SmramRequired;  // This and the next two stay 0: the platform has no SMRAM.
  BOOLEAN SmramAtDefaultSmbase;
  uint16_t ExtendedTsegMib;
  uint32_t RamBelow4G;
  uint64_t AddressSpaceEnd;  // The first address above all RAM and the 64-bit PCI window.
  uint8_t PhysicalAddressBits;
  uint32_t UncachedWindowBase;
  uint32_t UncachedWindowSize;
  BOOLEAN StackNxEnabled;
  uint8_t Reserved3[8];
  uint64_t Pci64Base;
  uint64_t Pci64Size;  // 0: there is no such window.
  uint32_t Pci32Base;
  uint32_t Pci32Size;
  uint64_t PciIoBase;
  uint64_t PciIoSize;
  uint8_t Reserved4[8];
  uint32_t BootCpuCount;  // 0: unknown.
  uint32_t MaxCpuCount;
  uint32_t DefaultMaxCpuCount;
  uint32_t S3ReserveBase;
  uint32_t S3ReserveSize;
  uint64_t FeatureControlSetting;
  BOOLEAN FwCfgProbed;
  BOOLEAN FwCfgPresent;
  BOOLEAN FwCfgDmaUsable;
};
static_assert(sizeof(PlatformStateHob) == 153);

// Only on a machine without a PCI host bridge.
struct DeviceTreeHob {
  static constexpr EFI_GUID kGuid = "7B1C52E4-93A6-4F0D-B8C1-5E2A64D9F317"_guid;

  EFI_PHYSICAL_ADDRESS Address;  // Of a flattened device tree.
};

// Asks ProcessorSetupPeim to leave whole pages below 4 GiB unmapped, so that touching them faults.
struct PageHoleHob {
  static constexpr EFI_GUID kGuid = "C1AB12F7-74AA-408D-A2F4-C6CEFD179871"_guid;

  uint32_t Base;
  uint8_t Reserved[8];
  uint32_t Size;
};
static_assert(sizeof(PageHoleHob) == 16);
