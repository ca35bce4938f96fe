// A loader that says how it came to run, and then waits for a key. Each file in the folder \variables of its volume
// first becomes a global variable of that name.
#include "base/memory/byte_reader.h"
#include "base/memory/sizes.h"
#include "base/services/event.h"
#include "base/services/file.h"
#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "tests/images/early_boot/report.h"
#include "uefi/protocol/loaded_image.h"
#include "uefi/protocol/simple_text_input.h"

namespace lumvo {
namespace {

using tests::Report;

// Main stores the variables, then writes the global variables whose names begin with Boot and the
// memory map to the serial line, and at last waits for a key. The store comes first so that the
// listing shows what it wrote.
Result<void> StoreVariables() {
  const File root = TRY(File::OpenVolume(TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()))->DeviceHandle));
  const File folder = TRY(root.Open(u"variables"));
  while (const std::optional<FileInfo> entry = TRY(folder.ReadEntry())) {
    // On FAT the entries of a folder include "." and "..", which this passes over too.
    if (entry->IsDirectory()) continue;
    const File file = TRY(folder.Open(entry->Name()));
    const Buffer value = TRY(file.ReadAll());
    TRY(WriteVariable(entry->Name(), EFI_GLOBAL_VARIABLE, kPersistentVariable, value));
  }
  return {};
}

Result<void> ReportBootVariables() {
  const Vector<VariableName> variables = TRY(ListVariables(&EFI_GLOBAL_VARIABLE));
  for (const VariableName& variable : variables) {
    if (!variable.name.View().starts_with(u"Boot")) continue;
    const Buffer value = TRY(ReadVariableToPool(variable.name, variable.vendor));
    Report("%s=", variable.name);
    // Bytes go out in stored order, so a 16-bit 0x0001 reads 0100.
    for (const uint8_t byte : value) Report("%02x", byte);
    Report("\n");
  }
  return {};
}

Result<void> ReportMemoryMap() {
  EFI_MEMORY_DESCRIPTOR map[256];
  size_t size = sizeof(map), key = 0, step = 0;
  uint32_t version = 0;
  TRY(BootServices().GetMemoryMap(&size, map, &key, &step, &version));
  // The firmware sets the step, which may exceed the struct's 40 bytes. At 48 bytes a step the
  // 10240-byte array holds 213 ranges, and a longer map makes the call fail.
  for (size_t offset = 0; offset < size; offset += step) {
    const auto range = Load<EFI_MEMORY_DESCRIPTOR>(BytesOf(map), offset);
    Report("range %d %lx %lx\n", range.Type, range.PhysicalStart, range.NumberOfPages * EFI_PAGE_SIZE);
  }
  return {};
}

}  // namespace

EFI_STATUS Main() {
  Report("probe begins\n");
  // A volume without the folder fails here, and the reports must still follow.
  Ignore(StoreVariables());
  TRY(ReportBootVariables());
  TRY(ReportMemoryMap());
  Report("probe ends\n");
  return WaitForAny({SystemTable().ConIn->WaitForKey}).Status();
}

}  // namespace lumvo
