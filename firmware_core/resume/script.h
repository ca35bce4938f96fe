// What the executor does on resume. Waking resets every device, and the PEI phase sets up only the chipset again.
#pragma once

#include "base/containers/vector.h"
#include "base/machine/fw_cfg.h"

namespace lumvo::firmware_core::resume {

// A script is a list of 32-bit writes, which one to port 0 ends.
struct PortWrite {
  uint32_t port;
  uint32_t value;
};
static_assert(offsetof(PortWrite, value) == 4 && sizeof(PortWrite) == 8);

class Script {
 public:
  // One that puts back the PCI configuration as it is now, and tells the host again where the ACPI tables lie.
  static Result<Script> Record();

  size_t Size() const;
  // The place is below 4 GiB and has that size. The script begins at its start, and uses the rest up as it runs.
  void WriteTo(MutableBytes place) const;

 private:
  // The two transfers that write a pointer into one of the host's files, and the pointer.
  struct HostWrite {
    FwCfgDmaRecord seek;
    FwCfgDmaRecord write;
    uint64_t pointer;
  };

  Result<void> RecordRegister(uint32_t address, uint32_t mask = UINT32_MAX);
  Result<void> RecordFunction(EFI_HANDLE handle);
  size_t ListSize() const;

  Vector<PortWrite> pci_writes_;
};

}  // namespace lumvo::firmware_core::resume
