// The NVDIMM firmware interface table, which tells the operating system of the disks in reserved memory, and the second
// table that comes with it.
#pragma once

#include "base/containers/buffer.h"
#include "drivers/ram_disk/ram_disk.h"

namespace lumvo::drivers::ram_disk {

struct NfitRange {
  uint64_t base;
  uint64_t length;
  EFI_GUID type;
};

// Each gives a whole table with its checksum. A table that holds no such range, or is damaged, is EFI_NOT_FOUND.
Result<Buffer> NfitWithRange(Bytes table, const NfitRange& range);  // An empty table makes a new one.
Result<Buffer> NfitWithoutRange(Bytes table, const NfitRange& range);

// Whether both ACPI protocols are there; until then nothing is announced.
bool LocateAcpiProtocols();

// Announces a disk that lies in reserved memory; EFI_NOT_FOUND for any other. A failure leaves the tables as they were.
Result<void> AddRamDiskToNfit(RamDiskRecord& disk);

// Takes the disk's range out again. Should the smaller table not go in, none of the disks stays announced.
void WithdrawFromNfit(RamDiskRecord& disk, std::span<const Box<RamDiskRecord>> disks);

}  // namespace lumvo::drivers::ram_disk
