// Turns the state of the devices into port writes.
#include "firmware_core/resume/script.h"

#include "base/machine/pci_config.h"
#include "base/memory/byte_writer.h"
#include "base/services/protocol.h"
#include "firmware_core/tables/acpi/acpi.h"
#include "uefi/industry/pci.h"
#include "uefi/protocol/pci_io.h"

namespace lumvo::firmware_core::resume {
namespace {

using tables::acpi::PointersGivenToHost;

constexpr size_t kTransfersPerPointer = 2;

// The high half of the address is 0 after a reset and after each transfer.
PortWrite StartTransfer(uint64_t record) {
  return {FwCfg::kDmaAddressLowPort, std::byteswap(static_cast<uint32_t>(record))};
}

}  // namespace

// A bridge has its handle before the functions behind it, so it leads to them again by the time that they are written.
Result<Script> Script::Record() {
  Script script;
  const Vector<EFI_HANDLE> functions = TRY(HandlesWith(EFI_PCI_IO_PROTOCOL::kGuid));
  for (const EFI_HANDLE function : functions) TRY(script.RecordFunction(function));
  return script;
}

Result<void> Script::RecordRegister(uint32_t address, uint32_t mask) {
  TRY(pci_writes_.Append({kPciAddressPort, PciAddressPortValue(address)}));
  return pci_writes_.Append({kPciDataPort, PciConfigRead32(address) & mask});
}

// No function becomes a bus master: the memory that it last worked on is the operating system's by then.
Result<void> Script::RecordFunction(EFI_HANDLE handle) {
  EFI_PCI_IO_PROTOCOL* io = TRY(ProtocolOn<EFI_PCI_IO_PROTOCOL>(handle));
  size_t segment = 0, bus = 0, device = 0, number = 0;
  TRY(io->GetLocation(io, &segment, &bus, &device, &number));
  const uint32_t function =
      PciAddress(static_cast<uint32_t>(bus), static_cast<uint32_t>(device), static_cast<uint32_t>(number));
  for (uint32_t offset = PCI_BASE_ADDRESSREG_OFFSET; offset <= PCI_INT_LINE_OFFSET; offset += sizeof(uint32_t)) {
    TRY(RecordRegister(function + offset));
  }
  return RecordRegister(function + PCI_COMMAND_OFFSET, PCI_COMMAND_IO_SPACE | PCI_COMMAND_MEMORY_SPACE);
}

size_t Script::ListSize() const {
  return (pci_writes_.size() + PointersGivenToHost().size() * kTransfersPerPointer + 1) * sizeof(PortWrite);
}

size_t Script::Size() const { return ListSize() + PointersGivenToHost().size() * sizeof(HostWrite); }

void Script::WriteTo(MutableBytes place) const {
  ByteWriter list(place);
  list.Write(pci_writes_);
  for (size_t offset = ListSize(); const tables::acpi::HostPointer& pointer : PointersGivenToHost()) {
    const uint64_t address = AddressOf(&place[offset]);
    const HostWrite transfers{
        FwCfgDmaRecord::For(FwCfgDmaRecord::Selecting(pointer.item) | FwCfgDmaRecord::kSkip, pointer.offset, 0),
        FwCfgDmaRecord::For(FwCfgDmaRecord::kWrite, pointer.width, address + offsetof(HostWrite, pointer)),
        pointer.value};
    Store(place, std::exchange(offset, offset + sizeof(transfers)), transfers);
    list.Write(StartTransfer(address + offsetof(HostWrite, seek)));
    list.Write(StartTransfer(address + offsetof(HostWrite, write)));
  }
  list.Write(PortWrite{});
}

}  // namespace lumvo::firmware_core::resume
