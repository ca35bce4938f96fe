// PCI configuration space through the PEI services table.
#pragma once

#include "uefi/pi/pei_services.h"

// Reads, writes and modifies configuration registers of one PCI segment, with the width chosen by
// an enumerator that is the base-2 logarithm of its bytes.
enum EFI_PEI_PCI_CFG_PPI_WIDTH : uint32_t {
  EfiPeiPciCfgWidthUint8,
  EfiPeiPciCfgWidthUint16,
  EfiPeiPciCfgWidthUint32,
  EfiPeiPciCfgWidthUint64,
};

struct EFI_PEI_PCI_CFG2_PPI {
  using Transfer = EFI_STATUS (*)(const EFI_PEI_SERVICES** services, const EFI_PEI_PCI_CFG2_PPI* self,
                                  EFI_PEI_PCI_CFG_PPI_WIDTH width, uint64_t address, void* buffer);

  Transfer Read;
  Transfer Write;
  // Changes only the given bits: setting 0x04 and clearing 0x01 turns 0x03 into 0x06.
  EFI_STATUS (*Modify)(const EFI_PEI_SERVICES** services, const EFI_PEI_PCI_CFG2_PPI* self,
                       EFI_PEI_PCI_CFG_PPI_WIDTH width, uint64_t address, const void* set_bits, const void* clear_bits);
  uint16_t Segment;
};
static_assert(sizeof(EFI_PEI_PCI_CFG2_PPI) == 32);
