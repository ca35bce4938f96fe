// Picks the PCI functions of one class and subclass by the class code in their configuration space.
#include "boot/pci_class.h"

#include "base/services/protocol.h"
#include "uefi/protocol/pci_io.h"

namespace lumvo::boot {
namespace {

struct ClassCode {
  uint8_t interface;
  uint8_t subclass;
  uint8_t base_class;
};

Result<ClassCode> ReadClassCode(EFI_HANDLE function) {
  auto* pci = TRY(ProtocolOn<EFI_PCI_IO_PROTOCOL>(function));
  ClassCode code{};
  TRY(pci->Pci.Read(pci, EfiPciIoWidthUint8, PCI_CLASSCODE_OFFSET, sizeof(code), &code));
  return code;
}

}  // namespace

Result<Vector<EFI_HANDLE>> PciFunctionsOfClass(uint8_t base_class, uint8_t subclass) {
  auto functions = TRY(HandlesWith(EFI_PCI_IO_PROTOCOL::kGuid));
  functions.EraseIf([&](EFI_HANDLE function) {
    const auto code = ReadClassCode(function);
    return !code || code->base_class != base_class || code->subclass != subclass;
  });
  return functions;
}

}  // namespace lumvo::boot
