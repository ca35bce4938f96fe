// The second ACPI table that comes with the NVDIMM firmware interface table: a definition block with the root device
// of NVDIMMs, which the operating system's driver looks for before it reads the other table.
#pragma once

#include <algorithm>
#include <array>
#include <bit>

#include "base/memory/bytes.h"
#include "uefi/industry/acpi.h"

namespace lumvo::drivers::ram_disk {

inline constexpr uint64_t kSecondaryTableId = "RamDisk "_signature;

// Scope (\_SB) { Device (NVDR) { Name (_HID, "ACPI0012") } }
inline constexpr uint8_t kNvdimmRootDevice[] = {
    0x10, 0x1C, '\\', '_', 'S', 'B',  '_',                                           // Scope, its length, \_SB
    0x5B, 0x82, 0x14, 'N', 'V', 'D',  'R',                                           // Device, its length, NVDR
    0x08, '_',  'H',  'I', 'D', 0x0D, 'A', 'C', 'P', 'I', '0', '0', '1', '2', 0x00,  // Name (_HID, "ACPI0012")
};

inline constexpr size_t kSecondaryTableSize = sizeof(EFI_ACPI_DESCRIPTION_HEADER) + sizeof(kNvdimmRootDevice);

constexpr std::array<uint8_t, kSecondaryTableSize> BuildSecondaryTable() {
  const EFI_ACPI_DESCRIPTION_HEADER header{.Signature = "SSDT"_signature,
                                           .Length = kSecondaryTableSize,
                                           .Revision = 2,
                                           .OemId = {'K', 'E', 'S', 'T', 'O', ' '},
                                           .OemTableId = kSecondaryTableId,
                                           .OemRevision = 1,
                                           .CreatorId = 0x20202020,
                                           .CreatorRevision = 0x01000013};
  std::array<uint8_t, kSecondaryTableSize> table{};
  const auto header_bytes = std::bit_cast<std::array<uint8_t, sizeof(header)>>(header);
  std::ranges::copy(header_bytes, table.begin());
  std::ranges::copy(kNvdimmRootDevice, table.begin() + sizeof(header));
  uint8_t sum = 0;
  for (const uint8_t byte : table) sum = static_cast<uint8_t>(sum + byte);
  table[offsetof(EFI_ACPI_DESCRIPTION_HEADER, Checksum)] = static_cast<uint8_t>(-sum);
  return table;
}

}  // namespace lumvo::drivers::ram_disk
