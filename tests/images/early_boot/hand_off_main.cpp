// Reports what the DXE phase was handed: the PCDs, the RAM, and page tables that reach it. Then it tries to run code on
// its stack, and ends QEMU.
#include "pcd/client.h"
#include "tests/images/early_boot/report.h"

namespace lumvo {
namespace {

using tests::Report;

void ReportPcds(const Pcd& pcds) {
  constexpr size_t kLastPeiToken = 25;
  for (size_t token = 1; token <= kLastPeiToken; ++token) {
    // A token reads as 0 at any width but its own.
    const uint64_t value =
        pcds.GetBool(token) | pcds.Get8(token) | pcds.Get16(token) | pcds.Get32(token) | pcds.Get64(token);
    Report("pcd %d = %lx\n", token, value);
  }
}

Result<void> ReportRam() {
  alignas(EFI_MEMORY_DESCRIPTOR) static uint8_t map[16384];
  size_t size = sizeof(map), key = 0, stride = 0;
  uint32_t version = 0;
  TRY(BootServices().GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map), &key, &stride, &version));
  uint64_t total = 0;
  for (size_t offset = 0; offset < size; offset += stride) {
    const auto entry = Load<EFI_MEMORY_DESCRIPTOR>(map, offset);
    if ((entry.Attribute & EFI_MEMORY_WB) == 0) continue;
    total += entry.NumberOfPages * EFI_PAGE_SIZE;
    Ignore(uint8_t{*PointerAt<volatile uint8_t>(entry.PhysicalStart + entry.NumberOfPages * EFI_PAGE_SIZE - 1)});
  }
  Report("ram = %lx\n", total);
  return {};
}

void RunCodeOnStack() {
  constexpr uint8_t kReturn = 0xC3;
  volatile uint8_t code = kReturn;
  reinterpret_cast<void (*)()>(reinterpret_cast<uintptr_t>(&code))();
  Report("the stack can be executed\n");
}

}  // namespace

EFI_STATUS Main() {
  ReportPcds(*pcd::FindPcdInterface());
  const uint64_t window_end = pcd::ReadPcd(kPcdPci64Base) + pcd::ReadPcd(kPcdPci64Size);
  Ignore(uint8_t{*PointerAt<volatile uint8_t>(window_end - 1)});
  TRY(ReportRam());
  RunCodeOnStack();
  tests::EndQemu();
  return EFI_SUCCESS;
}

}  // namespace lumvo
